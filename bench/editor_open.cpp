// The text editor on a 20 MB text file: the time from the command until the
// editor shows the file (read, decoded, laid out, first page painted), then
// scrolling to its end page by page for 200 pages and jumping to the end
// and back, each step painted. The same file in Qt's plain text widget is
// the peer; prints each figure and the ratio of the editor to the peer.
// Opening must stay within 2 s.
//
// Usage: bench_editor_open [lines; default: 20 MB of HTML lines]

#include "TempDir.h"

#include "dialogs/FennoxerEditor.h"
#include "dialogs/ModalAnswers.h"
#include "platform/IniFile.h"
#include "projects/Folders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <Qsci/qsciscintilla.h>

#include <cstdio>
#include <functional>

namespace {

QByteArray makeText(qint64 bytes)
{
    QByteArray text;
    text.reserve(bytes + 200);
    int i = 0;
    while (text.size() < bytes) {
        text += "<tr><td class=\"nr\">" + QByteArray::number(i) + "</td><td>Eintrag mit etwas Text, Umlauten \xC3\xA4\xC3\xB6\xC3\xBC"
                " und einem <a href=\"/seite_" + QByteArray::number(i % 977) + ".html\">Verweis</a></td></tr>\r\n";
        ++i;
    }
    return text;
}

double ms(QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Pages down 200 times and to the end and back, painting after each step.
double scroll(QWidget* view, const std::function<void(int)>& step)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 200; ++i) {
        step(i);
        view->repaint();
    }
    step(-1); // to the end
    view->repaint();
    step(-2); // back to the start
    view->repaint();
    return ms(t);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestDir dir;
    SetProgramFolder(dir.path() + QLatin1Char('/'));
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20LL * 1024 * 1024;
    const QString path = dir.write(QStringLiteral("gross.html"), makeText(size));
    std::printf("file: %s, %lld bytes\n", qPrintable(path), QFileInfo(path).size());

    // The editor, as the main window opens it.
    IniFile ini(dir.file(QStringLiteral("FTPFennoxer.ini")));
    double openEditor = 0, scrollEditor = 0;
    {
        EditorInput input;
        input.statusText = path;
        input.fileName = path;
        TfrmEditor editor(ini, nullptr, nullptr);
        editor.SetInput(input);
        QElapsedTimer t;
        ScriptedDialogs dialogs({[&](QDialog&) {
            editor.Editor->repaint();
            openEditor = ms(t);
            QsciScintilla* text = editor.Editor;
            scrollEditor = scroll(text, [text](int i) {
                if (i == -1)
                    text->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
                else if (i == -2)
                    text->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
                else
                    text->SendScintilla(QsciScintillaBase::SCI_PAGEDOWN);
                QCoreApplication::processEvents();
            });
            std::printf("editor: %d lines, lexer %s\n", text->lines(),
                        editor.CurrentLexer() < 0 ? "none" : qPrintable(editor.lexers().name(editor.CurrentLexer())));
        }});
        t.start();
        editor.Execute();
    }

    // The peer: Qt's plain text widget on the same file.
    double openPeer = 0, scrollPeer = 0;
    {
        QElapsedTimer t;
        t.start();
        QPlainTextEdit peer;
        peer.resize(820, 600);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        peer.setPlainText(QString::fromUtf8(f.readAll()));
        peer.show();
        peer.repaint();
        openPeer = ms(t);
        QScrollBar* bar = peer.verticalScrollBar();
        scrollPeer = scroll(&peer, [bar](int i) {
            if (i == -1)
                bar->setValue(bar->maximum());
            else if (i == -2)
                bar->setValue(0);
            else
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QCoreApplication::processEvents();
        });
    }

    std::printf("open:   editor %8.1f ms   peer (QPlainTextEdit) %8.1f ms   ratio %.2fx\n", openEditor, openPeer,
                openEditor / openPeer);
    std::printf("scroll: editor %8.1f ms   peer (QPlainTextEdit) %8.1f ms   ratio %.2fx  (200 pages, end, start)\n",
                scrollEditor, scrollPeer, scrollEditor / scrollPeer);
    std::printf("opening within 2 s: %s\n", openEditor < 2000 ? "yes" : "NO");
    SetProgramFolder(QString());
    return openEditor < 2000 ? 0 : 1;
}
