// The built program in a temporary program folder: the settings file, the
// write probe, the single instance with its hand-over, the updater and the
// project named on the command line.
#include "FullDisk.h"
#include "ProgramFolderRun.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "projects/FileListStream.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Loads the settings file and returns the key names of its Form1 section. The first-start test
// compares the result with a list in a fixed order, so it relies on readSection returning the keys
// in file order.
QStringList form1Keys(const QString& iniPath)
{
    IniFile ini(iniPath);
    ini.load();
    return ini.readSection(QStringLiteral("Form1"));
}

} // namespace

// The settings file exists as soon as the instance waits, but its Form1 keys are checked only
// after end(), so they are the ones written when the program closes.
TEST(Program, FirstStartWritesEveryForm1KeyInOrderAndTheInstallPath)
{
    TempProgramFolder pf;
    QProcess p;
    pf.start(p);
    QByteArray seen;
    // The output line "Instanz wartet" marks the started instance as ready. Every file check below
    // depends on the start having got that far, so a missing line stops the test here.
    ASSERT_TRUE(TempProgramFolder::waitForOutput(p, seen, "Instanz wartet")) << seen.constData();
    // The write probe has made the (empty) file before any window is shown.
    EXPECT_TRUE(QFileInfo::exists(pf.file(QStringLiteral("FTPFennoxer.ini"))));
    EXPECT_TRUE(QFileInfo(pf.file(QStringLiteral("Config"))).isDir());
    EXPECT_TRUE(QFileInfo(pf.file(QStringLiteral("temp"))).isDir());
    // Ending the program writes the Form1 keys, so the key list below can only be read after it
    // has exited with code 0.
    EXPECT_EQ(TempProgramFolder::end(p, seen), 0) << seen.constData();
    const QStringList expected{
        "Bounds", "Form1_ShowHint", "Folgen1_Checked", "itb11_Checked", "itb12_Checked", "iMinimize_Checked",
        "iMinToTray_Checked", "iNoTimePlaner_Checked", "DontReadProjekt", "ClientWinRatio", "LastAccount",
        "_GroupMode", "PlanerNoSound", "form1_constraints.MinHeight", "form1_constraints.MinWidth", "Panel2_width",
        "HintHidePause"};
    EXPECT_EQ(form1Keys(pf.file(QStringLiteral("FTPFennoxer.ini"))), expected);
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ini.load();
    // The default pane ratio is stored as the single-precision 0.45 printed in full with a decimal
    // comma. FormatClientWinRatio(0.45f) gives the same string in the window tests.
    EXPECT_EQ(ini.readString("Form1", "ClientWinRatio"), QStringLiteral("0,449999988079071"));
    // The registry of the temporary folder must hold the program folder as InstPath, even though
    // this start wrote only the empty settings file before any window was shown.
    Registry reg(pf.registryFile());
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\ftp-fennoxer"), QStringLiteral("InstPath")), pf.prog());
}

// In normal use the program writes nothing to the terminal: its debug
// lines ("FormCreate", "Projekt geöffnet: ...") go to the debug output,
// which a developer switches on.
TEST(Program, NormalUseWritesNothingToTheTerminal)
{
    TempProgramFolder pf;
    // With the debug output off, anything that still appears in `seen` was written to the
    // terminal.
    pf.debugOutput = false;
    // The archives and the store below write into the program folder set here. This makes them
    // land in the temporary folder that the started program reads.
    SetProgramFolder(pf.prog() + QLatin1Char('/'));
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    // A project whose site folder and file list exist (a missing folder
    // or list is a message the user must see), opened with the check.
    const QString root = pf.file(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(root));
    // The settings text uses CRLF line ends. cbPruefen=True asks for the change check at the first
    // idle pass, so the check's path is covered by this test as well.
    ASSERT_TRUE(store.write(QStringLiteral("Alpha"), ("root=" + root + "\r\nurl=example.org\r\ncbPruefen=True\r\n").toUtf8()));
    archives.ClearZipBuffer();
    // An empty file list is written to the archive so that the project has a list and opening it
    // raises no message.
    archives.ZipBuffer.write(WriteFileListStream({}));
    ASSERT_TRUE(archives.WriteFileListArchive(QStringLiteral("Alpha")));
    // Alpha is listed in the registry with "false", which keeps it out of the scheduler's list, as
    // the selector test shows for such values.
    Registry(pf.registryFile()).writeString(kProjectListKey, QStringLiteral("Alpha"), QStringLiteral("false"));
    QProcess p;
    pf.start(p);
    QElapsedTimer t;
    t.start();
    // The settings file appears early at start, so polling for it in 50 ms steps, for at most 20
    // s, tells when the program is up.
    while (!QFileInfo::exists(pf.file(QStringLiteral("FTPFennoxer.ini"))) && t.elapsed() < 20000)
        QThread::msleep(50);
    QThread::msleep(2000); // the first idle pass opens the project
    QByteArray seen;
    ASSERT_EQ(TempProgramFolder::end(p, seen), 0);
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ini.load();
    EXPECT_EQ(ini.readString("Form1", "LastAccount"), QStringLiteral("Alpha")); // the project was open
    QStringList lines;
    // Blank lines are dropped, and so are Qt's offscreen notices. Whatever remains counts as the
    // program's own terminal output.
    for (const QByteArray& line : seen.split('\n'))
        if (!line.trimmed().isEmpty() && !line.contains("This plugin does not support")) // Qt's offscreen platform
            lines << QString::fromUtf8(line);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
}

// Files directly in temp are removed at start, while a subfolder and a hidden file stay. The three
// checks below pin each of these cases.
TEST(Program, TempFolderIsEmptiedAtStart)
{
    TempProgramFolder pf;
    QDir().mkpath(pf.file(QStringLiteral("temp/keep")));
    QFile f(pf.file(QStringLiteral("temp/Fup.tmp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QFile hidden(pf.file(QStringLiteral("temp/.hidden")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    QProcess p;
    pf.start(p);
    QByteArray seen;
    // Waiting for the ready line ensures the start has passed the cleanup before the folder is
    // examined.
    ASSERT_TRUE(TempProgramFolder::waitForOutput(p, seen, "Instanz wartet")) << seen.constData();
    EXPECT_FALSE(QFileInfo::exists(pf.file(QStringLiteral("temp/Fup.tmp"))));
    EXPECT_TRUE(QFileInfo::exists(pf.file(QStringLiteral("temp/keep"))));
    EXPECT_TRUE(QFileInfo::exists(pf.file(QStringLiteral("temp/.hidden"))));
    EXPECT_EQ(TempProgramFolder::end(p, seen), 0);
}

TEST(Program, ReadOnlyProgramFolderEndsWithTheMessageAndCode3)
{
    TempProgramFolder pf;
    // Every write bit is removed from the program folder, so the write probe cannot create the
    // settings file.
    ASSERT_TRUE(QFile::setPermissions(pf.prog(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QByteArray errors;
    // The program must end with code 3 and write its reasons to the error output that run()
    // collects.
    EXPECT_EQ(pf.run({}, &errors, true), 3) << errors.constData();
    const QString text = QString::fromUtf8(errors);
    EXPECT_TRUE(text.contains(QStringLiteral("[Fehler] FTP-Fennoxer kann seine Konfigurations-Datei nicht "
                                             "aktualisieren! Stellen Sie sicher")))
        << errors.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("Vergeben Sie bitte die Rechte entsprechend")));
    EXPECT_TRUE(text.contains(QStringLiteral("MemIni Error")));
    // The failed probe leaves no settings file behind.
    EXPECT_FALSE(QFileInfo::exists(pf.file(QStringLiteral("FTPFennoxer.ini"))));
    // Owner write is given back so that the temporary folder's contents can be deleted when it is
    // removed.
    QFile::setPermissions(pf.prog(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(Program, SecondInstanceHandsOverItsParametersAndEndsWith0)
{
    TempProgramFolder pf;
    QProcess first;
    pf.start(first);
    QByteArray seen;
    ASSERT_TRUE(TempProgramFolder::waitForOutput(first, seen, "Instanz wartet")) << seen.constData();

    // Each case pairs the arguments given to a second start with the hex dump that the first
    // instance must log for the block it receives.
    struct Case {
        QStringList args;
        QByteArray block;
    } cases[] = {{{"a", "b c"}, "61 00 62 20 63 00 00"}, {{}, "00"}, {{"Müller"}, "4d fc 6c 6c 65 72 00 00"}};
    for (const Case& c : cases) {
        QByteArray errors;
        // A second start ends with 0 once it has found the mutex and activated the running
        // instance. The absence of "FormCreate" shows it never built a window of its own.
        EXPECT_EQ(pf.run(c.args, &errors), 0) << errors.constData();
        EXPECT_TRUE(errors.contains("Mutex existiert")) << errors.constData();
        EXPECT_TRUE(errors.contains("bestehende Instanz wird aktiviert")) << errors.constData();
        EXPECT_FALSE(errors.contains("FormCreate"));
        EXPECT_TRUE(TempProgramFolder::waitForOutput(first, seen, "WM_COPYDATA DE1F1DAB: " + c.block))
            << seen.constData();
        // Clearing the collected output prevents the next case from matching a line left by an
        // earlier case.
        seen.clear();
    }
    EXPECT_EQ(TempProgramFolder::end(first, seen), 0);
}

TEST(Program, AKilledInstanceDoesNotBlockTheNextStart)
{
    TempProgramFolder pf;
    QProcess first;
    pf.start(first);
    QByteArray seen;
    ASSERT_TRUE(TempProgramFolder::waitForOutput(first, seen, "Instanz wartet")) << seen.constData();
    // Killing the instance ends it without its normal shutdown, so anything it holds is not
    // released by the program itself.
    first.kill();
    first.waitForFinished();
    QProcess next;
    pf.start(next);
    seen.clear();
    EXPECT_TRUE(TempProgramFolder::waitForOutput(next, seen, "Instanz wartet")) << seen.constData();
    // The next start must not see the dead instance's mutex and must become the waiting instance
    // itself.
    EXPECT_FALSE(seen.contains("Mutex existiert"));
    EXPECT_EQ(TempProgramFolder::end(next, seen), 0);
}

TEST(Program, UpdaterIsStartedWithTheProgramPathAsOneArgument)
{
    TempProgramFolder pf;
    const QString script = pf.file(QStringLiteral("SelfUpgr.exe"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A shell script stands under the updater's name. It writes the number of its arguments and
    // its first argument to updater.txt next to itself.
    f.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/updater.txt\"\n");
    f.close();
    // The owner execute bit is needed for the program to start the script.
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    QByteArray errors;
    // With the updater present the program ends with 1 and builds no window. "Projekt" is given so
    // that the test can check it is not passed on.
    EXPECT_EQ(pf.run({"Projekt"}, &errors), 1) << errors.constData();
    EXPECT_FALSE(errors.contains("FormCreate"));
    QElapsedTimer t;
    t.start();
    // The script may finish after the program has returned, so its output file is polled for, up
    // to 10 s.
    while (!QFileInfo::exists(pf.file(QStringLiteral("updater.txt"))) && t.elapsed() < 10000)
        QThread::msleep(50);
    // Exactly one argument is expected, the canonical path of the program file, followed by the
    // line end from printf.
    EXPECT_EQ(QString::fromLocal8Bit(pf.read(QStringLiteral("updater.txt"))),
              QStringLiteral("1\n") + QFileInfo(pf.exe()).canonicalFilePath() + QLatin1Char('\n'));
    // A start that hands over to the updater writes no settings file.
    EXPECT_FALSE(QFileInfo::exists(pf.file(QStringLiteral("FTPFennoxer.ini"))));
}

TEST(Program, ProjectNamedOnTheCommandLineIsLoadedAtStart)
{
    TempProgramFolder pf;
    SetProgramFolder(pf.prog() + QLatin1Char('/'));
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    Registry reg(pf.registryFile());
    // Three projects are created, each with a one-line settings archive and a registry entry that
    // keeps it out of the scheduler.
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        ASSERT_TRUE(store.write(QString::fromLatin1(name), QByteArray("url=example.org\r\n")));
        reg.writeString(kProjectListKey, QString::fromLatin1(name), QStringLiteral("false"));
    }
    // Without a name the first project opens; a name opens that project
    // and is remembered; an unknown name is ignored (the remembered one opens).
    struct Case {
        QStringList args;
        QByteArray opened;
    } cases[] = {{{"/min", "-x"}, "Projekt geöffnet: Alpha"},
                 {{"/min", "-x", " Beta ", "Gamma"}, "Projekt geöffnet: Beta"},
                 {{"Unbekannt"}, "Projekt geöffnet: Beta"}};
    for (const Case& c : cases) {
        QProcess p;
        // Every case starts a new process in the same folder, so LastAccount from one case carries
        // over into the next.
        pf.start(p, c.args);
        QByteArray seen;
        EXPECT_TRUE(TempProgramFolder::waitForOutput(p, seen, c.opened)) << seen.constData();
        // Each start must open exactly one project, with no second opening after the first.
        EXPECT_EQ(seen.count("Projekt geöffnet"), 1) << seen.constData();
        EXPECT_EQ(TempProgramFolder::end(p, seen), 0);
    }
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ini.load();
    // The last case named an unknown project, so the remembered project stays Beta.
    EXPECT_EQ(ini.readString("Form1", "LastAccount"), QStringLiteral("Beta"));
}

TEST(Program, FullProgramFolderKeepsTheSettingsFileAndSaysSo)
{
    TempProgramFolder pf;
    const qint64 exeSize = QFileInfo(TempProgramFolder::builtProgram()).size();
    // The disk is sized at the program file plus 1 MiB and mounted over the program folder. The
    // program file therefore has to be copied in again.
    FullDisk disk(exeSize + 1024 * 1024, pf.prog()); // hides the copy made before
    QFile::copy(TempProgramFolder::builtProgram(), pf.exe());
    // The settings text is compared byte for byte at the end, so it must stay exactly as written
    // here.
    const QByteArray settings = "[Form1]\r\nDontReadProjekt=True\r\n\r\n[Planer]\r\nAktiv=True\r\nIntervall=15\r\n\r\n";
    {
        QFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
    }
    // Filling the disk takes away the room the program needs to rewrite the settings file at
    // start.
    disk.fill();
    QByteArray errors;
    const int code = pf.run({}, &errors);
    // The disk is released before any check, so the file can be read back whatever the outcome.
    disk.release();
    EXPECT_EQ(code, 3) << errors.constData();
    const QString text = QString::fromUtf8(errors);
    EXPECT_TRUE(text.contains(QStringLiteral("FTP-Fennoxer kann seine Konfigurations-Datei nicht aktualisieren!")))
        << errors.constData();
    // The expected reason text depends on whether FullDisk could mount a real disk.
    EXPECT_TRUE(text.contains(disk.mounted() ? QStringLiteral("kein Platz mehr auf dem Datenträger")
                                             : QStringLiteral("die Datei wird zu groß")))
        << errors.constData();
    // The failed write must leave the old settings file byte for byte as it was.
    EXPECT_EQ(pf.read(QStringLiteral("FTPFennoxer.ini")), settings);
    // No temporary file of the safe write may be left in the program folder.
    for (const QString& name : QDir(pf.prog()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(IsSafeFileTemporaryName(name)) << name.toStdString();
}

// What a crashed run left is removed at the next start: the scratch folder
// of a restore and the temporary file of an interrupted write; a folder of
// the user's own with a like name stays.
TEST(Program, LeftoversOfACrashedRestoreAreRemovedAtStart)
{
    TempProgramFolder pf;
    // The scratch folder has a leading dot and holds a half-written project archive, like one left
    // by an interrupted restore.
    QDir().mkpath(pf.file(QStringLiteral(".Wiederherstellung-x1y2z3/Config/Alpha")));
    QFile half(pf.file(QStringLiteral(".Wiederherstellung-x1y2z3/Config/Alpha/projekt.zip")));
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write("halb");
    half.close();
    // This folder has a like name but no leading dot, so the cleanup must leave it.
    QDir().mkpath(pf.file(QStringLiteral("Wiederherstellung-eigene")));
    const QString stale = pf.file(QStringLiteral(".FTPFennoxer.ini.a1b2c3.fxtmp"));
    QFile temp(stale);
    ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
    // The temporary file is dated an hour back, like one left by an earlier run.
    temp.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    temp.close();
    QProcess p;
    pf.start(p);
    QByteArray seen;
    ASSERT_TRUE(TempProgramFolder::waitForOutput(p, seen, "Instanz wartet")) << seen.constData();
    EXPECT_FALSE(QFileInfo::exists(pf.file(QStringLiteral(".Wiederherstellung-x1y2z3"))));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(pf.file(QStringLiteral("Wiederherstellung-eigene"))));
    EXPECT_EQ(TempProgramFolder::end(p, seen), 0);
}

// Host keys of an earlier version move into the store at start. With the
// store's disk nearly full the store stays whole (no cut line) and so does
// the old file, and the error file says why; the next start with room
// moves them.
TEST(Program, OldHostKeysMoveWholeOrStayAndTheFailureIsReported)
{
    TempProgramFolder pf;
    // The host-key store lives in the SSH folder under the data folder of the config home, and a
    // tmpfs is mounted over it.
    const QString storeFolder = pf.config() + QStringLiteral("/data/FTPFennoxer/SSH");
    QDir().mkpath(storeFolder);
    FullDisk disk(256 * 1024, storeFolder);
    if (!disk.mounted())
        GTEST_SKIP() << "a nearly full store needs a small tmpfs (root)";
    const QByteArray key = "AAAAC3NzaC1lZDI1NTE5AAAAIP68es0OHEbdJINAihf8durezuQmgai6LadABFaWvB8a";
    const QByteArray current = "[a.example]:2222 ssh-ed25519 " + key + "\n";
    QByteArray old;
    // 400 lines of about 100 bytes each make roughly 40 KB of old keys. That is far more than the
    // 8 KB freed below, so the merged store cannot fit while the disk is nearly full.
    for (int i = 0; i < 400; ++i)
        old += "[host" + QByteArray::number(i) + ".example]:2222 ssh-ed25519 " + key + "\n";
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write(storeFolder + QStringLiteral("/known_hosts"), current);
    QDir().mkpath(pf.file(QStringLiteral("Config")));
    write(pf.file(QStringLiteral("Config/known_hosts")), old);
    // A missing file reads as "<fehlt>", so an expectation on it fails with a visible value
    // instead of matching an empty file.
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
    };

    disk.fill();
    {
        QFile filler(disk.file(QStringLiteral(".filler")));
        ASSERT_TRUE(filler.resize(filler.size() - 8 * 1024)); // room for a part of the merged store
    }
    // The first pass runs with the disk nearly full. The second runs after the release and must
    // then move the keys.
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "nearly full" : "with room");
        if (!full)
            disk.release();
        QProcess p;
        pf.start(p);
        QByteArray seen;
        ASSERT_TRUE(TempProgramFolder::waitForOutput(p, seen, "Instanz wartet")) << seen.constData();
        EXPECT_EQ(TempProgramFolder::end(p, seen), 0);
        const QByteArray errorFile = pf.read(QStringLiteral("FTPFennoxer.fehler.txt"));
        if (full) {
            EXPECT_EQ(read(storeFolder + QStringLiteral("/known_hosts")), current);
            EXPECT_EQ(read(pf.file(QStringLiteral("Config/known_hosts"))), old);
            EXPECT_TRUE(errorFile.contains("Bekannte SSH-Schl\xc3\xbcssel konnten nicht \xc3\xbc" "bernommen werden"))
                << errorFile.constData();
        } else {
            // Once there is room, the old keys are appended after the current ones and the old
            // file is removed.
            EXPECT_EQ(read(storeFolder + QStringLiteral("/known_hosts")), current + old);
            EXPECT_FALSE(QFileInfo::exists(pf.file(QStringLiteral("Config/known_hosts"))));
        }
        // Neither pass may leave a temporary file of the safe write in the store folder.
        for (const QString& name : QDir(storeFolder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(IsSafeFileTemporaryName(name)) << name.toStdString();
    }
}
