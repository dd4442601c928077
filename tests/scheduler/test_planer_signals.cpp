// A signal (SIGTERM, SIGINT, SIGHUP) is a cancel: the built program's "run
// once and end" ends within 5 s in every state of a run, though each server
// waits far longer than that (time-out 60 s): while the program starts
// (0.1 s after its start, before its window or its round exist), during
// the start delay, while the
// connect waits for an answer to its SYN, for the greeting, the login, a
// folder step, a transfer that moves slowly, and a data connection that
// nobody reads; over SFTP while the connect and the key exchange wait and
// while a large file is under way. The round exits with 2,
// names each project it did not finish in the error file, and saves the
// list with the files still pending. Every line stands under the project
// whose run wrote it: a project that never ran has no line in the error
// file but the one that says so. The servers are the scripted one
// (tests/common/hostile_ftp.py) and the loopback sshd; the test sends the
// signal once the server or the system shows that the state was reached.
#include "HostileFtp.h"
#include "ScheduledProject.h"
#include "SynSent.h"
#include "../ssh/SshTestSupport.h"

#include "transfer/PlanerRun.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// How the test sees that the program reached the state.
enum class Reached {
    Started,   // 0.1 s after the program's start (the case itself, not a wait)
    Output,    // the program's debug output holds `what`
    ServerLog, // the scripted server logged `what`
    SynSent,   // a connect to the server's port waits for the answer to its SYN
    PageRead,  // the program has read the first bytes of the page to send it
};

struct State {
    const char* name;
    const char* mode; // the scripted server's mode; "sshd": the loopback sshd
    bool sftp;
    int signal;
    Reached reached;
    const char* what;
    qint64 pageSize; // the page's size; 0: the small page
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when the process has a handler of its own for `signal`: then it is
// past the system's loading of its libraries, the first moment any program
// can catch a signal (/proc/<pid>/status, "SigCgt", one bit per signal).
bool catchesSignal(qint64 pid, int signal)
{
    for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The error file's lines filed under `project` that are not the one line
// saying that it did not run.
QStringList linesOfProjectNotRun(const QString& errors, const QString& project)
{
    const QString prefix = QStringLiteral("Projekt ") + project + QStringLiteral(": ");
    QStringList found;
    for (const QString& line : errors.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (line.contains(prefix)
            && !line.contains(QStringLiteral("Projekt ") + project
                              + QStringLiteral(" wurde nicht ausgeführt: die Runde des Zeitplaners wurde abgebrochen")))
            found << line;
    return found;
}

// The page of the first project: `size` bytes, written, or a hole in the
// file for the SFTP site (the server writes it into /dev/null).
void writePage(const TempProgramFolder& pf, const QString& project, qint64 size, bool hole)
{
    QFile page(pf.root() + QStringLiteral("/sites/") + project + QStringLiteral("/index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    if (hole) {
        ASSERT_TRUE(page.resize(size));
        return;
    }
    const QByteArray block(1 << 20, 'x');
    for (qint64 left = size; left > 0; left -= block.size())
        ASSERT_EQ(page.write(block.constData(), qMin<qint64>(left, block.size())), qMin<qint64>(left, block.size()));
}

// How far the process has read the file `path` that it holds open; 0 when
// it holds it not.
qint64 readPosition(qint64 pid, const QString& path)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    for (const QString& fd : QDir(proc + QStringLiteral("fd")).entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(proc + QStringLiteral("fd/") + fd) != path)
            continue;
        for (const QByteArray& line : readFile(proc + QStringLiteral("fdinfo/") + fd).split('\n'))
            if (line.startsWith("pos:"))
                return line.mid(4).trimmed().toLongLong();
    }
    return 0;
}

// The SSH server's host keys in the program's store, as an earlier
// attended connect would have kept them: an unattended run refuses an
// unknown key before it sends anything.
bool knowHostKeys(const TempProgramFolder& pf, const SshServerInfo& ssh)
{
    QProcess scan;
    scan.start(QStringLiteral("ssh-keyscan"), {QStringLiteral("-p"), QString::number(ssh.port), ssh.host});
    if (!scan.waitForFinished(30000) || scan.exitCode() != 0)
        return false;
    const QByteArray keys = scan.readAllStandardOutput();
    const QString folder = pf.config() + QStringLiteral("/data/FTPFennoxer/SSH");
    QDir().mkpath(folder);
    QFile store(folder + QStringLiteral("/known_hosts"));
    return !keys.isEmpty() && store.open(QIODevice::WriteOnly) && store.write(keys) == keys.size();
}

} // namespace

TEST(PlanerSignals, ASignalEndsRunOnceAndEndInEveryStateWithExitTwoAndTheFilesPending)
{
    const SshServerInfo ssh = LoopbackSshd();
    const State states[] = {
        {"0.1 s after the start", "plain", false, SIGTERM, Reached::Started, nullptr, 0},
        {"start delay", "plain", false, SIGTERM, Reached::Output, "Zeitplaner: Startverzögerung", 0},
        {"start delay, terminal closed", "plain", false, SIGHUP, Reached::Output, "Zeitplaner: Startverzögerung", 0},
        {"connecting", "full-backlog", false, SIGTERM, Reached::SynSent, nullptr, 0},
        {"greeting", "silent-at:GREETING:1", false, SIGINT, Reached::ServerLog, "struck silent GREETING 1", 0},
        {"login", "silent-at:PASS:1", false, SIGTERM, Reached::ServerLog, "struck silent PASS 1", 0},
        {"login, terminal closed", "silent-at:USER:1", false, SIGHUP, Reached::ServerLog, "struck silent USER 1", 0},
        {"folder step", "silent-at:CWD:2", false, SIGTERM, Reached::ServerLog, "struck silent CWD 2", 0},
        {"transfer", "slow-at:STOR:1", false, SIGINT, Reached::ServerLog, "struck slow STOR 1", 8 << 20},
        {"transfer, terminal closed", "slow-at:STOR:1", false, SIGHUP, Reached::ServerLog, "struck slow STOR 1",
         8 << 20},
        {"silent data connection", "stall-at:STOR:1", false, SIGTERM, Reached::ServerLog, "struck stall STOR 1",
         32 << 20},
        {"SFTP connecting", "full-backlog", true, SIGTERM, Reached::SynSent, nullptr, 0},
        {"SFTP key exchange", "silent-at:GREETING:1", true, SIGINT, Reached::ServerLog, "struck silent GREETING 1", 0},
        {"SFTP transfer", "sshd", true, SIGTERM, Reached::PageRead, nullptr, qint64(8) << 30},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        const bool sshd = QByteArray(state.mode) == "sshd";
        if (sshd && !ssh.valid()) {
            ADD_FAILURE() << "loopback sshd not started (fixture ssh_server)";
            continue;
        }
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        QTemporaryDir scratch;
        const QString serverLog = scratch.filePath(QStringLiteral("server.log"));
        std::unique_ptr<HostileFtpServer> server;
        QString port = QString::number(ssh.port);
        if (!sshd) {
            server = std::make_unique<HostileFtpServer>(QString::fromLatin1(state.mode), QString(), serverLog);
            port = server->port();
            ASSERT_FALSE(port.isEmpty());
        }
        // The SFTP site's folder on the server holds the page as a link to
        // /dev/null: the transfer runs for long and fills no disk.
        QString serverFolder = QStringLiteral("/");
        const auto removeFolder = qScopeGuard([&] {
            if (sshd)
                QDir(serverFolder).removeRecursively();
        });
        if (sshd) {
            serverFolder = ssh.home + QStringLiteral("/fx_signals_%1").arg(QCoreApplication::applicationPid());
            QDir(serverFolder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(serverFolder));
            QProcess::execute(QStringLiteral("chown"), {ssh.user, serverFolder});
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), serverFolder + QStringLiteral("/index.html")));
            ASSERT_TRUE(knowHostKeys(pf, ssh));
        }
        // Both projects wait far longer than the 5 s the program has.
        QStringList settings{QStringLiteral("timeout=60"), QStringLiteral("dir=") + serverFolder};
        if (state.sftp) {
            settings << QStringLiteral("usever=3");
            if (sshd)
                settings << QStringLiteral("user=") + ssh.user << QStringLiteral("pw=") + Stored(ssh.password)
                         << QStringLiteral("url=") + ssh.host;
        }
        addProject(pf, QStringLiteral("erstes"), port, settings);
        addProject(pf, QStringLiteral("zweites"), port, settings);
        if (state.pageSize > 0)
            writePage(pf, QStringLiteral("erstes"), state.pageSize, sshd);
        armScheduler(pf);

        QProcess p;
        QByteArray seen;
        pf.start(p);
        ASSERT_TRUE(p.waitForStarted());
        // Waits until the state is reached; the program's output is read
        // meanwhile, so that it never blocks on a full pipe.
        QElapsedTimer waited;
        waited.start();
        const QString page = pf.root() + QStringLiteral("/sites/erstes/index.html");
        if (state.reached == Reached::Started)
            QThread::msleep(100); // the case: a signal 0.1 s after the start
        const auto reached = [&] {
            switch (state.reached) {
            // On a busy machine the system may still be loading the
            // program's libraries then, where no program has a handler yet.
            case Reached::Started: return catchesSignal(p.processId(), state.signal);
            case Reached::Output: return seen.contains(state.what);
            case Reached::ServerLog: return readFile(serverLog).contains(state.what);
            case Reached::SynSent: return SynSentTo(port.toInt());
            case Reached::PageRead: return readPosition(p.processId(), page) > 0;
            }
            return false;
        };
        while (!reached() && p.state() == QProcess::Running && waited.elapsed() < 60000) {
            p.waitForReadyRead(50);
            seen += p.readAllStandardError();
        }
        ASSERT_TRUE(reached()) << seen.constData() << readFile(serverLog).constData()
                               << protocolText(QStringLiteral("erstes")).toStdString();
        if (state.reached == Reached::Started) {
            // The signal comes while the program starts: it takes signals
            // long before its window is made.
            seen += p.readAllStandardError();
            EXPECT_FALSE(seen.contains("FormCreate")) << "signals taken only once the window was made\n"
                                                      << seen.constData();
        }

        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(p.processId()), state.signal), 0);
        EXPECT_EQ(TempProgramFolder::waitForEnd(p, seen), kExitRunHadErrors) << seen.constData();
        EXPECT_LT(clock.elapsed(), 5000) << seen.constData();

        // The error file names both projects; the first one's protocol says
        // how its run ended; its list keeps the page pending.
        const QString errors = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
        const bool delay = state.reached == Reached::Output || state.reached == Reached::Started;
        EXPECT_TRUE(errors.contains(delay ? QStringLiteral("Projekt erstes wurde nicht ausgeführt")
                                          : QStringLiteral("Projekt erstes wurde nicht zu Ende ausgeführt")))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("Projekt zweites wurde nicht ausgeführt"))) << errors.toStdString();
        const QStringList strayLines = linesOfProjectNotRun(errors, QStringLiteral("zweites"))
                                       + (delay ? linesOfProjectNotRun(errors, QStringLiteral("erstes")) : QStringList());
        EXPECT_TRUE(strayLines.isEmpty()) << strayLines.join(QLatin1Char('\n')).toStdString();
        if (delay)
            continue;
        const QString log = protocolText(QStringLiteral("erstes"));
        // The cancel is a cancel: no error of a data transfer that never was.
        EXPECT_FALSE(log.contains(QStringLiteral("Während der Datenübertragung"))) << log.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("Während der Datenübertragung"))) << errors.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("wurde nicht zu Ende ausgeführt: das Programm wurde während des Laufs beendet")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Zeitüberschreitung"))) << log.toStdString();
        const std::vector<FileState> list = savedFileStates(QStringLiteral("erstes"));
        ASSERT_FALSE(list.empty()) << log.toStdString();
        for (FileState s : list)
            EXPECT_TRUE(isPendingUpload(s)) << int(s);
        IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
        ASSERT_TRUE(ini.load());
        EXPECT_EQ(ini.readString(QStringLiteral("Form1"), QStringLiteral("LastAccount")), QStringLiteral("erstes"));
    }
}

// A signal that was ignored when the program started stays ignored: a "run
// once and end" started under nohup (SIGHUP ignored), or by a shell as a
// background job (SIGINT ignored), gets that signal while its upload moves
// slowly, runs on and finishes its publish with 0.
TEST(PlanerSignals, ASignalIgnoredAtTheStartStaysIgnoredAndTheRunFinishes)
{
    const struct Case {
        const char* name;
        int signal;
    } cases[] = {
        {"nohup, terminal closed", SIGHUP},
        {"background job, Ctrl+C", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        QTemporaryDir scratch;
        const QString serverLog = scratch.filePath(QStringLiteral("server.log"));
        // About 200 KB/s: the page takes the server some 2.5 s.
        HostileFtpServer server(QStringLiteral("slow-at:STOR:1"), QString(), serverLog);
        ASSERT_FALSE(server.port().isEmpty());
        addProject(pf, QStringLiteral("web"), server.port(), {QStringLiteral("timeout=60")});
        const qint64 pageSize = 512 << 10;
        writePage(pf, QStringLiteral("web"), pageSize, false);
        armScheduler(pf);

        pf.ignoredSignals = {c.signal};
        QProcess p;
        QByteArray seen;
        pf.start(p);
        ASSERT_TRUE(p.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!readFile(serverLog).contains("struck slow STOR 1") && p.state() == QProcess::Running
               && waited.elapsed() < kWaitCeilingMs) {
            p.waitForReadyRead(50);
            seen += p.readAllStandardError();
        }
        ASSERT_TRUE(readFile(serverLog).contains("struck slow STOR 1")) << seen.constData();
        ASSERT_EQ(::kill(pid_t(p.processId()), c.signal), 0);

        EXPECT_EQ(TempProgramFolder::waitForEnd(p, seen), 0) << seen.constData();
        EXPECT_TRUE(readFile(serverLog).contains(QByteArray(" ") + QByteArray::number(pageSize) + '\n'))
            << readFile(serverLog).constData();
        const QString errors = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
        EXPECT_FALSE(errors.contains(QStringLiteral("Projekt web wurde nicht"))) << errors.toStdString();
        const std::vector<FileState> list = savedFileStates(QStringLiteral("web"));
        ASSERT_FALSE(list.empty()) << protocolText(QStringLiteral("web")).toStdString();
        for (FileState s : list)
            EXPECT_FALSE(isPendingUpload(s)) << int(s);
    }
}
