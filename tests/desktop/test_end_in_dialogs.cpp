// SIGTERM, SIGINT and SIGHUP end the built program within 5 s whatever
// window is open: the wizard and the project manager of the first start,
// the project manager opened from the menu with a setting changed, a box
// over it, a message box at the start, and the wizard of a scheduled "run
// once and end" at a first start. A dialog that the signal closes stores
// nothing of what was typed into it: the project list and every project
// archive are byte for byte as before the signal, and so is the settings
// file but for the main window's own section, which every end of the
// program writes. The program runs on the X server (Xvfb with openbox,
// tests/common/with_openbox.sh) with its real dialogs; the test finds them
// by their titles and types into them with xdotool.
#include "ProgramOnX.h"
#include "../scheduler/ScheduledProject.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>

#include <csignal>
#include <functional>

namespace {

const QString kWizard = QStringLiteral("Projekt einrichten");
const QString kManager = QStringLiteral("Projekt Verwaltung");
const QString kMainWindow = QStringLiteral("^FTP-Fennoxer [0-9]");
const QString kBoxTitles = QStringLiteral("Fennoxer  (Warnung|Fehler|Information|Bestätigung)");
const QString kSettingsFile = QStringLiteral("FTPFennoxer.ini");

// The settings file without the main window's section ("[Form1]": its
// place, its menu marks, the open project), which the program writes at
// every end.
QByteArray withoutWindowSection(const QByteArray& settings)
{
    QByteArray kept;
    bool window = false;
    QList<QByteArray> lines = settings.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // after the last line's end
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.trimmed().startsWith('['))
            window = line.trimmed() == "[Form1]";
        if (!window)
            kept += line + '\n';
    }
    return kept;
}

// The files that hold what the user stored: the registry file with the
// project list, every project's archives (not its protocols), and the
// settings file but for the main window's section.
QMap<QString, QByteArray> storedFiles(const TempProgramFolder& pf)
{
    QMap<QString, QByteArray> files;
    const auto take = [&files](const QString& path) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(path, f.readAll());
    };
    take(pf.registryFile());
    QDirIterator archives(pf.prog() + QStringLiteral("/Config"), {QStringLiteral("*.zip"), QStringLiteral("*.bkk")},
                          QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (archives.hasNext())
        take(archives.next());
    QFile settings(pf.file(kSettingsFile));
    files.insert(kSettingsFile, settings.open(QIODevice::ReadOnly) ? withoutWindowSection(settings.readAll())
                                                                   : withoutWindowSection({}));
    return files;
}

// The names of the files that differ between two snapshots.
QStringList changedFiles(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key(), QByteArray("<gone>")) != it.value())
            changed << it.key();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            changed << it.key() + QStringLiteral(" (new)");
    return changed;
}

// True once no window of the process with that title shows.
bool windowGone(qint64 pid, const QString& title)
{
    QElapsedTimer t;
    t.start();
    while (!VisibleWindow(pid, title).isEmpty() && t.elapsed() < kWaitCeilingMs)
        QThread::msleep(200);
    return VisibleWindow(pid, title).isEmpty();
}

// Waits until the program has opened the project "web", answering the
// boxes of a project without a file list with their default.
bool projectOpened(QProcess& p, QByteArray& seen)
{
    QElapsedTimer t;
    t.start();
    while (!TempProgramFolder::waitForOutput(p, seen, "Projekt geöffnet: web", 3000) && t.elapsed() < kWaitCeilingMs) {
        const QString box = WaitForWindow(p.processId(), kBoxTitles, 3000);
        if (!box.isEmpty())
            PressKeys(box, {QStringLiteral("Return")});
    }
    return seen.contains("Projekt geöffnet: web");
}

// Opens the project manager from the main window's menu once the project
// is open; its window, "" when it did not show.
QString managerFromMenu(QProcess& p, QByteArray& seen)
{
    if (!projectOpened(p, seen))
        return {};
    const QString main = WaitForWindow(p.processId(), kMainWindow);
    if (main.isEmpty())
        return {};
    // "Projekte" is the menu bar's first menu; its first item opens the
    // manager.
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main, QStringLiteral("mousemove"),
             QStringLiteral("--window"), main, QStringLiteral("25"), QStringLiteral("12"), QStringLiteral("click"),
             QStringLiteral("1")});
    Xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    return WaitForWindow(p.processId(), kManager);
}

// From the manager's project list, `tabs` times Tab and a space: 3 press
// "Ändern ..." (a box asks whether the file list goes), 4 turn the first
// check box ("Nach dem Laden des Projekts ...") — closed by hand, the
// manager then asks whether the change is kept.
QString pressInManager(QProcess& p, QByteArray& seen, int tabs)
{
    const QString manager = managerFromMenu(p, seen);
    if (manager.isEmpty())
        return {};
    QStringList keys;
    for (int i = 0; i < tabs; ++i)
        keys << QStringLiteral("Tab");
    PressKeys(manager, keys << QStringLiteral("space"));
    return manager;
}

class EndInDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DesktopAvailable())
            GTEST_SKIP() << "needs an X server with openbox (tests/common/with_openbox.sh) and xdotool";
    }
};

} // namespace

TEST_F(EndInDialogs, ASignalEndsTheProgramWithinFiveSecondsWhateverWindowIsOpen)
{
    enum class Start {
        First,          // a fresh program folder
        FirstScheduled, // a fresh program folder, the scheduler on, "run once and end"
        Project,        // the project "web" is stored and opens
        ProjectBox,     // as Project, and the error file is a folder: a box at the start
    };
    struct Case {
        const char* window;
        Start start;
        int signal;
        // Brings the program from its start into the state; the window
        // that then shows, "" when it did not.
        std::function<QString(QProcess&, QByteArray&)> reach;
    };
    const auto wizard = [](QProcess& p, QByteArray&) { return WaitForWindow(p.processId(), kWizard); };
    const Case cases[] = {
        {"first-start wizard, a name half typed", Start::First, SIGTERM,
         [](QProcess& p, QByteArray&) {
             const QString shown = WaitForWindow(p.processId(), kWizard);
             if (!shown.isEmpty())
                 Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), shown, QStringLiteral("type"),
                          QStringLiteral("Halb")});
             return shown;
         }},
        {"project manager of the first start", Start::First, SIGHUP,
         [](QProcess& p, QByteArray&) {
             const QString shown = WaitForWindow(p.processId(), kWizard);
             if (shown.isEmpty())
                 return QString();
             PressKeys(shown, {QStringLiteral("Escape")});
             return windowGone(p.processId(), kWizard) ? WaitForWindow(p.processId(), kManager) : QString();
         }},
        {"project manager from the menu, a setting changed", Start::Project, SIGINT,
         [](QProcess& p, QByteArray& seen) { return pressInManager(p, seen, 4); }},
        {"box over the project manager", Start::Project, SIGTERM,
         [](QProcess& p, QByteArray& seen) {
             return pressInManager(p, seen, 3).isEmpty() ? QString() : WaitForWindow(p.processId(), kBoxTitles);
         }},
        {"message box at the start", Start::ProjectBox, SIGTERM,
         [](QProcess& p, QByteArray&) { return WaitForWindow(p.processId(), kBoxTitles); }},
        {"wizard of a run once and end at the first start", Start::FirstScheduled, SIGHUP, wizard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        // The registry as an earlier start left it.
        Registry(pf.registryFile())
            .writeString(QStringLiteral("Software\\ftp-fennoxer"), QStringLiteral("InstPath"), pf.prog());
        if (c.start == Start::Project || c.start == Start::ProjectBox)
            addProject(pf, QStringLiteral("web"), QStringLiteral("21"));
        if (c.start == Start::ProjectBox) {
            ASSERT_TRUE(QDir().mkpath(pf.file(QStringLiteral("FTPFennoxer.fehler.txt"))));
        }
        if (c.start == Start::FirstScheduled)
            armScheduler(pf);

        QProcess p;
        QByteArray seen;
        ASSERT_TRUE(StartOnX(p, pf));
        const QString window = c.reach(p, seen);
        seen += p.readAllStandardError();
        ASSERT_FALSE(window.isEmpty()) << seen.constData();
        const QMap<QString, QByteArray> before = storedFiles(pf);

        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(p.processId()), c.signal), 0);
        EXPECT_EQ(TempProgramFolder::waitForEnd(p, seen), 0) << seen.constData();
        EXPECT_LT(clock.elapsed(), 5000) << seen.constData();

        const QStringList changed = changedFiles(before, storedFiles(pf));
        EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
        IniFile settings(pf.file(kSettingsFile));
        EXPECT_TRUE(settings.load()) << settings.errorString().toStdString();
    }
}
