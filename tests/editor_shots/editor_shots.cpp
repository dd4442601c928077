// Shows the text editor on the copy of a server's HTML page and the picture
// viewer on a picture, and saves a picture of each into the folder given as
// the first argument (default: the current folder).

#include "dialogs/FennoxerEditor.h"
#include "dialogs/FennoxerPicture.h"
#include "dialogs/ModalAnswers.h"
#include "platform/IniFile.h"
#include "projects/Folders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <Qsci/qsciscintilla.h>

#include <cstdio>

namespace {

// Output folder for the screenshots, and the count of screenshots that could not be saved; main
// turns that count into its exit code.
QString g_folder;
int g_failures = 0;

// Ten rounds of event processing with 30 ms pauses, about 300 ms in all, let pending layout and
// paint events run before a widget is grabbed.
void settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(30);
    }
}

// Grabs the widget after settling and writes it to the output folder. On failure it reports the
// path on stderr and counts the failure; on success it prints the path on stdout.
void save(QWidget& widget, const QString& name)
{
    settle();
    const QString path = QDir(g_folder).filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "Bild nicht gespeichert: %s\n", qPrintable(path));
        ++g_failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

// The page uses CR LF line ends and non-ASCII letters, like a copy downloaded from a server.
const char* const kPage = "<!DOCTYPE html>\r\n"
                          "<html lang=\"de\">\r\n"
                          "<head>\r\n"
                          "  <meta charset=\"utf-8\">\r\n"
                          "  <title>Willkommen bei Gärtnerei Sonnenblick</title>\r\n"
                          "  <link rel=\"stylesheet\" href=\"css/style.css\">\r\n"
                          "  <!-- Kopfbereich -->\r\n"
                          "</head>\r\n"
                          "<body>\r\n"
                          "  <div id=\"kopf\">\r\n"
                          "    <h1>Gärtnerei Sonnenblick</h1>\r\n"
                          "    <ul class=\"menue\">\r\n"
                          "      <li><a href=\"index.html\">Start</a></li>\r\n"
                          "      <li><a href=\"pflanzen.html\">Pflanzen</a></li>\r\n"
                          "      <li><a href=\"kontakt.html\">Kontakt</a></li>\r\n"
                          "    </ul>\r\n"
                          "  </div>\r\n"
                          "  <p class=\"hinweis\">Öffnungszeiten: Mo&ndash;Fr 8&ndash;18 Uhr</p>\r\n"
                          "  <img src=\"bilder/logo.png\" alt=\"Logo\" width=\"120\">\r\n"
                          "  <script>\r\n"
                          "    document.title += ' - ' + new Date().getFullYear();\r\n"
                          "  </script>\r\n"
                          "</body>\r\n"
                          "</html>\r\n";

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an argument the screenshots go to the current folder; mkpath creates a missing
    // output folder.
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_folder);
    QTemporaryDir temp;
    // The temporary folder serves as the program folder, so settings written during the run land
    // there; it is reset before main returns.
    SetProgramFolder(temp.path() + QLatin1Char('/'));

    // The editor on the downloaded copy of a server page.
    const QString copy = temp.filePath(QStringLiteral("index.html"));
    {
        QFile f(copy);
        f.open(QIODevice::WriteOnly);
        f.write(kPage);
    }
    IniFile ini(temp.filePath(QStringLiteral("FTPFennoxer.ini")));
    {
        TfrmEditor editor(ini, nullptr, nullptr);
        EditorInput input;
        input.statusText = QStringLiteral("/htdocs/index.html");
        input.fileName = copy;
        // Marks the file as the local copy of a server file, with the server path shown as status
        // text.
        input.remoteCopy = true;
        editor.SetInput(input);
        ScriptedDialogs dialogs({[&](QDialog& d) {
            d.resize(820, 520);
            editor.Editor->setCursorPosition(10, 8);
            editor.Editor->insert(QStringLiteral("Neu: "));
            editor.Editor->setCursorPosition(10, 13);
            save(d, QStringLiteral("editor-html.png"));
            // Clears the modified flag so the editor holds no unsaved change when the dialog ends.
            editor.Editor->setModified(false);
        }});
        editor.Execute();
    }

    // The picture viewer on a picture of 320 by 200 pixels.
    const QString picture = temp.filePath(QStringLiteral("logo.png"));
    {
        QImage image(320, 200, QImage::Format_RGB32);
        QPainter p(&image);
        // The gradient runs corner to corner across the whole 320x200 picture.
        QLinearGradient g(0, 0, 320, 200);
        g.setColorAt(0, QColor(0x2a, 0x7a, 0xc0));
        g.setColorAt(1, QColor(0xf0, 0xc0, 0x40));
        p.fillRect(image.rect(), g);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(28);
        f.setBold(true);
        p.setFont(f);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Sonnenblick"));
        // Painting is ended before the image is saved, so the saved file holds the finished
        // drawing.
        p.end();
        image.save(picture);
    }
    {
        TGrafik viewer;
        ScriptedDialogs dialogs({[&](QDialog& d) { save(d, QStringLiteral("picture-viewer.png")); }});
        viewer.Execute(picture);
    }
    SetProgramFolder(QString());
    // Exit code 1 if any screenshot failed to save.
    return g_failures == 0 ? 0 : 1;
}
