// A new user's first start under a real X server: without any project the
// main window opens the project manager, whose wizard makes the first
// project; after the manager closes the window opens the project and shows
// its files. A picture of each step goes into the folder given as the
// first argument (pm-start-*.png). With the loopback vsftpd started
// (FENNOXER_TESTSERVERS, else build/testservers), the new project is then
// pointed at it and sent with the run command "Aufgaben erledigen  "; the
// last picture shows the window after the run.

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectManagerLink.h"
#include "platform/Cp1252.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/UiServices.h"
#include "uikit/ProgressWindow.h"
#include "uikit/ScreenFit.h"

#include "TestServers.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int g_failures = 0;
QDir g_out;

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void shot(QWidget& w, const QString& name)
{
    settle(300);
    const QRect frame = w.frameGeometry();
    const QPixmap pixmap = w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString path = g_out.filePath(name);
    const bool ok = !pixmap.isNull() && pixmap.save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    if (!ok)
        ++g_failures;
}

void writeFile(const QString& path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(size, 'x'));
}

// Points the open project at the loopback vsftpd (a fresh folder below the
// test user's home) and sends it with the window's run command. False when
// the server is not running or the run left work undone.
bool uploadToLoopback(TForm1& w)
{
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto user = TestUser();
    if (ftp.isEmpty() || user.isEmpty()) {
        std::fprintf(stderr, "loopback vsftpd not started: no upload picture\n");
        return false;
    }
    const QString name = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    const QString serverDir = user.value(QStringLiteral("FENNOXER_TEST_HOME"))
                              + QStringLiteral("/fx_firststart_%1").arg(QCoreApplication::applicationPid());
    QDir(serverDir).removeRecursively();
    QDir().mkpath(serverDir);
    QProcess::execute(QStringLiteral("chown"), {name, serverDir});
    QString pw;
    EncodeStoredPassword(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")), pw);
    const QMap<QString, QString> values{{QStringLiteral("url"), ftp.value(QStringLiteral("FTP_HOST"))},
                                        {QStringLiteral("port"), ftp.value(QStringLiteral("FTP_PORT"))},
                                        {QStringLiteral("user"), name},
                                        {QStringLiteral("pw"), pw},
                                        {QStringLiteral("usever"), QStringLiteral("1")},
                                        {QStringLiteral("dir"), serverDir}};
    const QString project = w.CurrentProject();
    ArchiveSettingsStore store(w.archives());
    const auto text = store.read(project);
    if (!text)
        return false;
    QStringList lines;
    for (const QString& line : cp1252::decode(*text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (!values.contains(line.section(QLatin1Char('='), 0, 0).toLower()))
            lines << line;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        lines << it.key() + QLatin1Char('=') + it.value();
    QByteArray bytes;
    if (!cp1252::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), bytes)
        || !store.write(project, bytes))
        return false;
    w.ReadComponentDateien(project, true);
    settle(300);
    w.action(QStringLiteral("ActionDateiListeSenden"))->trigger();
    settle(800);
    const bool done = w.fileList().FilesToSend == 0 && w.fileList().FilesSent > 0;
    std::fprintf(stderr, "run: %d sent, %d left\n", w.fileList().FilesSent, w.fileList().FilesToSend);
    QDir(serverDir).removeRecursively();
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    qputenv("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("cfg")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", temp.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    ScreenFit::installOnApplication(); // windows open as the program sizes them
    QApplication::setApplicationName(QStringLiteral("ftp - fennoxer"));
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const QString prog = temp.filePath(QStringLiteral("prog/"));
    QDir().mkpath(prog);
    SetProgramFolder(prog);
    const QString root = temp.filePath(QStringLiteral("homepage"));
    for (const char* f : {"index.html", "impressum.html", "kontakt.php", "css/style.css", "bilder/logo.png"})
        writeFile(root + QLatin1Char('/') + QLatin1String(f), 4096);

    // The change question at closing: store; the new list's files are not
    // on the server yet: not marked as sent.
    ScriptedAnswers answers({mres::Yes, mres::No}, mres::Yes);
    ScriptedDialogs dialogs;
    // The wizard opens first, as soon as the manager shows without projects.
    dialogs.push([&](QDialog& d) {
        auto& w = static_cast<TfrmFirstProject&>(d);
        w.browseFolder = [&](const QString&, const QString&) { return root; };
        w.move(120, 60);
        shot(w, QStringLiteral("pm-start-1-wizard.png"));
        w.BitBtn1->click();
        w.host->setText(QStringLiteral("ftp.example.org"));
        w.userEdit->setText(QStringLiteral("web123"));
        w.UserPassword->setText(QStringLiteral("geheim"));
        shot(w, QStringLiteral("pm-start-2-wizard-filled.png"));
        w.Button3->click();
    });
    dialogs.push([&](QDialog& d) {
        auto& m = static_cast<TAccountmanager&>(d);
        m.move(60, 40);
        settle(300);
        m.PageControl1->setCurrentIndex(0);
        shot(m, QStringLiteral("pm-start-3-manager.png"));
        m.Beenden->click();
    });

    TForm1 w;
    LinkProjectManager(w);
    InstallProgressWindow(&w);
    if (!w.FormCreate())
        return 1;
    AttachTransferEngine(w);
    w.resize(1000, 640);
    w.move(40, 40);
    w.show();
    settle(300);
    w.ApplicationEvents1Idle();
    settle(800);
    shot(w, QStringLiteral("pm-start-4-mainwindow.png"));
    if (uploadToLoopback(w))
        shot(w, QStringLiteral("pm-start-5-uploaded.png"));
    else
        ++g_failures;
    std::fprintf(stderr, "asked: %lld dialogs, %lld boxes\n", qlonglong(dialogs.asked().size()),
                 qlonglong(answers.asked().size()));
    return g_failures == 0 ? 0 : 1;
}
