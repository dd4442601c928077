// The program's own files as a link to /dev/zero, a FIFO and a file over
// the bound, each in a fresh program folder of the built program, started
// attended (boxes answer at once, their text on the error output) and as
// "run once and end": the program ends or goes on within seconds, in
// bounded memory, leaves the file as it was and says why. An unusable
// settings or registry file ends the start with exit code 3; the stores of
// known certificates and host keys fail the project that needs them; the
// error file is appended to only when it is a regular file.
#include "HostileFiles.h"
#include "ScheduledProject.h"

#include "platform/RegularFile.h"
#include "transfer/PlanerRun.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

namespace {

// Far above the program's own peak, far below what an unbounded read of
// /dev/zero reaches within the wait.
constexpr qint64 kPeakBound = 600 * 1024 * 1024;

qint64 peakBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

struct Start {
    int code = -1;      // -1: still running at the ceiling, or killed
    bool waiting = false; // reached its event loop (then ended by SIGTERM)
    qint64 peak = 0;
    QByteArray errors;
};

// Runs the program until it ends or (attended) waits in its event loop,
// watching its peak memory; a program over the bound is killed at once.
Start startWatched(const TempProgramFolder& pf, bool attended)
{
    Start s;
    QProcess p;
    pf.start(p);
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
        s.peak = qMax(s.peak, peakBytes(p.processId()));
        if (s.peak > kPeakBound)
            break;
        p.waitForReadyRead(50);
        s.errors += p.readAllStandardError();
        if (attended && s.errors.contains("Instanz wartet")) {
            s.waiting = true;
            s.code = TempProgramFolder::end(p, s.errors);
            return s;
        }
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        s.errors += p.readAllStandardError();
        return s;
    }
    s.errors += p.readAllStandardError();
    s.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return s;
}

struct Kind {
    const char* what;
    std::function<bool(const QString&)> make;
    bool oversized;
};

const Kind kKinds[] = {
    {"link to /dev/zero", MakeZeroLink, false},
    {"FIFO", MakeFifo, false},
    {"over the bound", [](const QString& path) { return MakeSparseFile(path, kOwnFileLimit + 1); }, true},
};

enum class Own { Settings, Registry, HostKeys, Certificates, ErrorFile };

struct OwnFileCase {
    const char* what;
    Own file;
};

const OwnFileCase kFiles[] = {
    {"FTPFennoxer.ini", Own::Settings},       {"registry.reg", Own::Registry},
    {"SSH/known_hosts", Own::HostKeys},        {"known_certificates", Own::Certificates},
    {"FTPFennoxer.fehler.txt", Own::ErrorFile},
};

// The case's name in test names and messages.
void PrintTo(const OwnFileCase& c, std::ostream* os)
{
    *os << c.what;
}

QString pathOf(const TempProgramFolder& pf, Own file)
{
    const QString data = pf.config() + QStringLiteral("/data/FTPFennoxer/");
    switch (file) {
    case Own::Settings: return pf.file(QStringLiteral("FTPFennoxer.ini"));
    case Own::Registry: return pf.registryFile();
    case Own::HostKeys: return data + QStringLiteral("SSH/known_hosts");
    case Own::Certificates: return data + QStringLiteral("known_certificates");
    case Own::ErrorFile: return pf.file(QStringLiteral("FTPFennoxer.fehler.txt"));
    }
    return {};
}

bool endsTheStart(Own file)
{
    return file == Own::Settings || file == Own::Registry;
}

const QByteArray kSettingsMessage = "[Fehler] FTP-Fennoxer kann seine Einstellungen nicht lesen und wird beendet.";

} // namespace

TEST(PlanerOwnFiles, AttendedStartWithAnUnusableOwnFile)
{
    for (const OwnFileCase& f : kFiles) {
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(f.what) + ", " + kind.what);
            TempProgramFolder pf;
            const QString path = pathOf(pf, f.file);
            ASSERT_TRUE(kind.make(path));
            const QString before = FileStanding(path);
            const Start s = startWatched(pf, true);
            EXPECT_LT(s.peak, kPeakBound);
            EXPECT_EQ(FileStanding(path), before);
            if (endsTheStart(f.file)) {
                EXPECT_FALSE(s.waiting);
                EXPECT_EQ(s.code, kExitSettingsUnusable) << s.errors.constData();
                EXPECT_TRUE(s.errors.contains(kSettingsMessage)) << s.errors.constData();
                EXPECT_TRUE(s.errors.contains(QFile::encodeName(path))) << s.errors.constData();
                EXPECT_TRUE(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")).contains(kSettingsMessage.mid(9)));
                continue;
            }
            EXPECT_TRUE(s.waiting) << s.errors.constData();
            EXPECT_EQ(s.code, 0) << s.errors.constData();
            // An error file over the bound is no fault: it is only appended to.
            const bool named = !(f.file == Own::ErrorFile && kind.oversized);
            EXPECT_EQ(s.errors.contains("[Fehler] Die Datei \"" + QFile::encodeName(path) + "\""), named)
                << s.errors.constData();
        }
    }
}

// One file of the table per test: a round that fails waits before it ends.
class PlanerOwnFile : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(PlanerOwnFile, RunOnceAndEndWithTheFileUnusable)
{
    Servers ftp;
    if (!ReadServers(ftp) || ftp.explicitPort.isEmpty())
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const OwnFileCase& f = GetParam();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(std::string(f.what) + ", " + kind.what);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        // The project uses the store of the case: SFTP the host keys,
        // explicit FTPS the certificates; the others plain FTP. None
        // reaches a server that takes its files.
        QStringList settings;
        if (f.file == Own::HostKeys)
            settings = {QStringLiteral("usever=3")};
        else if (f.file == Own::Certificates)
            settings = {QStringLiteral("port=") + ftp.explicitPort, QStringLiteral("SSLType=1"),
                        QStringLiteral("user=") + ftp.user, QStringLiteral("pw=") + Stored(ftp.password),
                        QStringLiteral("dir=/nirgends")};
        addProject(pf, QStringLiteral("web"), ClosedPort(), settings);
        armScheduler(pf);
        const QString path = pathOf(pf, f.file);
        QFile::remove(path);
        ASSERT_TRUE(kind.make(path));
        const QString before = FileStanding(path);
        const Start s = startWatched(pf, false);
        EXPECT_LT(s.peak, kPeakBound);
        const QString log = ProjectProtocolText(QStringLiteral("web"));
        if (endsTheStart(f.file)) {
            EXPECT_EQ(s.code, kExitSettingsUnusable) << s.errors.constData();
            EXPECT_TRUE(s.errors.contains(kSettingsMessage)) << s.errors.constData();
            EXPECT_TRUE(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")).contains(kSettingsMessage.mid(9)));
            EXPECT_EQ(FileStanding(path), before);
            continue;
        }
        EXPECT_EQ(s.code, kExitRunHadErrors) << s.errors.constData() << log.toStdString();
        const QString says = f.file == Own::HostKeys       ? QStringLiteral("Die Liste bekannter Server ist nicht lesbar")
                             : f.file == Own::Certificates ? QStringLiteral("Liste bekannter Zertifikate ist nicht lesbar")
                             : kind.oversized              ? QString()
                                                           : QStringLiteral("Die Fehlerdatei wird nicht ergänzt");
        if (!says.isEmpty()) {
            EXPECT_TRUE(log.contains(says)) << log.toStdString();
            EXPECT_TRUE(log.contains(path)) << log.toStdString();
        }
        if (f.file == Own::ErrorFile && kind.oversized) {
            // Appended to, never read.
            QFile errorFile(path);
            ASSERT_TRUE(errorFile.open(QIODevice::ReadOnly));
            ASSERT_TRUE(errorFile.seek(kOwnFileLimit + 1));
            EXPECT_TRUE(errorFile.readAll().contains("Projekt web: ! Fehler "));
        } else {
            EXPECT_EQ(FileStanding(path), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PlanerOwnFile, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<OwnFileCase>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
