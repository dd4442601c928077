// Scheduled runs against a server that fails at a random command: the built
// program's "run once and end", each run in a fresh program folder with one
// marked project of three files, against tests/common/hostile_ftp.py in its
// "random:SEED" mode (a clean close, half a reply, silence or a line that is
// no reply, at one of the session's first 24 commands; one seed per run).
// No run may end with exit code 0 while a file is still pending: not stored
// on the server, or not marked as sent in the saved file list. Prints each
// such run, and per fault the runs and their exit codes.
//
// A fault drawn past the session's last command never strikes ("none").
//
// Usage: bench_random_faults [--runs N] [--first SEED] [--jobs N] [--program PROGRAM]
// (default: 200 runs from seed 1, 4 at a time, the program of this build;
// another build's program shows how it fared). Needs no loopback server kit.
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/FileListStream.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Project name used three times: for its settings in the archives, for its key in the registry's
// project list, and again in finish to read back its file list.
const QString kProject = QStringLiteral("Zufall");
// The three files written into each run's site folder; finish compares each name's stored byte
// count with the size here, e.g. "css/site.css" must be stored as 20 bytes and the logo as 30000.
const std::map<QString, QByteArray> kSite{{QStringLiteral("index.html"), "<html>Start</html>\r\n"},
                                          {QStringLiteral("css/site.css"), "body { color: red }\n"},
                                          {QStringLiteral("bilder/logo.png"), QByteArray(30000, '\x89')}};
// A run still going after 90 s is killed, marked as hung and given exit code -1.
constexpr int kRunLimitMs = 90000;

// --program replaces this before any run starts; prepare copies whichever program is set here into
// the run's program folder.
QString gProgram = QStringLiteral(FENNOXER_BUILD_DIR "/src/app/FTPFennoxer");

QString builtProgram()
{
    return gProgram;
}

// One run: its folders, the scripted server and the program.
class Run {
public:
    explicit Run(int seed) : seed_(seed) {}

    // Order matters: the server must start first because it prints its port, prepare needs that
    // port for the project settings, and only then is the program launched. Any failing step
    // returns false and the caller counts the seed as not set up.
    bool start()
    {
        if (!dir_.isValid())
            return false;
        server_.setProgram(QStringLiteral("python3"));
        server_.setArguments({QStringLiteral(FENNOXER_SOURCE_DIR "/tests/common/hostile_ftp.py"),
                              QStringLiteral("random:%1").arg(seed_), serverLog()});
        server_.start();
        if (!server_.waitForReadyRead(10000))
            return false;
        // The server's first output line is its port; an empty line means it gave none.
        const QString port = QString::fromLatin1(server_.readLine().trimmed());
        if (port.isEmpty() || !prepare(port))
            return false;
        // Config, data, temp, runtime and home folders all point into this run's temporary folder,
        // so runs going side by side share no settings or files.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg());
        env.insert(QStringLiteral("XDG_DATA_HOME"), cfg() + QStringLiteral("/data"));
        env.insert(QStringLiteral("TMPDIR"), tmp());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp());
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FENNOXER_UNATTENDED"), QStringLiteral("1"));
        program_.setProcessEnvironment(env);
        program_.setWorkingDirectory(dir_.path());
        program_.setProcessChannelMode(QProcess::MergedChannels);
        // The program runs from its copy, beside the ini file and archives that prepare wrote into
        // that folder.
        program_.start(prog() + QStringLiteral("/FTPFennoxer"));
        // The run limit counts from here, not from the server's start.
        clock_.start();
        return program_.waitForStarted(10000);
    }

    // True once the program ended (or was ended after the run limit).
    bool poll()
    {
        // Waits at most 20 ms, so one pass of main's loop over all running runs stays short.
        if (program_.state() == QProcess::NotRunning || program_.waitForFinished(20))
            return finish();
        // Discards the program's output so far, so it does not pile up in the buffer over a long
        // run.
        program_.readAll();
        if (clock_.elapsed() < kRunLimitMs)
            return false;
        program_.kill();
        program_.waitForFinished(5000);
        hung_ = true;
        return finish();
    }

    int seed() const { return seed_; }
    int exitCode() const { return exitCode_; }
    QString fault() const { return fault_; }
    // What was not done although the run said so: empty when all is well.
    QString violation() const { return violation_; }
    double seconds() const { return seconds_; }

private:
    // Every path lies inside the run's temporary folder, which goes away with the Run.
    QString prog() const { return dir_.path() + QStringLiteral("/program folder"); }
    QString cfg() const { return dir_.path() + QStringLiteral("/cfg"); }
    QString tmp() const { return dir_.path() + QStringLiteral("/tmp"); }
    QString site() const { return dir_.path() + QStringLiteral("/site"); }
    QString serverLog() const { return dir_.path() + QStringLiteral("/server.log"); }

    // Sets the process-wide program folder (with a trailing slash) for one scope and clears it at
    // the end, so archive and settings classes created inside it read and write under this run's
    // program folder.
    struct ProgramFolder {
        explicit ProgramFolder(const QString& folder) { SetProgramFolder(folder + QLatin1Char('/')); }
        ~ProgramFolder() { SetProgramFolder(QString()); }
    };

    // Makes the folders, copies the program, writes the site files, then writes the project
    // settings, the registry's project list and the ini file; any failed step returns false.
    bool prepare(const QString& port)
    {
        for (const QString& d : {prog(), cfg(), tmp()})
            QDir().mkpath(d);
        if (!QFile::copy(builtProgram(), prog() + QStringLiteral("/FTPFennoxer")))
            return false;
        for (const auto& [name, bytes] : kSite) {
            // Creates the parent folder first, so "css" and "bilder" exist before their files are
            // opened.
            QDir().mkpath(QFileInfo(site() + QLatin1Char('/') + name).absolutePath());
            QFile f(site() + QLatin1Char('/') + name);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return false;
        }
        ProgramFolder scope(prog());
        QString pw;
        // The settings hold the password only in its scrambled form.
        EncodeStoredPassword(QStringLiteral("secret"), pw);
        const QString text = QStringLiteral("root=%1\r\nurl=127.0.0.1\r\nport=%2\r\nuser=anonymous\r\npw=%3\r\n"
                                            "usever=1\r\ndir=/\r\ntimeout=3\r\nHostFileSize=true\r\n")
                                 .arg(site(), port, pw);
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        if (!store.write(kProject, text.toUtf8()))
            return false;
        // Puts the project into the project list with the value "true".
        Registry reg(cfg() + QStringLiteral("/FTPFennoxer/registry.reg"));
        if (!reg.writeString(kProjectListKey, kProject, QStringLiteral("true")))
            return false;
        IniFile ini(prog() + QStringLiteral("/FTPFennoxer.ini"));
        ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
        ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
        // Only the ini write's result is returned; the earlier writes were checked above.
        return ini.updateFile();
    }

    bool finish()
    {
        // Exit code -1 stands for a run that hung or did not end normally.
        seconds_ = clock_.elapsed() / 1000.0;
        exitCode_ = hung_ || program_.exitStatus() != QProcess::NormalExit ? -1 : program_.exitCode();
        // The server is stopped before its log is read, so the log no longer changes while it is
        // parsed.
        server_.kill();
        server_.waitForFinished(3000);
        std::map<QString, qint64> stored;
        QFile log(serverLog());
        if (log.open(QIODevice::ReadOnly)) {
            // Log lines are split at spaces; only the first "struck" line sets the fault, from its
            // fields 1 and 3. A "stored" line needs exactly three fields, e.g. "stored
            // css/site.css 20" sets stored["css/site.css"] to 20.
            for (const QByteArray& line : log.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.value(0) == "struck" && fault_.isEmpty())
                    fault_ = QString::fromLatin1(parts.value(1) + " at command " + parts.value(3));
                if (parts.value(0) == "stored" && parts.size() == 3)
                    stored[QString::fromUtf8(parts[1])] = parts[2].toLongLong();
            }
        }
        // Only a run that ended with exit code 0 is checked for pending files.
        if (exitCode_ != 0)
            return true;
        QStringList missing;
        for (const auto& [name, bytes] : kSite)
            if (stored.count(name) == 0 || stored[name] != bytes.size())
                missing << name;
        if (!missing.isEmpty())
            violation_ = QStringLiteral("not stored on the server: ") + missing.join(QStringLiteral(", "));
        ProgramFolder scope(prog());
        ProjectArchives archives;
        FileListReadResult list;
        // If the archive can't be read, the list stays Incomplete with no entries, which the check
        // below counts as a violation.
        list.status = FileListReadStatus::Incomplete;
        if (archives.ReadFileListArchive(kProject))
            list = ReadFileListStream(archives.ZipBufferData());
        int pending = 0;
        for (const FileListEntry& e : list.entries)
            pending += e.state() == FileState::Unchanged ? 0 : 1;
        // One message for the file list whether it is incomplete, has other than three entries or
        // has pending entries; it is appended to any "not stored" message.
        if (!list.complete() || list.entries.size() != kSite.size() || pending > 0)
            violation_ += (violation_.isEmpty() ? QString() : QStringLiteral("; "))
                          + QStringLiteral("file list: %1 entries, %2 still pending").arg(list.entries.size()).arg(pending);
        return true;
    }

    int seed_;
    QTemporaryDir dir_;
    QProcess server_;
    QProcess program_;
    QElapsedTimer clock_;
    bool hung_ = false;
    int exitCode_ = -1;
    QString fault_;
    QString violation_;
    double seconds_ = 0;
};

struct Tally {
    // Per-fault counts; exit codes other than 0 and 2, including -1, go to other.
    int runs = 0, exit0 = 0, exit2 = 0, other = 0, violations = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Options are read in pairs, so an unknown option also skips its value and a last option
    // without a value is ignored; a non-numeric --runs gives 0 runs, and --jobs is never below 1.
    int runs = 200, first = 1, jobs = 4;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--first"))
            first = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--jobs"))
            jobs = qMax(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--program"))
            gProgram = args[i + 1];
    }
    std::printf("random faults: %d scheduled runs (seeds %d to %d) of %s, %d at a time\n", runs, first,
                first + runs - 1, qPrintable(gProgram), jobs);
    QElapsedTimer total;
    total.start();
    std::map<QString, Tally> byFault;
    std::vector<std::unique_ptr<Run>> running;
    int next = first;
    int violations = 0, failedStarts = 0;
    double longest = 0;
    // Keeps up to jobs runs going: fills free slots with the next seeds, polls each, removes
    // finished ones, then sleeps 20 ms.
    while (next < first + runs || !running.empty()) {
        while (next < first + runs && int(running.size()) < jobs) {
            auto run = std::make_unique<Run>(next++);
            // A run that could not be set up is dropped here without entering the table; the loop
            // goes on with the next seed.
            if (!run->start()) {
                std::printf("  !! seed %d: could not be set up\n", run->seed());
                ++failedStarts;
                continue;
            }
            running.push_back(std::move(run));
        }
        for (auto it = running.begin(); it != running.end();) {
            if (!(*it)->poll()) {
                ++it;
                continue;
            }
            const Run& r = **it;
            // Faults past the end of a short session never struck.
            Tally& t = byFault[r.fault().isEmpty() ? QStringLiteral("none") : r.fault().section(QLatin1Char(' '), 0, 0)];
            ++t.runs;
            (r.exitCode() == 0 ? t.exit0 : r.exitCode() == 2 ? t.exit2 : t.other)++;
            longest = qMax(longest, r.seconds());
            // Exit code 2 is not printed per run; any other nonzero code, -1 included, is.
            if (r.exitCode() != 0 && r.exitCode() != 2)
                std::printf("  ?? seed %d (%s): exit code %d after %.1f s\n", r.seed(), qPrintable(r.fault()),
                            r.exitCode(), r.seconds());
            if (!r.violation().isEmpty()) {
                ++t.violations;
                ++violations;
                std::printf("  !! seed %d (%s): exit code 0, %s\n", r.seed(), qPrintable(r.fault()),
                            qPrintable(r.violation()));
            }
            it = running.erase(it);
        }
        QThread::msleep(20);
    }
    std::printf("\n%-8s %6s %7s %7s %6s %s\n", "fault", "runs", "exit 0", "exit 2", "other", "exit 0 with a file pending");
    Tally sum;
    for (const auto& [fault, t] : byFault) {
        std::printf("%-8s %6d %7d %7d %6d %d\n", qPrintable(fault), t.runs, t.exit0, t.exit2, t.other, t.violations);
        sum.runs += t.runs;
        sum.exit0 += t.exit0;
        sum.exit2 += t.exit2;
        sum.other += t.other;
    }
    // The last column of the total row comes from the run-wide counter, since the sum above does
    // not add violations.
    std::printf("%-8s %6d %7d %7d %6d %d\n", "all", sum.runs, sum.exit0, sum.exit2, sum.other, violations);
    std::printf("\n%.0f s in all, the longest run %.1f s; %d runs could not be set up\n", total.elapsed() / 1000.0,
                longest, failedStarts);
    // Ends with 1 if any run broke the rule or any seed could not be set up.
    return violations == 0 && failedStarts == 0 ? 0 : 1;
}
