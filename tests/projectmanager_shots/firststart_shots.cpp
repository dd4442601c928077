// A new user's first start under a real X server: without any project the
// main window opens the project manager, whose wizard makes the first
// project; after the manager closes the window opens the project and shows
// its files. A picture of each step goes into the folder given as the
// first argument (pm-start-*.png).

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectManagerLink.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"

#include <QApplication>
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

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    qputenv("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("cfg")).toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ftp - fennoxer"));
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const QString prog = temp.filePath(QStringLiteral("prog/"));
    QDir().mkpath(prog);
    SetProgramFolder(prog);
    const QString root = temp.filePath(QStringLiteral("homepage"));
    for (const char* f : {"index.html", "impressum.html", "kontakt.php", "css/style.css", "bilder/logo.png"})
        writeFile(root + QLatin1Char('/') + QLatin1String(f), 4096);

    ScriptedAnswers answers({}, mres::Yes); // the change question at closing: store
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
    if (!w.FormCreate())
        return 1;
    w.resize(1000, 640);
    w.move(40, 40);
    w.show();
    settle(300);
    w.ApplicationEvents1Idle();
    settle(800);
    shot(w, QStringLiteral("pm-start-4-mainwindow.png"));
    std::fprintf(stderr, "asked: %lld dialogs, %lld boxes\n", qlonglong(dialogs.asked().size()),
                 qlonglong(answers.asked().size()));
    return g_failures == 0 ? 0 : 1;
}
