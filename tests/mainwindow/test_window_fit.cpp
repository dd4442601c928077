// Every window on small screens: at 800x600 and 1024x600 (scale 1) and on
// a 1920x1080 screen at 200 % each window and dialog of the program opens
// with its whole frame on the screen, also from a placement stored on a
// larger screen; no label, button or group title is cut or drawn over
// another, and the captions of its lists show whole. The main window's
// file list keeps a readable name column, and its protocol pane shows three
// rows, can be resized and reads long lines with its scroll bar; the
// client's name columns get their width before sizes and dates.
// The screen is the offscreen platform's, set per case in a child run of
// this test program.

#include "ScreenChildRun.h"
#include "TempDir.h"
#include "WindowFitChecks.h"

#include "dialogs/ExclusionEditor.h"
#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerAttribute.h"
#include "dialogs/FennoxerDial.h"
#include "dialogs/FennoxerDnsTest.h"
#include "dialogs/FennoxerEditor.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/FennoxerHotKey.h"
#include "dialogs/FennoxerLogFiles.h"
#include "dialogs/FennoxerPicture.h"
#include "dialogs/FennoxerPlaner.h"
#include "dialogs/FennoxerServerTree.h"
#include "dialogs/FennoxerSichern.h"
#include "dialogs/FennoxerSound.h"
#include "dialogs/FindFilesDialog.h"
#include "dialogs/InputDialogs.h"
#include "dialogs/ModalAnswers.h"
#include "dialogs/SshPromptForm.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SoundFiles.h"
#include "transfer/EngineQuestion.h"
#include "transfer/Protocol.h"
#include "transfer/SshKeys.h"
#include "transfer/TrustStores.h"
#include "uikit/MessageBoxes.h"
#include "uikit/ScreenFit.h"
#include "uikit/SoundPlayer.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QListView>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>

#include <memory>

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A program folder with the project "Verein" and its site, the settings in
// a folder of their own, message boxes answered with OK, and the rule that
// the program applies to every window.
struct ProgramSetup {
    TestDir prog, cfg;
    ScriptedAnswers boxes{{}, mres::OK};
    QString site;

    ProgramSetup()
    {
        ScreenFit::installOnApplication();
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        site = prog.path() + QStringLiteral("/sites/Verein");
        for (const char* file : {"Über uns.html", "bilder/mannschaft-sommerfest.jpg", "index.html",
                                 "downloads/Vereinssatzung in der Fassung vom 12. März 2024.pdf"})
            prog.write(QStringLiteral("sites/Verein/") + QString::fromUtf8(file), "x");
        store.write(QStringLiteral("Verein"), ("root=" + site + "\r\nurl=127.0.0.1\r\nport=1\r\n").toUtf8());
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Verein"), QStringLiteral("false"));
    }
    ~ProgramSetup() { SetProgramFolder(QString()); }
};

// The main window shown with its project open, on the screen asked for.
void showWithProject(TForm1& w, const QSize& logical)
{
    ASSERT_TRUE(w.FormCreate());
    w.show();
    settle(200);
    w.ApplicationEvents1Idle(); // opens the project
    settle(300);
    ASSERT_GT(w.Dateien->model()->rowCount(), 0);
    ASSERT_EQ(w.screen()->availableGeometry().size(), logical) << "the offscreen screen was not set up as asked";
}

// Runs in the child: the program folder and the main window with its
// project on the screen the parent configured. A suite whose name begins
// with "ChildRun" runs only where a parent test starts it; CTest does not
// list it (cmake/Fennoxer.cmake).
class ChildRunWindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QSize logical = ChildScreen();
        if (logical.isEmpty())
            GTEST_SKIP() << "runs as a child of WindowFit.FitsSmallScreens";
        program_ = std::make_unique<ProgramSetup>();
        main_ = std::make_unique<TForm1>();
        ASSERT_NO_FATAL_FAILURE(showWithProject(*main_, logical));
        area_ = main_->screen()->availableGeometry();
    }
    void TearDown() override
    {
        main_.reset();
        program_.reset();
    }

    std::unique_ptr<ProgramSetup> program_;
    std::unique_ptr<TForm1> main_;
    QRect area_;
};

TEST_F(ChildRunWindowOnScreen, WholeWindowWithReadableNames)
{
    TForm1& w = *main_;
    const QRect area = area_;
    fitcheck::expectFits(w, area, QStringLiteral("Hauptfenster"));
    // The whole window and its minimum fit on the screen.
    EXPECT_TRUE(area.contains(w.frameGeometry())) << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    EXPECT_LE(w.minimumHeight(), area.height());
    EXPECT_LE(w.minimumWidth(), area.width());
    EXPECT_LE(w.minimumSizeHint().height(), area.height());
    EXPECT_LE(w.minimumSizeHint().width(), area.width());

    const auto nameIsReadable = [&w] {
        const QFontMetrics fm(w.Dateien->font());
        const int name = w.Dateien->header()->sectionSize(0);
        EXPECT_GE(name, fm.averageCharWidth() * 40);
        EXPECT_GE(name, fm.horizontalAdvance(QStringLiteral("..\\bilder\\mannschaft-sommerfest.jpg")));
    };
    nameIsReadable();
    // The status and date columns show their texts whole.
    const QFontMetrics fm(w.Dateien->font());
    EXPECT_GE(w.Dateien->header()->sectionSize(1), fm.horizontalAdvance(QStringLiteral("Wird vom Server gelöscht")));
    EXPECT_GE(w.Dateien->header()->sectionSize(4), fm.horizontalAdvance(QStringLiteral("31.12.2002-18:43:55")));

    // The protocol pane: three rows at the start, resizable, long lines
    // readable with the horizontal scroll bar.
    const int row = w.LVProtokoll->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    EXPECT_GE(w.LVProtokoll->viewport()->height(), 3 * row);
    EXPECT_LE(w.pnlLogBuffer->height(), w.LogSplitter->height() / 3); // the rest is the file list's
    EXPECT_EQ(w.Panel2->width(), 185);                                 // the designed width of the left panel
    EXPECT_LT(w.pnlLogBuffer->minimumHeight(), w.pnlLogBuffer->height());
    EXPECT_GT(w.pnlLogBuffer->maximumHeight(), w.pnlLogBuffer->height());
    const int before = w.pnlLogBuffer->height();
    const QList<int> sizes = w.LogSplitter->sizes();
    w.LogSplitter->setSizes({sizes[0] - 60, sizes[1] + 60});
    settle(50);
    EXPECT_EQ(w.pnlLogBuffer->height(), before + 60);
    w.protocol().WriteProtokoll(QStringLiteral("+") + QString(40, QLatin1Char('-'))
                                + QStringLiteral(" /ein/sehr/langer/pfad/auf/dem/server/mit/vielen/ordnern/datei.html"));
    settle(50);
    EXPECT_TRUE(w.LVProtokoll->horizontalScrollBar()->isVisible());
    EXPECT_GT(w.LVProtokoll->gridSize().width(), w.LVProtokoll->viewport()->width());

    // Made as small as it may be, the names are still readable.
    w.resize(w.minimumSize());
    settle(100);
    nameIsReadable();
    EXPECT_TRUE(area.contains(w.frameGeometry()));
}

// ---------------------------------------------------------------- every window

// One window of the table, opened on the child's screen beside the main
// window (its owner); `check` is called for each state worth a look.
struct Opened {
    TForm1& main;
    ProgramSetup& program;
    QRect area;
    std::function<void(QWidget&, const QString&)> check;
};

// Shows a modal dialog through the program's own path and checks it while
// it is open.
void checkModal(Opened& o, const QString& what, const std::function<void()>& open,
                const std::function<void(QDialog&)>& more = {})
{
    bool shown = false;
    ScriptedDialogs dialogs({[&](QDialog& d) {
        shown = true;
        settle(150);
        o.check(d, what);
        if (more)
            more(d);
    }});
    open();
    EXPECT_TRUE(shown) << qPrintable(what) << " was not shown";
}

void checkShown(Opened& o, QWidget& window, const QString& what)
{
    window.show();
    settle(150);
    o.check(window, what);
}

// A placement stored on a larger screen, right and below of this one.
QString boundsFromLargerScreen(const Opened& o, int width, int height)
{
    return QStringLiteral("%1;%2;%3;%4;0;").arg(o.area.width() + 300).arg(o.area.height() - 100).arg(width).arg(height);
}

void clientView(Opened& o)
{
    o.main.SetViewMode(1);
    settle(400);
    o.check(o.main, QStringLiteral("Client"));
    for (QTreeWidget* list : {o.main.Client->lvLokalFiles, o.main.Client->lvRemoteFiles}) {
        // The names come first; sizes and dates scroll.
        const QFontMetrics fm(list->font());
        EXPECT_GE(list->header()->sectionSize(0), fm.averageCharWidth() * 24) << qPrintable(list->objectName());
        EXPECT_GE(list->header()->sectionSize(0) + list->header()->sectionSize(1),
                  std::min(list->viewport()->width(), fm.averageCharWidth() * 24 + list->header()->sectionSize(1)));
    }
    // Made as small as it may be and with the protocol pane grown, the
    // rows scroll; no button is squeezed over another.
    o.main.resize(o.main.minimumSize());
    settle(100);
    const QList<int> sizes = o.main.LogSplitter->sizes();
    o.main.LogSplitter->setSizes({0, sizes[0] + sizes[1]});
    settle(200);
    o.check(o.main, QStringLiteral("Client, kleinstes Fenster"));
    o.main.SetViewMode(0);
}

// The note below an address field shows all its lines: the label has the
// height its text needs, and it lies inside its parents, the window and
// the screen's free area (not scrolled out of view).
void expectNoteWhole(QWidget& window, QLabel& note, const Opened& o, const QString& what)
{
    SCOPED_TRACE(qPrintable(what));
    ASSERT_TRUE(note.isVisible());
    EXPECT_GE(note.height(), note.heightForWidth(note.width())) << qPrintable(note.text());
    QRect r = note.rect();
    QWidget* child = &note;
    for (QWidget* p = note.parentWidget(); p; child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        EXPECT_TRUE(p->rect().contains(r)) << qPrintable(fitcheck::describe(p)) << " shows " << r.y() << ".."
                                           << r.bottom() << " of the note in 0.." << p->height() - 1;
        if (p == &window)
            break;
    }
    EXPECT_TRUE(o.area.contains(QRect(note.mapToGlobal(QPoint()), note.size())));
    EXPECT_TRUE(o.area.contains(window.frameGeometry()));
}

void projectManager(Opened& o)
{
    ProjectArchives archives;
    KnownHostStore hostKeys;
    // A dialog the manager opens on its own is closed.
    ScriptedDialogs others;
    TAccountmanager manager(&o.main);
    manager.registry = &Registry::currentUser();
    manager.projectNames = QStringList{QStringLiteral("Verein")};
    manager.CurrentProject = QStringLiteral("Verein");
    manager.archives = &archives;
    manager.hostKeyStore = &hostKeys;
    manager.browseFolder = [&](const QString&, const QString&) { return o.program.site; };
    manager.FormCreate();
    manager.show();
    settle(300);
    for (int page = 0; page < manager.PageControl1->count(); ++page) {
        manager.PageControl1->setCurrentIndex(page);
        settle(100);
        o.check(manager, QStringLiteral("Projektverwaltung, Seite ") + manager.PageControl1->tabText(page));
    }
    // A refused address: its note shows whole on the server page.
    manager.PageControl1->setCurrentIndex(1);
    manager.edhost->setText(QStringLiteral("example.com/dir://evil.example:2222"));
    manager.edhostExit();
    settle(100);
    o.check(manager, QStringLiteral("Projektverwaltung mit abgelehnter Adresse"));
    expectNoteWhole(manager, *manager.lblHostNote, o, QStringLiteral("Projektverwaltung"));
    // The connection test, against a loopback port where no server listens.
    manager.bVerbTestClick();
    settle(300);
    o.check(manager, QStringLiteral("Verbindungstest"));
    manager.BitBtn1Click();
    manager.close();
}

// A window whose content fits the screen opens at the size that content
// needs: nothing of it scrolls.
void expectWholeContent(QWidget& window, const Opened& o, const QString& what)
{
    QLayout* layout = window.layout();
    ASSERT_TRUE(layout);
    const int need = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window.width())
                                                 : layout->totalSizeHint().height();
    const int room = o.area.height() - FrameExtentOf(window).height();
    if (need > room)
        return;
    EXPECT_GE(window.height(), need) << qPrintable(what) << " on " << o.area.width() << "x" << o.area.height();
    EXPECT_TRUE(window.findChildren<FitScrollArea*>().isEmpty()) << qPrintable(what) << " scrolls";
}

void wizard(Opened& o)
{
    TfrmFirstProject wizard(&o.main);
    wizard.browseFolder = [&](const QString&, const QString&) { return o.program.site; };
    checkShown(o, wizard, QStringLiteral("Assistent"));
    expectWholeContent(wizard, o, QStringLiteral("Assistent"));
    wizard.Edit2->setText(QStringLiteral("Meine Homepage"));
    wizard.BitBtn1->click();
    wizard.host->setText(QStringLiteral("127.0.0.1"));
    settle(100);
    o.check(wizard, QStringLiteral("Assistent, ausgefüllt"));
    // The note below the address field makes the window taller.
    wizard.host->setText(QStringLiteral("sftp://127.0.0.1:2222/neu"));
    wizard.hostExit();
    settle(100);
    EXPECT_TRUE(wizard.hostNote->isVisible());
    o.check(wizard, QStringLiteral("Assistent mit Hinweis zur Adresse"));
    expectWholeContent(wizard, o, QStringLiteral("Assistent mit Hinweis zur Adresse"));
    expectNoteWhole(wizard, *wizard.hostNote, o, QStringLiteral("Hinweis"));
    // A refusal of three lines, in place of the note.
    wizard.host->setText(QStringLiteral("example.com/dir://evil.example:2222"));
    wizard.hostExit();
    settle(100);
    EXPECT_GE(wizard.hostNote->heightForWidth(wizard.hostNote->width()),
              3 * wizard.hostNote->fontMetrics().lineSpacing());
    o.check(wizard, QStringLiteral("Assistent mit abgelehnter Adresse"));
    expectWholeContent(wizard, o, QStringLiteral("Assistent mit abgelehnter Adresse"));
    expectNoteWhole(wizard, *wizard.hostNote, o, QStringLiteral("Ablehnung"));
    wizard.reject();
}

void editor(Opened& o)
{
    // Once centred on the main window, once from a stored placement.
    for (bool stored : {false, true}) {
        o.main.settingsFile().writeString(QStringLiteral("Editor"), QStringLiteral("Bounds"),
                                          stored ? boundsFromLargerScreen(o, 1200, 900) : QString());
        TfrmEditor editor(o.main.settingsFile(), nullptr, &o.main);
        EditorInput input;
        input.text = QStringLiteral("<html>\n<body>\n") + QString(40, QLatin1Char('x')).repeated(3)
                     + QStringLiteral("\n</body>\n</html>\n");
        input.statusText = QStringLiteral(" Log Buffer");
        editor.SetInput(input);
        checkModal(o, stored ? QStringLiteral("Editor, gespeicherte Lage") : QStringLiteral("Editor"),
                   [&] { editor.Execute(); });
    }
}

void pictureViewer(Opened& o)
{
    QImage picture(2400, 1600, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString path = o.program.prog.path() + QStringLiteral("/sites/Verein/bilder/gross.png");
    ASSERT_TRUE(picture.save(path));
    TGrafik viewer(&o.main);
    checkModal(o, QStringLiteral("Bildbetrachter"), [&] { viewer.Execute(path); });
}

void serverFolders(Opened& o)
{
    for (bool stored : {false, true}) {
        o.main.settingsFile().writeString(QStringLiteral("ServerTree"), QStringLiteral("Bounds"),
                                          stored ? boundsFromLargerScreen(o, 980, 1280) : QString());
        TrustStores stores(o.program.prog.path());
        TfrmServerTree browser(QStringLiteral("Verein"), o.main.settingsFile(), stores, BoxQuestions::instance(),
                               &o.main);
        checkShown(o, browser,
                   stored ? QStringLiteral("Server-Ordner, gespeicherte Lage") : QStringLiteral("Server-Ordner"));
        browser.close();
    }
}

void logBrowser(Opened& o)
{
    TLogdateien logs({QStringLiteral("Verein")}, QStringLiteral("Verein"), &o.main);
    checkShown(o, logs, QStringLiteral("Protokolldateien"));
}

void scheduler(Opened& o)
{
    TfrmPlaner planer(o.main.settingsFile(), &o.main);
    checkShown(o, planer, QStringLiteral("Zeitsteuerung"));
}

void exclusions(Opened& o)
{
    o.main.settingsFile().writeString(QStringLiteral("Exclude"), QStringLiteral("Bounds"),
                                      boundsFromLargerScreen(o, 900, 700));
    TAusschluss editor(&o.main, &o.main.settingsFile());
    editor.HomepageFolder = o.program.site + QLatin1Char('/');
    editor.SetNames({QStringLiteral("*.bak"), QStringLiteral("Thumbs.db")});
    editor.show();
    settle(150);
    editor.ExpandExecute();
    for (int page = 0; page < editor.PageControl->count(); ++page) {
        editor.PageControl->setCurrentIndex(page);
        settle(100);
        o.check(editor, QStringLiteral("Ausschlüsse, Seite %1").arg(page));
    }
    editor.reject();
}

void permissions(Opened& o)
{
    TAttribute attr(&o.main);
    attr.FolderMode = true;
    attr.AttrString = QStringLiteral("rwx r-x r-x");
    checkModal(o, QStringLiteral("Rechte"), [&] { attr.Execute(); });
}

void fileSearch(Opened& o)
{
    TFindFilesWindow search(o.program.site, &o.main);
    search.setWindowFlag(Qt::Window);
    search.setAttribute(Qt::WA_DeleteOnClose, false);
    search.edNames->setText(QStringLiteral("*.*"));
    search.show();
    search.btnSearch->click();
    settle(200);
    o.check(search, QStringLiteral("Dateisuche"));
    search.close();
}

void backup(Opened& o)
{
    TfrmSichern backup(&o.main);
    backup.PageControl1->setTabText(0, QStringLiteral("Sichern aller Homepage-Dateien des Projekts : Verein"));
    checkShown(o, backup, QStringLiteral("Sicherung"));
    backup.PageControl1->setCurrentWidget(backup.TabSheet2);
    settle(100);
    o.check(backup, QStringLiteral("Sicherung, fertig"));
}

void sounds(Opened& o)
{
    SoundPlayer player;
    TfrmSound sound(o.main.settingsFile(), DefaultSoundFiles(), player, &o.main);
    checkShown(o, sound, QStringLiteral("Klänge"));
}

void shortcuts(Opened& o)
{
    TfrmHotKey list(&o.main);
    checkShown(o, list, QStringLiteral("Tastenkürzel"));
}

void dnsTool(Opened& o)
{
    TDNSTest tool(Registry::currentUser(), QStringLiteral("127.0.0.1"), &o.main);
    checkModal(o, QStringLiteral("DNS und Ping"), [&] { tool.Execute(); });
}

void dialWindow(Opened& o)
{
    o.main.settingsFile().writeString(QStringLiteral("Modem"), QStringLiteral("Bounds"),
                                      boundsFromLargerScreen(o, 420, 300));
    bool cancel = false;
    TAnwahl dial(&o.main, cancel, &o.main.settingsFile());
    dial.setEntry(QStringLiteral("provider"));
    dial.setStatus(QStringLiteral("provider"));
    dial.addLine(QStringLiteral("Warte 3 Sekunden"));
    dial.setCountdown(2);
    dial.showWindow();
    settle(150);
    o.check(dial, QStringLiteral("Anwahl"));
    dial.close();
}

void sshPrompt(Opened& o)
{
    TfmPrompt form(&o.main);
    form.SetPrompts(QStringLiteral("Anmeldung am Server sftp.verein.example"),
                    QStringLiteral("Bitte beantworten Sie die Fragen des Servers, um sich anzumelden."),
                    {QStringLiteral("Benutzer:"), QStringLiteral("Einmal-Kennwort:"), QStringLiteral("PIN:")},
                    {true, false, false});
    checkModal(o, QStringLiteral("SSH-Abfrage"), [&] { form.Execute(); });
}

void messageBox(Opened& o)
{
    TTaskDialog box(QStringLiteral("Die Datei \"downloads/Vereinssatzung in der Fassung vom 12. März 2024.pdf\" "
                                   "wurde auf dem Server geändert. Soll sie trotzdem überschrieben werden?"),
                    mkConfirmation, mbtn::Yes | mbtn::No | mbtn::Cancel | mbtn::YesToAll, 0,
                    QStringLiteral("550 Permission denied\n") + QStringLiteral("Zeile ").repeated(40), &o.main);
    checkShown(o, box, QStringLiteral("Meldung"));
    box.detailsToggle()->click();
    settle(100);
    o.check(box, QStringLiteral("Meldung mit Einzelheiten"));
    box.close();
}

void inputBox(Opened& o)
{
    int index = 0;
    checkModal(o, QStringLiteral("Eingabe"), [&] {
        ChooseProject({QStringLiteral("Homepage"), QStringLiteral("Verein"), QStringLiteral("Shop Test")}, index,
                      QStringLiteral("Verein"));
    });
}

const struct WindowCase {
    const char* name;
    void (*open)(Opened&);
} kWindows[] = {
    {"Client", clientView},         {"Projektverwaltung", projectManager}, {"Assistent", wizard},
    {"Editor", editor},             {"Bildbetrachter", pictureViewer},     {"ServerOrdner", serverFolders},
    {"Protokolldateien", logBrowser}, {"Zeitsteuerung", scheduler},        {"Ausschluesse", exclusions},
    {"Rechte", permissions},        {"Dateisuche", fileSearch},            {"Sicherung", backup},
    {"Klaenge", sounds},            {"Tastenkuerzel", shortcuts},          {"DnsWerkzeug", dnsTool},
    {"Anwahl", dialWindow},         {"SshAbfrage", sshPrompt},             {"Meldung", messageBox},
    {"Eingabe", inputBox},
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChildRunWindowOnScreenTable : public ChildRunWindowOnScreen,
                                    public ::testing::WithParamInterface<WindowCase> {};

// Runs in the child: one window of the table on the configured screen.
TEST_P(ChildRunWindowOnScreenTable, OpensInsideWithWholeTexts)
{
    int looks = 0;
    Opened o{*main_, *program_, area_, [&](QWidget& window, const QString& what) {
                 ++looks;
                 fitcheck::expectFits(window, area_, what);
             }};
    GetParam().open(o);
    EXPECT_GT(looks, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, ChildRunWindowOnScreenTable, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(WindowFit, FitsSmallScreens)
{
    if (!qgetenv("FENNOXER_FIT_SCREEN").isEmpty())
        GTEST_SKIP() << "the child run";
    const struct {
        int width, height;
        const char* scale;
        QSize logical;
    } cases[] = {{800, 600, "1", {800, 600}}, {1024, 600, "1", {1024, 600}}, {1920, 1080, "2", {960, 540}}};
    for (const auto& c : cases)
        RunOnScreen(c.width, c.height, c.scale, c.logical,
                    QStringLiteral("ChildRunWindowOnScreen.*:EveryWindow/ChildRunWindowOnScreenTable.*"),
                    1 + int(std::size(kWindows)));
}

// The wizard and its address notes on a common laptop screen as well.
TEST(WindowFit, WizardOnALaptopScreen)
{
    if (!qgetenv("FENNOXER_FIT_SCREEN").isEmpty())
        GTEST_SKIP() << "the child run";
    RunOnScreen(1366, 768, "1", {1366, 768}, QStringLiteral("EveryWindow/ChildRunWindowOnScreenTable.*/Assistent"), 1);
}

} // namespace
