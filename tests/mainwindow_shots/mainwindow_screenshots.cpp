// The main window in list view with a small demo project, and the window
// minimised to the tray. Run under an X server with a window manager.
// With "--fit SCREEN" the window opens at the size the program chooses on
// this screen, with a protocol, and the whole screen is saved as
// mainwindow-SCREEN.png; then the two-pane client, the project manager,
// the wizard, the server folder browser, the editor, its options box and the
// DNS tool as they open on this screen (client-, projectmanager-, wizard-,
// wizard-address-refused-, servertree-, editor-, editor-options-,
// dnstool-SCREEN.png): the
// small-screen shots.
#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerDnsTest.h"
#include "dialogs/FennoxerEditor.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/FennoxerServerTree.h"
#include "dialogs/ModalAnswers.h"
#include "dialogs/editor/EditorSetupDialogs.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectCombo.h"
#include "platform/Registry.h"
#include "transfer/EngineQuestion.h"
#include "transfer/SshKeys.h"
#include "transfer/TrustStores.h"
#include "uikit/ScreenFit.h"
#include "projects/FileList.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLayout>
#include <QLineEdit>
#include <QCursor>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool saveShot(const QPixmap& shot, const QString& path)
{
    const bool ok = !shot.isNull() && shot.save(path, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

QPixmap grabFrame(QWidget* w)
{
    const QRect frame = w->frameGeometry();
    return w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

// The whole screen with the window as the program placed it.
bool saveScreen(QWidget& w, const QString& path)
{
    settle(600);
    const QRect screen = w.screen()->geometry();
    std::fprintf(stderr, "screen %dx%d, %s %dx%d at %d,%d\n", screen.width(), screen.height(),
                 qPrintable(w.objectName()), w.frameGeometry().width(), w.frameGeometry().height(),
                 w.frameGeometry().x(), w.frameGeometry().y());
    return saveShot(w.screen()->grabWindow(0, 0, 0, screen.width(), screen.height()), path);
}

// The windows that the small-screen shots show beside the main window.
bool shootOtherWindows(TForm1& w, const QDir& out, const QString& screenName, const QString& prog)
{
    const auto name = [&](const char* window) {
        return out.filePath(QLatin1String(window) + QLatin1Char('-') + screenName + QStringLiteral(".png"));
    };
    // The two-pane client at the program's size.
    w.SetViewMode(1);
    settle(300);
    w.Client->lvLokalFiles->setFocus();
    bool ok = saveScreen(w, name("client"));
    w.SetViewMode(0);
    settle(200);

    ProjectArchives archives;
    KnownHostStore hostKeys;
    {
        ScriptedDialogs others; // nothing else opens
        TAccountmanager manager(&w);
        manager.registry = &Registry::currentUser();
        for (int i = 0; i < w.CBaccount->count(); ++i)
            manager.projectNames << w.CBaccount->itemText(i);
        manager.CurrentProject = w.CurrentProject();
        manager.archives = &archives;
        manager.hostKeyStore = &hostKeys;
        manager.FormCreate();
        manager.PageControl1->setCurrentIndex(1);
        manager.show();
        // An address typed with a scheme: the note below the field says
        // which connection type it set.
        manager.edhost->setText(QStringLiteral("sftp://ftp.example.org:2222/www"));
        manager.edhostExit();
        ok = saveScreen(manager, name("projectmanager")) && ok;
        manager.close();
    }
    {
        // The wizard with its address note, at the size the program gives it.
        TfrmFirstProject wizard(&w);
        wizard.Edit2->setText(QStringLiteral("Meine Homepage"));
        wizard.Edit1->setText(QDir::homePath() + QStringLiteral("/homepage/"));
        wizard.host->setText(QStringLiteral("ftps://ftp.example.org:2121/www"));
        wizard.userEdit->setText(QStringLiteral("web123"));
        wizard.show();
        settle(300);
        std::fprintf(stderr, "wizard opens %dx%d, content needs %d\n", wizard.width(), wizard.height(),
                     wizard.layout()->totalHeightForWidth(wizard.width()));
        wizard.hostExit();
        wizard.userEdit->setFocus();
        settle(300);
        ok = saveScreen(wizard, name("wizard")) && ok;
        // A refused address: the note of three lines shows whole.
        wizard.host->setFocus();
        wizard.host->setText(QStringLiteral("example.com/dir://evil.example:2222"));
        wizard.hostExit();
        wizard.userEdit->setFocus();
        ok = saveScreen(wizard, name("wizard-address-refused")) && ok;
        wizard.close();
    }
    {
        TrustStores stores(prog);
        TfrmServerTree browser(w.CurrentProject(), w.settingsFile(), stores, BoxQuestions::instance(), &w);
        browser.show();
        ok = saveScreen(browser, name("servertree")) && ok;
        browser.close();
    }
    {
        TfrmEditor editor(w.settingsFile(), nullptr, &w);
        EditorInput input;
        input.statusText = QStringLiteral(" Log Buffer");
        for (int i = 0; i < 80; ++i)
            input.text += QStringLiteral("+ %1 STOR /verein/mannschaft/sommerfest-2026-bild-%1.jpg\n").arg(i);
        editor.SetInput(input);
        ScriptedDialogs dialogs({[&](QDialog& d) { ok = saveScreen(d, name("editor")) && ok; }});
        editor.Execute();
    }
    {
        EditorOptionsDialog options(EditorProperties(), &w);
        options.show();
        ok = saveScreen(options, name("editor-options")) && ok;
        options.close();
    }
    {
        TDNSTest tool(Registry::currentUser(), QString(), &w);
        tool.SelectAddress(QStringLiteral("ftp.example.org"));
        tool.show();
        ok = saveScreen(tool, name("dnstool")) && ok;
        tool.close();
    }
    return ok;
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
    ScreenFit::installOnApplication(); // as the program does
    QStringList args = QApplication::arguments().mid(1);
    QString fitName;
    if (const qsizetype at = args.indexOf(QStringLiteral("--fit")); at >= 0 && at + 1 < args.size()) {
        fitName = args.at(at + 1);
        args.remove(at, 2);
    }
    const QDir out(args.isEmpty() ? QStringLiteral(".") : args.first());
    const QString prog = temp.filePath(QStringLiteral("prog/"));
    QDir().mkpath(prog);
    SetProgramFolder(prog);

    // A demo project with a few files.
    const QString root = temp.filePath(QStringLiteral("homepage"));
    const char* files[] = {"index.html",      "impressum.html",  "kontakt.php",   "css/style.css",
                           "bilder/logo.png", "bilder/team.jpg", "downloads/preisliste.pdf",
                           "Über uns.html",   "Ölwechsel.html",  "café €.php",
                           "verein/mannschaft/sommerfest-2026-bilder.html"};
    int size = 1200;
    for (const char* f : files)
        writeFile(root + QLatin1Char('/') + QString::fromUtf8(f), size = size * 5 / 2);
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    for (const char* name : {"Homepage Müller", "Vereinsseite", "Testserver"}) {
        store.write(QString::fromUtf8(name), ("root=" + root + "\r\nurl=ftp.example.org\r\n").toUtf8());
        Registry::currentUser().writeString(kProjectListKey, QString::fromUtf8(name), QStringLiteral("false"));
    }

    TForm1 w;
    if (!w.FormCreate())
        return 1;
    if (!fitName.isEmpty()) {
        // As a first start on this screen: the program's own size.
        w.move(0, 0);
        w.show();
        settle(300);
        w.ApplicationEvents1Idle();
        settle(800);
        w.protocol().WriteProtokoll(QStringLiteral("+ Mit Server ftp.example.org verbunden"));
        w.protocol().WriteProtokoll(QStringLiteral("> STOR /verein/mannschaft/sommerfest-2026-bilder.html"));
        w.protocol().WriteProtokoll(
            QStringLiteral("!Die Datei /verein/日本.txt wurde nicht gesendet: 553 Could not create file."));
        const bool ok = saveScreen(w, out.filePath(QStringLiteral("mainwindow-") + fitName + QStringLiteral(".png")));
        return shootOtherWindows(w, out, fitName, prog) && ok ? 0 : 1;
    }
    w.resize(1000, 640);
    w.move(40, 40);
    w.show();
    settle(300);
    w.ApplicationEvents1Idle(); // the first idle pass opens the first project with the change check
    settle(800);
    bool ok = saveShot(grabFrame(&w), out.filePath(QStringLiteral("mainwindow-list.png")));

    // A right click on two selected entries opens the list's context menu.
    w.SelectEntries({1, 2});
    {
        QTreeView* list = w.Dateien;
        const QPoint at = list->visualRect(list->model()->index(2, 0)).center();
        // The pointer over the list first: the window manager gives the
        // window under the pointer the focus, and a popup of a window
        // without the focus closes at once.
        QCursor::setPos(list->viewport()->mapToGlobal(at));
        w.activateWindow();
        settle(300);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        // The menu is drawn once the X server has mapped it.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 5000
               && !(w.popDateiListe->windowHandle() && w.popDateiListe->windowHandle()->isExposed()))
            settle(50);
        settle(500);
        std::fprintf(stderr, "context menu shown: %s\n", w.popDateiListe->isVisible() ? "yes" : "no");
        const QRect frame = w.frameGeometry().united(w.popDateiListe->geometry());
        ok = saveShot(w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
                      out.filePath(QStringLiteral("mainwindow-list-context-menu.png")))
             && ok;
        w.popDateiListe->hide();
        settle(200);
    }

    // The folder view with the local folder tree; "downloads" is excluded
    // (drawn red), a click on "bilder" selects its first file.
    {
        w.project().SetExclusions({root + QStringLiteral("/downloads/")}, {}, false);
        w.ActionRemoveExcludedFilesExecute();
        w.fileList().CheckSendDelete();
        for (QAction* view : w.popAnsichten->actions())
            if (view->text() == QStringLiteral("Ordner"))
                view->trigger();
        settle(300);
        QTreeWidgetItem* top = w.OrdnerTree->topLevelItem(0);
        for (int i = 0; top && i < top->childCount(); ++i)
            if (top->child(i)->text(0) == QStringLiteral("bilder"))
                w.OrdnerTreeMouseDown(w.OrdnerTree->visualItemRect(top->child(i)).center());
        settle(500);
        ok = saveShot(grabFrame(&w), out.filePath(QStringLiteral("mainwindow-folder-tree.png"))) && ok;
    }

    // Minimised to the tray: the window is hidden and the tray icon shown.
    w.iMinToTray->setChecked(true);
    w.showMinimized();
    settle(800);
    std::fprintf(stderr, "system tray available: %s, window visible: %s, tray icon visible: %s\n",
                 QSystemTrayIcon::isSystemTrayAvailable() ? "yes" : "no", w.isVisible() ? "yes" : "no",
                 w.TrayIcon1->isVisible() ? "yes" : "no");
    // The lower right corner of the screen: the desktop without the window,
    // the tray panel with the program's icon.
    const QRect screen = w.screen()->geometry();
    ok = saveShot(w.screen()->grabWindow(0, screen.width() - 640, screen.height() - 240, 640, 240),
                  out.filePath(QStringLiteral("mainwindow-tray.png")))
         && ok;
    w.TrayIcon1Click();
    settle(300);
    return ok ? 0 : 1;
}
