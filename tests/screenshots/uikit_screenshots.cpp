// Saves message-box.png, certificate-changed.png, progress-window.png and
// request-window.png into the folder given as the first argument. Run under
// an X server (scripts/screenshots.sh uses Xvfb).
#include "ftpclient/KnownCertificates.h"
#include "projects/BoxText.h"
#include "transfer/EngineQuestion.h"
#include "transfer/TrustDecisions.h"
#include "uikit/MessageBoxes.h"
#include "uikit/ProgressWindow.h"
#include "uikit/UiTools.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// The window with its title bar as the window manager drew it; without a
// window manager only the window's inside.
bool save(QWidget* widget, const QString& path)
{
    QPixmap shot;
    QScreen* screen = widget->screen();
    const QRect frame = widget->frameGeometry();
    if (screen && frame != widget->geometry())
        shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull())
        shot = widget->grab();
    const bool ok = shot.save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallQtGermanTexts();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    bool ok = true;

    InstallMessageBoxes();
    SetBeepSink([](unsigned) {});
    // Grabs the next box once it is shown, with its details unfolded, then
    // answers it.
    const auto grabNextBox = [&](const QString& name, int answer) {
        QTimer::singleShot(400, [&, name, answer] {
            auto* box = qobject_cast<TTaskDialog*>(QApplication::activeModalWidget());
            if (!box) {
                ok = false;
                return;
            }
            box->detailsToggle()->click();
            QTimer::singleShot(300, [&, box, name, answer] {
                ok = save(box, out.filePath(name)) && ok;
                box->button(answer)->click();
            });
        });
    };
    grabNextBox(QStringLiteral("message-box.png"), mres::Yes);
    AskWarningQuestion(QStringLiteral("Die Datei <b>index.htm</b> wurde auf dem Server geändert.\r"
                                      "Soll sie trotzdem überschrieben werden?"),
                       QStringLiteral("Server: <b>ftp.example.org</b>\rOrdner: <b>")
                           + BoxName(QStringLiteral("/www/x</b>y <Neu & alt>")) + QStringLiteral("</b>\rGröße: 12.345 Bytes"));

    // The question about a changed server certificate, as a run asks it:
    // "Nein" is its default button.
    grabNextBox(QStringLiteral("certificate-changed.png"), mres::No);
    {
        KnownCertificates store;
        const QString server = KnownCertificates::itemName(QStringLiteral("ftp.example.org"), 21);
        store.store(server, QStringLiteral("3F:9A:11:C4:27:0B:DE:55:61:A8:90:2C:7E:44:B1:0F:"
                                           "C3:5D:82:19:6E:A0:F7:38:94:2B:D1:5C:08:E6:73:AA"));
        DecideCertificate(store, BoxQuestions::instance(), false, server,
                          QStringLiteral("7B:E2:04:9C:51:3D:A6:F0:18:C9:62:8E:2F:B5:47:D3:"
                                         "09:71:AC:E8:35:5F:90:1B:C6:24:8D:73:EA:0C:B9:46"),
                          QStringLiteral("O = Example Hosting, CN = ftp.example.org"), [](const QString&) {});
    }

    InstallProgressWindow(nullptr);
    OpenProgress();
    SetProgressCaption(QStringLiteral("ftp-fennoxer Fortschritts-Anzeige"));
    StartProgressCountdown(30);
    for (int i = 0; i < 4; ++i)
        FormProgress()->CountdownTimerTimer();
    AddProgressRow(QStringLiteral("Verbinden"), QStringLiteral("ftp.example.org : 21"));
    AddProgressRow(QStringLiteral("Anmelden"), QStringLiteral("230 Login successful."));
    AddProgressRow(QStringLiteral("Hochladen"), QStringLiteral("/www/bilder/logo.png"));
    ShowProgressBar();
    SetProgressTasks(QStringLiteral("7 / 25"));
    SetProgressRemaining(QStringLiteral("00:01:42"));
    SetProgressThroughput(QStringLiteral("1,25 MB"));
    SetProgressPosition(28);
    SetProgressBarFormat(QStringLiteral("Bandlimit: 500 KB"));
    QTimer::singleShot(500, [&] {
        ok = save(FormProgress(), out.filePath(QStringLiteral("progress-window.png"))) && ok;
        // The window of a request outside a run that waits for the server.
        OpenProgress();
        AddProgressRow(QStringLiteral("Warte auf Antwort vom Server"),
                       QStringLiteral("LIST -a /www/bilder/sommerfest-2024/mannschaft/originale/gross"));
        QTimer::singleShot(500, [&] {
            ok = save(FormProgress(), out.filePath(QStringLiteral("request-window.png"))) && ok;
            CloseProgress();
            QApplication::quit();
        });
    });
    app.exec();
    return ok ? 0 : 1;
}
