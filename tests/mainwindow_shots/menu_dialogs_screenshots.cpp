// The sound settings, the shortcut list and the DNS and ping tool, opened
// from the main window's menus, the new-project wizard with an address
// typed as "sftp://host:port/folder" and its note below the field after the
// field is left, and the scheduler set up for a scheduled publish,
// each saved as a picture into the folder given as the first argument. Run
// under an X server with a window manager.
#include "dialogs/FennoxerDnsTest.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/FennoxerPlaner.h"
#include "dialogs/FennoxerSound.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "projects/Folders.h"
#include "uikit/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <QLabel>

#include <cstdio>

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool g_ok = true;

void shoot(QWidget& w, const QString& path)
{
    settle(500);
    const QRect frame = w.frameGeometry();
    const QPixmap shot = w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool ok = !shot.isNull() && shot.save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    g_ok = g_ok && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    qputenv("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("cfg")).toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ftp - fennoxer"));
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const QString prog = temp.filePath(QStringLiteral("prog/"));
    QDir().mkpath(prog);
    SetProgramFolder(prog);
    for (const char* name : {"fehler.wav", "ok.wav"}) {
        QFile f(prog + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write("RIFF");
    }

    TForm1 w;
    if (!w.FormCreate())
        return 1;
    w.resize(1000, 640);
    w.move(40, 40);
    w.show();
    settle(300);

    ScriptedDialogs dialogs;
    dialogs.push([&](QDialog& d) {
        d.move(140, 140);
        shoot(d, out.filePath(QStringLiteral("dlg-sound.png")));
    });
    dialogs.push([&](QDialog& d) {
        d.move(140, 100);
        shoot(d, out.filePath(QStringLiteral("dlg-shortcuts.png")));
    });
    dialogs.push([&](QDialog& d) {
        auto& tool = static_cast<TDNSTest&>(d);
        d.move(100, 100);
        tool.SelectAddress(QStringLiteral("localhost"));
        tool.Button5->click(); // a trace route to this machine
        shoot(d, out.filePath(QStringLiteral("dlg-dnstool.png")));
    });
    for (const char* item : {"Klaenge1", "iShowShortCuts", "DNS1"})
        w.findChild<QAction*>(QLatin1String(item))->trigger();

    // The wizard: the address typed with a scheme, a port and a folder,
    // which go into the project; leaving the field shows the note below it.
    InstallMessageBoxes();
    const QString site = temp.filePath(QStringLiteral("Homepage"));
    QDir().mkpath(site);
    TfrmFirstProject wizard(&w);
    wizard.browseFolder = [&](const QString&, const QString&) { return site; };
    wizard.Edit2->setText(QStringLiteral("Meine Homepage"));
    wizard.BitBtn1->click();
    wizard.host->setText(QStringLiteral("sftp://127.0.0.1:2222/neu"));
    wizard.move(120, 60);
    wizard.show();
    wizard.host->setFocus();
    shoot(wizard, out.filePath(QStringLiteral("dlg-wizard.png")));
    wizard.userEdit->setFocus(); // leaving the field cleans the address
    QTest::keyClicks(wizard.userEdit, QStringLiteral("web123"));
    shoot(wizard, out.filePath(QStringLiteral("dlg-wizard-address-taken.png")));
    const bool taken = wizard.hostNote->isVisible() && wizard.userEdit->text() == QLatin1String("web123")
                       && wizard.AddressExtras.port == 2222 && wizard.AddressExtras.folder == QLatin1String("neu")
                       && wizard.AddressExtras.scheme == AddressScheme::Sftp;
    std::fprintf(stderr, "%s wizard address note\n", taken ? "shown" : "MISSING");
    wizard.hide();

    // The scheduler as a scheduled publish sets it up: one project marked,
    // "Markierte Projekte automatisch ausführen", "run once and end".
    IniFile planerSettings(temp.filePath(QStringLiteral("planer.ini")));
    TfrmPlaner planer(planerSettings, &w);
    planer.AddProject(QStringLiteral("Meine Homepage"), true);
    planer.CheckBox3->setChecked(true);
    planer.ComboBox1->setCurrentIndex(1);
    planer.move(120, 60);
    planer.show();
    shoot(planer, out.filePath(QStringLiteral("dlg-scheduler.png")));
    planer.hide();
    return g_ok && taken && dialogs.asked().size() == 3 ? 0 : 1;
}
