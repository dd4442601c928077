// Uploads and downloads one 1 GiB file through the blocking FTP client and
// through curl against the same loopback vsftpd, and prints throughput,
// CPU time per megabyte and the ratios, and the client's peak memory
// (VmHWM) with its resident memory sampled during the transfers. Then the
// same over FTPS (explicit TLS, protected data connections) against
// `curl --ssl-reqd`, and the average rates of transfers under a bandwidth
// limit of 64 KB/s and 1 MB/s.
//
// Like is compared with like in two ways: each run of the client is a whole
// session as curl's process is (connect, login, TYPE I, the transfer, QUIT
// and its reply), and beside the rates seen by the clients the server's own
// rate of each transfer is read from vsftpd's log (the data connection
// alone, the same measure for both).
//
// The servers: reused when $FENNOXER_TESTSERVERS names a state folder with a
// running kit, otherwise started in a temporary state folder and stopped at
// the end.
#include "ftpclient/SslFtpClient.h"

#include "TestServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// The process's environment, handed unchanged to every child that runChild spawns, so curl runs
// with the same variables as this benchmark.
extern char** environ;

namespace {

// The size of every full plain and FTPS transfer, 2^30 = 1,073,741,824 bytes; ByteCount, sameSize
// and the MB/s figures are all checked or computed against it.
constexpr qint64 fileSize = 1LL << 30;
constexpr double mega = 1024.0 * 1024.0;

// User plus system time; the whole seconds and the microseconds are summed separately, e.g. 1 s
// 600000 µs user and 0 s 500000 µs system give 1 + 1.1 = 2.1 s.
double cpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// CPU time of this whole process so far, every thread included; runClient and runTls take the
// difference around one session.
double ownCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

// Reads one field of /proc/self/status: for "VmHWM:    51234 kB" the text after the key is trimmed
// and cut at the first space, giving 51234. Returns -1 when the file cannot be opened or no line
// starts with the key.
qint64 statusValueKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// One measured transfer; ok stays false unless the run proves success, and keepBest never keeps a
// result that is not ok.
struct Result {
    double seconds = 0;
    double cpu = 0;
    double serverMBps = 0; // by the server's log
    bool ok = false;
    // Zero seconds gives 0, so a run that was never timed yields a rate of 0 and ratio() then
    // prints 0 instead of dividing by it.
    double MBps() const { return seconds > 0 ? fileSize / mega / seconds : 0; }
    // CPU seconds per MB of the 1 GiB file; the table prints it times 1000 as ms/MB.
    double cpuPerMB() const { return cpu / (fileSize / mega); }
};

// Runs a program to its end; wall time and the child's own CPU time.
Result runChild(const QStringList& args)
{
    Result r;
    // The byte arrays own the argument strings and argv only points into them, so they must stay
    // alive and unchanged until the spawn has copied them.
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // posix_spawnp needs the argument vector ended by a null pointer.
    argv.push_back(nullptr);
    QElapsedTimer clock;
    // The clock starts before the spawn, so process start-up counts, as it does for the client's
    // timed whole session.
    clock.start();
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0], so plain "curl" is enough; a failed spawn returns
    // the Result with ok false and zero times.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and fills usage with the child's CPU alone, not the
    // benchmark's.
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = clock.elapsed() / 1000.0;
    r.cpu = cpuSeconds(usage);
    // Only a normal exit with status 0 counts as success; a signal or any curl error leaves ok
    // false.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool writeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // One 1 MiB block, filled once and written 1024 times to reach fileSize.
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = 12345;
    for (char& c : block) {
        // A linear congruential generator with a fixed seed, so every run writes the same bytes;
        // the top byte of the state is taken because the low bits of such a generator repeat with
        // short periods.
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    for (qint64 i = 0; i < fileSize / block.size(); ++i) {
        // The block number in the first two bytes makes each of the 1024 blocks differ from the
        // others; 1024 fits in the 16 bits.
        block[0] = char(i);
        block[1] = char(i >> 8);
        // A short write fails the whole file, and main then stops the servers and exits with 2.
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

bool sameSize(const QString& path)
{
    // Only the length is compared, not the content; a missing file has size 0 and fails.
    return QFileInfo(path).size() == fileSize;
}

// Ends a session as curl does: QUIT, and its reply (or the closed
// connection) awaited.
void quitAndWait(TFtpClient& client)
{
    bool done = false;
    // Only the QUIT request's completion ends the wait; other requests finishing on the same
    // client are ignored.
    client.OnRequestDone = [&done](TCustomFtpCli*, TFtpRequest request, quint16) {
        if (request == ftpQuitAsync)
            done = true;
    };
    // A connection the server closes counts as the end too, since either outcome ends the session.
    client.OnSessionClosed = [&done](TCustomFtpCli*, quint16) { done = true; };
    client.QuitAsync();
    QElapsedTimer clock;
    clock.start();
    // Pumps events in steps of at most 50 ms until done, giving up after 60 s so a server that
    // never answers cannot stop the benchmark.
    while (!done && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Both callbacks capture the local done by reference; clearing them before returning keeps the
    // client from writing into this finished stack frame later.
    client.OnRequestDone = nullptr;
    client.OnSessionClosed = nullptr;
}

// The rate vsftpd logged for the last transfer of `name` in the given
// direction ("OK UPLOAD: ..., 1073741824 bytes, 123456.78Kbyte/sec"), in
// MB/s; 0 when the log holds none.
double serverRate(const QString& log, const QString& name, bool upload)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray tag = upload ? "OK UPLOAD:" : "OK DOWNLOAD:";
    // The slash before and the quote after the name make only the exact file match, e.g.
    // "/bench_42_client.bin\"" and not a name that merely ends the same.
    const QByteArray file = '/' + name.toUtf8() + '"';
    double rate = 0;
    // Later matching lines overwrite earlier ones, so the rate is that of the latest transfer of
    // this name: the run that has just ended, since every run reuses the same name.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.contains(tag) || !line.contains(file))
            continue;
        // The number runs from the last space before "Kbyte/sec" to it: "... bytes,
        // 123456.78Kbyte/sec" gives 123456.78 / 1024 = 120.56 MB/s.
        const qsizetype end = line.lastIndexOf("Kbyte/sec");
        const qsizetype start = line.lastIndexOf(' ', end) + 1;
        // Without "Kbyte/sec" end is -1 and start is at least 0, so such a line is skipped.
        if (end > start)
            rate = line.mid(start, end - start).toDouble() / 1024.0;
    }
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Unbuffered stdout makes the round messages appear at once while the long transfers run and
    // in order with the start script's output.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // Servers: reuse a running kit or start one of our own.
    QTemporaryDir stateDir;
    bool started = false;
    // An empty environment means no running kit; FENNOXER_TESTSERVERS is pointed at the temporary
    // stateDir before the start script runs, so the kit started here keeps its state there.
    if (ReadServerEnv(QStringLiteral("vsftpd")).isEmpty()) {
        qputenv("FENNOXER_TESTSERVERS", stateDir.path().toLocal8Bit());
        const QString script = QStringLiteral(FENNOXER_SOURCE_DIR "/scripts/testservers/vsftpd.sh");
        if (QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("start")}) != 0) {
            std::printf("could not start vsftpd (%s)\n", qPrintable(script));
            return 2;
        }
        // Only a kit this process started is stopped by stopServers; a reused kit is left running.
        started = true;
    }
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto user = TestUser();
    const QString host = ftp.value(QStringLiteral("FTP_HOST"));
    const QString port = ftp.value(QStringLiteral("FTP_PORT"));
    const QString userName = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    const QString password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    const QString home = user.value(QStringLiteral("FENNOXER_TEST_HOME"));
    // Called on each exit after the start, the early return for an unwritable source file
    // included.
    auto stopServers = [&] {
        if (started)
            QProcess::execute(QStringLiteral("bash"),
                              {QStringLiteral(FENNOXER_SOURCE_DIR "/scripts/testservers/vsftpd.sh"),
                               QStringLiteral("stop")});
    };

    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("quelle.bin"));
    std::printf("writing the 1 GiB source file ...\n");
    if (!writeFile(source)) {
        std::printf("cannot write %s\n", qPrintable(source));
        stopServers();
        return 2;
    }
    // curl reads the password from a netrc file, never from its command line.
    const QString netrc = work.filePath(QStringLiteral("netrc"));
    {
        QFile f(netrc);
        f.open(QIODevice::WriteOnly);
        // The owner-only permissions are set before the password is written into the file.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QStringLiteral("machine %1 login %2 password %3\n").arg(host, userName, password).toUtf8());
    }
    const QString url = QStringLiteral("ftp://%1:%2/").arg(host, port);
    // The process id keeps two benchmark runs on one kit from overwriting each other's server
    // files; separate names for the client and curl let serverRate tell their log lines apart.
    const QString ourName = QStringLiteral("bench_%1_client.bin").arg(QCoreApplication::applicationPid());
    const QString curlName = QStringLiteral("bench_%1_curl.bin").arg(QCoreApplication::applicationPid());

    const QString plainLog = TestServersDir() + QStringLiteral("/vsftpd/plain.log");
    QList<qint64> rssSamples;
    qint64 nextSample = 0;
    // Taken after the source file is written but before any transfer, as the baseline the final
    // VmHWM is printed beside.
    const qint64 hwmBefore = statusValueKb("VmHWM:");

    // One whole session of the client, timed as curl's process is: connect
    // and log in, TYPE I, the transfer, QUIT and its reply.
    auto runClient = [&](bool upload) {
        Result r;
        // Reset for each session so that its first progress event, whatever its count, takes a
        // sample.
        nextSample = 0;
        TFtpClient client;
        client.HostName = host;
        client.Port = port;
        client.UserName = userName;
        client.Password = password;
        client.SetPassive(true);
        client.Timeout = 30;
        // One VmRSS sample per eighth of the file: at the first event past 0, 128 MiB, 256 MiB and
        // so on, at most eight per transfer.
        client.OnProgress64 = [&](TCustomFtpCli*, qint64 count, qint64, bool&) {
            if (count >= nextSample) {
                rssSamples << statusValueKb("VmRSS:");
                nextSample = count + fileSize / 8;
            }
        };
        client.LocalFileName = upload ? source : work.filePath(QStringLiteral("client_down.bin"));
        client.HostFileName = ourName;
        const double cpu0 = ownCpu();
        QElapsedTimer clock;
        clock.start();
        r.ok = client.Connect() && client.TypeBinary() && (upload ? client.Put() : client.Get());
        // A success reply alone is not enough; the client must also report exactly fileSize bytes
        // moved.
        r.ok = r.ok && client.ByteCount() == fileSize;
        // QUIT is sent and awaited only after success; a failed run still gets its seconds and
        // CPU, but keepBest drops it.
        if (r.ok)
            quitAndWait(client);
        r.seconds = clock.elapsed() / 1000.0;
        r.cpu = ownCpu() - cpu0;
        if (!r.ok)
            std::printf("client %s failed: %s\n", upload ? "upload" : "download", qPrintable(client.ErrorMessage()));
        // Read after the session has ended, so the log already holds this transfer's line.
        r.serverMBps = serverRate(plainLog, ourName, upload);
        return r;
    };

    // Three rounds, the order of client and curl switching each round; the
    // best run of each counts (the machine is shared, single runs are noisy).
    const QString clientDown = work.filePath(QStringLiteral("client_down.bin"));
    const QString curlDownFile = work.filePath(QStringLiteral("curl_down.bin"));
    Result clientUp, curlUp, clientDn, curlDn;
    bool allOk = true;
    // The best result is the fastest ok one; any single failed run clears allOk, so main exits
    // with 1 even if other runs of that kind succeeded.
    auto keepBest = [&allOk](Result& best, const Result& r) {
        allOk = allOk && r.ok;
        if (r.ok && (!best.ok || r.MBps() > best.MBps()))
            best = r;
    };
    auto curlUpload = [&] {
        Result r = runChild({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("--netrc-file"), netrc,
                             QStringLiteral("-T"), source, url + curlName});
        r.serverMBps = serverRate(plainLog, curlName, true);
        return r;
    };
    auto curlDownload = [&] {
        Result r = runChild({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("--netrc-file"), netrc,
                             QStringLiteral("-o"), curlDownFile, url + curlName});
        // curl's exit status alone is not trusted for a download: the file must also have the full
        // size.
        r.ok = r.ok && sameSize(curlDownFile);
        r.serverMBps = serverRate(plainLog, curlName, false);
        // Each downloaded copy is removed at once, so no second 1 GiB file stays on the disk
        // between runs.
        QFile::remove(curlDownFile);
        return r;
    };
    auto clientUpload = [&] {
        Result r = runClient(true);
        // The upload counts only if the file under the test user's home on this machine has
        // exactly fileSize bytes.
        r.ok = r.ok && sameSize(home + QLatin1Char('/') + ourName);
        return r;
    };
    auto clientDownload = [&] {
        Result r = runClient(false);
        r.ok = r.ok && sameSize(clientDown);
        QFile::remove(clientDown);
        return r;
    };
    for (int round = 0; round < 3; ++round) {
        std::printf("round %d ...\n", round + 1);
        // Rounds 1 and 3 run the client first, round 2 runs curl first, so neither always profits
        // from going second.
        if (round % 2 == 0) {
            keepBest(clientUp, clientUpload());
            keepBest(curlUp, curlUpload());
            keepBest(clientDn, clientDownload());
            keepBest(curlDn, curlDownload());
        } else {
            keepBest(curlUp, curlUpload());
            keepBest(clientUp, clientUpload());
            keepBest(curlDn, curlDownload());
            keepBest(clientDn, clientDownload());
        }
    }
    // Both server copies are removed before the FTPS rounds, which upload under the same two
    // names.
    QFile::remove(home + QLatin1Char('/') + ourName);
    QFile::remove(home + QLatin1Char('/') + curlName);

    // ---- FTPS: explicit TLS, PROT P, against curl --ssl-reqd ----
    const QString tlsPort = ftp.value(QStringLiteral("FTPS_EXPLICIT_PORT"));
    const QString tlsUrl = QStringLiteral("ftp://%1:%2/").arg(host, tlsPort);
    const QString tlsLog = TestServersDir() + QStringLiteral("/vsftpd/explicit.log");
    // A client of the TLS instance with protected data connections.
    auto setUpTls = [&](TSslFtpClient& tls) {
        tls.HostName = host;
        tls.Port = tlsPort;
        tls.UserName = userName;
        tls.Password = password;
        tls.SetPassive(true);
        tls.Timeout = 30;
        // Explicit TLS with PROT P, so both the control and the data connections are encrypted,
        // matching curl's --ssl-reqd run.
        tls.SetSslType(sslTypeAuthTls);
        tls.SetProtLevel(QStringLiteral("P"));
        // The kit's certificate is self-signed (verify result 18).
        tls.OnSslVerifyPeer = [](TCustomFtpCli*, qint32& ok, const TX509Base& cert) {
            // Results 18 and 19 are accepted; any other verify result leaves ok as the client set
            // it.
            if (cert.VerifyResult == 18 || cert.VerifyResult == 19)
                ok = 1;
        };
    };
    auto logIn = [](TSslFtpClient& tls) { return tls.Connect() && tls.TypeBinary() && tls.Pbsz() && tls.Prot(); };
    Result tlsUp, curlTlsUp, tlsDn, curlTlsDn;
    // A separate long-lived session used only by the bandwidth limits; if its login fails, the
    // FTPS rounds and the limits are skipped and allOk is cleared.
    TSslFtpClient tls; // for the bandwidth limits below
    setUpTls(tls);
    const bool tlsLoggedIn = logIn(tls);
    if (!tlsLoggedIn) {
        std::printf("FTPS login failed: %s\n", qPrintable(tls.ErrorMessage()));
        allOk = false;
    }
    // One whole session, as for plain FTP.
    auto runTls = [&](bool upload) {
        Result r;
        TSslFtpClient session;
        setUpTls(session);
        session.LocalFileName = upload ? source : clientDown;
        session.HostFileName = ourName;
        const double cpu0 = ownCpu();
        QElapsedTimer clock;
        clock.start();
        r.ok = logIn(session) && (upload ? session.Put() : session.Get());
        r.ok = r.ok && session.ByteCount() == fileSize;
        if (r.ok)
            quitAndWait(session);
        r.seconds = clock.elapsed() / 1000.0;
        r.cpu = ownCpu() - cpu0;
        // Both directions are checked on the local disk: the uploaded file in home, or the
        // downloaded copy.
        r.ok = r.ok && sameSize(upload ? home + QLatin1Char('/') + ourName : clientDown);
        if (!r.ok)
            std::printf("FTPS %s failed: %s\n", upload ? "upload" : "download", qPrintable(session.ErrorMessage()));
        r.serverMBps = serverRate(tlsLog, ourName, upload);
        QFile::remove(clientDown);
        return r;
    };
    auto curlTls = [&](bool upload) {
        QStringList args{QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("--ssl-reqd"),
                         QStringLiteral("--cacert"), ftp.value(QStringLiteral("FTP_CERT")), QStringLiteral("-k"),
                         QStringLiteral("--netrc-file"), netrc};
        // --ssl-reqd makes curl fail instead of carrying on without TLS, so its rows compare like
        // with like.
        if (upload)
            args << QStringLiteral("-T") << source << tlsUrl + curlName;
        else
            args << QStringLiteral("-o") << curlDownFile << tlsUrl + curlName;
        Result r = runChild(args);
        r.ok = r.ok && sameSize(upload ? home + QLatin1Char('/') + curlName : curlDownFile);
        r.serverMBps = serverRate(tlsLog, curlName, upload);
        QFile::remove(curlDownFile);
        return r;
    };
    for (int round = 0; tlsLoggedIn && round < 3; ++round) {
        std::printf("FTPS round %d ...\n", round + 1);
        if (round % 2 == 0) {
            keepBest(tlsUp, runTls(true));
            keepBest(curlTlsUp, curlTls(true));
            keepBest(tlsDn, runTls(false));
            keepBest(curlTlsDn, curlTls(false));
        } else {
            keepBest(curlTlsUp, curlTls(true));
            keepBest(tlsUp, runTls(true));
            keepBest(curlTlsDn, curlTls(false));
            keepBest(tlsDn, runTls(false));
        }
    }
    QFile::remove(home + QLatin1Char('/') + ourName);
    QFile::remove(home + QLatin1Char('/') + curlName);

    // ---- bandwidth limit: average rates over 16 allowances ----
    struct Limited {
        const char* name;
        qint32 limit;
        double up = 0;
        double down = 0;
    };
    // Limits in bytes per second: 65,536 and 1,048,576.
    Limited limits[] = {{"64 KB/s", 64 * 1024}, {"1 MB/s", 1024 * 1024}};
    const QString limitedSource = work.filePath(QStringLiteral("begrenzt.bin"));
    for (Limited& l : limits) {
        if (!tlsLoggedIn)
            break;
        std::printf("bandwidth limit %s ...\n", l.name);
        // Sixteen seconds of allowance: 64 KiB × 16 = 1 MiB and 1 MiB × 16 = 16 MiB, so a transfer
        // at exactly the limit takes 16 s.
        const qint64 size = qint64(l.limit) * 16;
        {
            QFile f(limitedSource);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QFile in(source);
            in.open(QIODevice::ReadOnly);
            // The limited file is the first size bytes of the 1 GiB source, rewritten for each
            // limit.
            f.write(in.read(size));
        }
        // Bandwidth control is on only for this loop and cleared at the end of each limit, leaving
        // the session as it was.
        tls.Options |= ftpBandWidthControl;
        tls.BandWidthLimit = l.limit;
        tls.BandwidthSampling = 1000;
        for (bool upload : {true, false}) {
            tls.LocalFileName = upload ? limitedSource : clientDown;
            tls.HostFileName = ourName;
            QElapsedTimer clock;
            clock.start();
            const bool ok = upload ? tls.Put() : tls.Get();
            // A failed or short transfer gets rate 0, printed as 0% of the limit.
            const double rate = ok && tls.ByteCount() == size ? size / (clock.elapsed() / 1000.0) : 0;
            (upload ? l.up : l.down) = rate;
            allOk = allOk && ok;
        }
        QFile::remove(clientDown);
        tls.Options &= ~TFtpOptions(ftpBandWidthControl);
    }
    QFile::remove(home + QLatin1Char('/') + ourName);
    tls.QuitAsync();

    // The peak after every transfer, printed beside hwmBefore.
    const qint64 hwm = statusValueKb("VmHWM:");
    std::printf("\nplain FTP, whole sessions (connect to QUIT's reply), and the server's rate of the transfer\n");
    std::printf("%-22s %10s %10s %12s %12s\n", "1 GiB, best of 3", "MB/s", "CPU s", "CPU ms/MB", "server MB/s");
    auto row = [](const char* name, const Result& r) {
        std::printf("%-22s %10.1f %10.2f %12.3f %12.1f%s\n", name, r.MBps(), r.cpu, r.cpuPerMB() * 1000,
                    r.serverMBps, r.ok ? "" : "  FAILED");
    };
    row("client upload", clientUp);
    row("curl upload", curlUp);
    row("client download", clientDn);
    row("curl download", curlDn);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\nupload:   whole session %.2fx curl, by the server's log %.2fx curl, CPU per MB %.2fx curl\n",
                ratio(clientUp.MBps(), curlUp.MBps()), ratio(clientUp.serverMBps, curlUp.serverMBps),
                ratio(clientUp.cpuPerMB(), curlUp.cpuPerMB()));
    std::printf("download: whole session %.2fx curl, by the server's log %.2fx curl, CPU per MB %.2fx curl\n",
                ratio(clientDn.MBps(), curlDn.MBps()), ratio(clientDn.serverMBps, curlDn.serverMBps),
                ratio(clientDn.cpuPerMB(), curlDn.cpuPerMB()));
    row("FTPS client upload", tlsUp);
    row("curl --ssl-reqd up", curlTlsUp);
    row("FTPS client download", tlsDn);
    row("curl --ssl-reqd down", curlTlsDn);
    std::printf("FTPS upload:   whole session %.2fx curl, by the server's log %.2fx curl, CPU per MB %.2fx curl\n",
                ratio(tlsUp.MBps(), curlTlsUp.MBps()), ratio(tlsUp.serverMBps, curlTlsUp.serverMBps),
                ratio(tlsUp.cpuPerMB(), curlTlsUp.cpuPerMB()));
    std::printf("FTPS download: whole session %.2fx curl, by the server's log %.2fx curl, CPU per MB %.2fx curl\n",
                ratio(tlsDn.MBps(), curlTlsDn.MBps()), ratio(tlsDn.serverMBps, curlTlsDn.serverMBps),
                ratio(tlsDn.cpuPerMB(), curlTlsDn.cpuPerMB()));
    for (const Limited& l : limits)
        std::printf("limit %-8s average up %.1f KB/s (%.0f%%), down %.1f KB/s (%.0f%%)\n", l.name, l.up / 1024,
                    100 * l.up / l.limit, l.down / 1024, 100 * l.down / l.limit);
    std::printf("peak memory (VmHWM): %.1f MB (%.1f MB before the transfers)\n", hwm / 1024.0, hwmBefore / 1024.0);
    // Empty when no progress event ever fired, so the sampled range line is left out.
    if (!rssSamples.isEmpty()) {
        const auto [low, high] = std::minmax_element(rssSamples.begin(), rssSamples.end());
        std::printf("resident memory sampled every 128 MB of each client transfer: %.1f to %.1f MB (%lld samples)\n",
                    *low / 1024.0, *high / 1024.0, static_cast<long long>(rssSamples.size()));
    }
    stopServers();
    // 1 when any run, plain, FTPS or limited, failed.
    return allOk ? 0 : 1;
}
