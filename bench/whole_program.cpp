// The built program as a user runs it: copied into a fresh program folder
// with one marked project and the scheduler's "run once and end", started
// offscreen, uploading a generated site into an empty server folder; beside
// it lftp `mirror -R` and sitecopy against the same loopback server, as
// whole processes, interleaved pair by pair (the order turns each pair).
// Prints the medians of the whole process, of the process less the
// scheduler's start delay, of the CPU time and the peak memory, the cost per
// file, and the ratios against the faster peer.
//
// Cases: "200" (200 files of 1 KB), "2000" (2,000 files in 40 folders,
// about 60 MB), "20000" (20,000 files of 1 KB), "sftp" (the 2,000-file site
// over SFTP against sshd, beside lftp only), "unchanged" (the 2,000-file
// site once more, nothing to do).
//
// Usage: bench_whole_program [--pairs N] [--program PROGRAM] [--baseline PROGRAM]
// [case ...] (default: 5 pairs, all cases, the program of this build).
// --baseline adds another build of the
// program (say, the one before a change) as a contestant of its own, run in
// the same interleaved pairs, so that before and after compare within one run.
#include "BenchSupport.h"

#include "platform/Cp1252.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"

#include <QCoreApplication>
#include <QTime>

#include <functional>
#include <memory>

using namespace bench;

namespace {

// The scheduler's start delay with the window shown, held by every run.
constexpr double kStartDelay = 3.0;

QString gProgram = QStringLiteral(FENNOXER_BUILD_DIR "/src/app/FTPFennoxer");

QString builtProgram()
{
    return gProgram;
}

// A fresh program folder with the built program and one marked project
// ("Bench") that the scheduler runs once, then ends.
class ProgramCopy {
public:
    ProgramCopy(const QString& exe, const QString& base, const Access& a, const QString& site,
                const QString& serverDir, bool sftp, const QStringList& hostKeys)
        : base_(base)
    {
        for (const QString& d : {prog(), base + QStringLiteral("/cfg"), base + QStringLiteral("/tmp")})
            QDir().mkpath(d);
        QFile::copy(exe, prog() + QStringLiteral("/FTPFennoxer"));

        SetProgramFolder(prog() + QLatin1Char('/'));
        QString pw;
        EncodeStoredPassword(a.password, pw);
        const QString text = QStringLiteral("root=%1\r\nurl=%2\r\nport=%3\r\nuser=%4\r\npw=%5\r\nusever=%6\r\n"
                                            "dir=%7\r\ntimeout=20\r\n")
                                 .arg(site, a.host, a.port, a.user, pw,
                                      sftp ? QStringLiteral("3") : QStringLiteral("1"), serverDir);
        QByteArray bytes;
        cp1252::encode(text, bytes);
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ok_ = store.write(QStringLiteral("Bench"), bytes);
        // The SSH host key counts as known: unattended runs refuse unknown keys.
        QFile known(GetConfigFolder() + QStringLiteral("known_hosts"));
        if (sftp && known.open(QIODevice::WriteOnly)) {
            for (const QString& keyFile : hostKeys) {
                QFile f(keyFile);
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
                if (parts.size() >= 2)
                    known.write(QStringLiteral("[%1]:%2 ").arg(a.host, a.port).toUtf8() + parts[0] + ' ' + parts[1]
                                + '\n');
            }
        }
        SetProgramFolder(QString());

        Registry reg(base + QStringLiteral("/cfg/FTPFennoxer/registry.reg"));
        ok_ = ok_ && reg.writeString(kProjectListKey, QStringLiteral("Bench"), QStringLiteral("true"));
        IniFile ini(prog() + QStringLiteral("/FTPFennoxer.ini"));
        ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
        ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
        ok_ = ok_ && ini.updateFile();
    }
    ~ProgramCopy() { QDir(base_).removeRecursively(); }
    bool ok() const { return ok_; }

    // One run of the program to its end.
    Measured run() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base_ + QStringLiteral("/cfg"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base_ + QStringLiteral("/cfg/data"));
        env.insert(QStringLiteral("TMPDIR"), base_ + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base_ + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("HOME"), base_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FENNOXER_UNATTENDED"), QStringLiteral("1"));
        // A profiler may wrap the program: $FENNOXER_BENCH_WRAPPER holds its
        // command line (absolute program path first), e.g. "/usr/bin/perf
        // record -g -o /tmp/fx.perf".
        QStringList wrapper = qEnvironmentVariable("FENNOXER_BENCH_WRAPPER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString exe = prog() + QStringLiteral("/FTPFennoxer");
        if (wrapper.isEmpty())
            return RunMeasured(exe, {}, env, base_);
        const QString tool = wrapper.takeFirst();
        return RunMeasured(tool, wrapper << exe, env, base_);
    }

    // Seconds from the first to the last time stamp of the newest protocol
    // file the program wrote (0 when there is none); a copy goes to
    // $FENNOXER_BENCH_PROTOCOL when that names a file.
    double protocolSpan() const
    {
        QDir dir(prog() + QStringLiteral("/Config/Bench"));
        const QStringList logs = dir.entryList({QStringLiteral("*.ftplog")}, QDir::Files, QDir::Time);
        if (logs.isEmpty())
            return 0;
        const QString keep = qEnvironmentVariable("FENNOXER_BENCH_PROTOCOL");
        if (!keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(dir.filePath(logs.first()), keep);
        }
        QFile f(dir.filePath(logs.first()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        QList<int> stamps;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QTime t = QTime::fromString(QString::fromUtf8(line.left(12)), QStringLiteral("HH:mm:ss.zzz"));
            if (t.isValid())
                stamps << t.msecsSinceStartOfDay();
        }
        if (stamps.size() < 2)
            return 0;
        const int ms = stamps.last() - stamps.first();
        return (ms < 0 ? ms + 86400000 : ms) / 1000.0;
    }

private:
    QString prog() const { return base_ + QStringLiteral("/program folder"); }
    QString base_;
    bool ok_ = false;
};

struct Site {
    QString root;
    int files = 0;
    qint64 bytes = 0;
    std::map<QString, qint64> sizes;
};

// One contestant of a case: makes its fresh state for a run, runs, checks.
struct Contestant {
    QString name;
    bool program = false;                  // the start delay is ours only
    std::function<bool()> prepare;         // false: the run cannot start
    std::function<Measured()> run;
    std::function<QString()> serverFolder; // compared with the site afterwards
    std::function<void()> finish;
    std::vector<Measured> results;
    int failures = 0;
};

struct Summary {
    double lessDelay = 0; // ours, median
    double perFileMs = 0;
};

Summary runCase(const QString& title, const Site& site, std::vector<Contestant>& who, int pairs)
{
    std::printf("\n== %s (%d pairs)\n", qPrintable(title), pairs);
    for (int pair = 0; pair < pairs; ++pair) {
        for (size_t k = 0; k < who.size(); ++k) {
            Contestant& c = who[(k + size_t(pair)) % who.size()];
            if (!c.prepare()) {
                std::printf("  !! %s: could not be set up\n", qPrintable(c.name));
                ++c.failures;
                continue;
            }
            Measured m = c.run();
            if (m.exitCode != 0 || SizesOf(c.serverFolder()) != site.sizes) {
                ++c.failures;
                std::printf("  !! %s: exit code %d%s\n%s\n", qPrintable(c.name), m.exitCode,
                            SizesOf(c.serverFolder()) != site.sizes ? ", the server's tree differs from the site" : "",
                            m.output.right(600).constData());
            }
            c.results.push_back(m);
            c.finish();
        }
    }
    auto median = [](const Contestant& c, auto field) {
        std::vector<double> v;
        for (const Measured& m : c.results)
            v.push_back(field(m));
        return Median(v);
    };
    auto wall = [](const Measured& m) { return m.seconds; };
    auto cpu = [](const Measured& m) { return m.cpu; };
    auto peak = [](const Measured& m) { return m.peakMb; };

    std::printf("  %-22s %9s %11s %9s %9s %12s %12s\n", "", "whole", "less delay", "CPU", "peak", "per file", "CPU/file");
    std::printf("  %-22s %9s %11s %9s %9s %12s %12s\n", "", "", "", "", "", "less delay", "");
    const Contestant* fastest = nullptr;
    const Contestant* lftp = nullptr;
    Summary out;
    for (const Contestant& c : who) {
        const double whole = median(c, wall);
        const double less = c.program ? whole - kStartDelay : whole;
        const double perFile = less / qMax(site.files, 1) * 1000;
        const double cpuPerFile = median(c, cpu) / qMax(site.files, 1) * 1000;
        std::printf("  %-22s %7.2f s %9.2f s %7.2f s %6.1f MB %9.3f ms %9.3f ms%s\n", qPrintable(c.name), whole, less,
                    median(c, cpu), median(c, peak), perFile, cpuPerFile,
                    c.failures ? qPrintable(QStringLiteral("  (%1 failed)").arg(c.failures)) : "");
        if (c.program) {
            std::printf("  %-22s %7.2f s  (first to last protocol line)\n", "",
                        median(c, [](const Measured& m) { return m.protocolSpan; }));
            if (&c == &who.front()) {
                out.lessDelay = less;
                out.perFileMs = perFile;
            }
        } else if (!fastest || whole < median(*fastest, wall)) {
            fastest = &c;
        }
        if (c.name.startsWith(QLatin1String("lftp")))
            lftp = &c;
    }
    const Contestant& ours = who.front();
    if (fastest) {
        const double ref = median(*fastest, wall);
        std::printf("  ratios against %s: whole %.2fx, less delay %.2fx\n", qPrintable(fastest->name),
                    median(ours, wall) / ref, out.lessDelay / ref);
    }
    if (lftp)
        std::printf("  against lftp: CPU %.2fx, peak memory %.2fx\n", median(ours, cpu) / median(*lftp, cpu),
                    median(ours, peak) / median(*lftp, peak));
    for (const Contestant& c : who)
        if (c.program && &c != &ours)
            std::printf("  against %s: less delay %.2fx, CPU %.2fx, peak memory %.2fx\n", qPrintable(c.name),
                        out.lessDelay / (median(c, wall) - kStartDelay), median(ours, cpu) / median(c, cpu),
                        median(ours, peak) / median(c, peak));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int pairs = 5;
    QString baseline;
    QStringList cases;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pairs") && i + 1 < args.size())
            pairs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--program") && i + 1 < args.size())
            gProgram = QFileInfo(args[++i]).absoluteFilePath();
        else if (args[i] == QLatin1String("--baseline") && i + 1 < args.size())
            baseline = QFileInfo(args[++i]).absoluteFilePath();
        else
            cases << args[i];
    }
    const QStringList all{QStringLiteral("200"), QStringLiteral("2000"), QStringLiteral("20000"),
                          QStringLiteral("sftp"), QStringLiteral("unchanged")};
    if (cases.isEmpty())
        cases = all;
    for (const QString& c : cases)
        if (!all.contains(c)) {
            std::printf("unknown case %s; cases: %s\n", qPrintable(c), qPrintable(all.join(QLatin1Char(' '))));
            return 2;
        }
    for (const QString& exe : {builtProgram(), baseline})
        if (!exe.isEmpty() && !QFileInfo(exe).isExecutable()) {
            std::printf("the program %s is missing\n", qPrintable(exe));
            return 2;
        }
    LoopbackServers servers;
    if (!servers.ok()) {
        std::printf("could not start the loopback servers\n");
        return 2;
    }
    QTemporaryDir work;
    QFile::setPermissions(work.path(), QFile::permissions(work.path()) | QFile::ExeOther | QFile::ReadOther);
    auto makeSite = [&](const QString& name, int files, int folders, int minSize, int maxSize) {
        Site s;
        s.root = work.filePath(name);
        s.files = files;
        s.bytes = WriteSite(s.root, files, folders, minSize, maxSize);
        s.sizes = SizesOf(s.root);
        return s;
    };
    std::printf("program: %s\n", qPrintable(builtProgram()));
    if (!baseline.isEmpty())
        std::printf("baseline: %s\n", qPrintable(baseline));
    std::printf("start delay taken off the program's runs: %.1f s\n", kStartDelay);

    // The program: a fresh program folder per run (or one kept for the
    // unchanged site).
    // Slot 0 is the built program, slot 1 the baseline.
    struct ProgramSlot {
        QString exe, name, key;
        std::unique_ptr<ProgramCopy> folder;
        QString serverDir;
    };
    ProgramSlot programs[2] = {{builtProgram(), QStringLiteral("program"), QStringLiteral("ours"), {}, {}},
                            {baseline, QStringLiteral("baseline program"), QStringLiteral("baseline"), {}, {}}};
    auto program = [&](int slot, const Site& site, const Access& a, bool sftp, bool keep) {
        ProgramSlot& p = programs[slot];
        Contestant c;
        c.name = p.name;
        c.program = true;
        c.prepare = [&, site, a, sftp, keep] {
            if (keep && p.folder)
                return true;
            p.serverDir = FreshServerFolder(a, p.key);
            p.folder = std::make_unique<ProgramCopy>(p.exe, work.filePath(QStringLiteral("prog_") + p.key), a,
                                                     site.root, p.serverDir, sftp, servers.sshHostKeys);
            return p.folder->ok();
        };
        c.run = [&] {
            Measured m = p.folder->run();
            m.protocolSpan = p.folder->protocolSpan();
            return m;
        };
        c.serverFolder = [&] { return p.serverDir; };
        c.finish = [&, keep] {
            if (!keep)
                p.folder.reset();
        };
        return c;
    };
    QString lftpDir;
    auto lftp = [&](const Site& site, const Access& a, bool sftp, bool keep) {
        Contestant c;
        c.name = sftp ? QStringLiteral("lftp mirror -R (sftp)") : QStringLiteral("lftp mirror -R");
        c.prepare = [&, a, keep] {
            if (!keep || lftpDir.isEmpty())
                lftpDir = FreshServerFolder(a, QStringLiteral("lftp"));
            return true;
        };
        c.run = [&, site, a, sftp] { return RunMeasured(QStringLiteral("/usr/bin/lftp"), LftpMirrorArgs(a, site.root, lftpDir, sftp)); };
        c.serverFolder = [&] { return lftpDir; };
        c.finish = [] {};
        return c;
    };
    QString scDir;
    std::unique_ptr<Sitecopy> sc;
    auto sitecopy = [&](const Site& site, const Access& a, bool keep) {
        Contestant c;
        c.name = QStringLiteral("sitecopy --update");
        c.prepare = [&, site, a, keep] {
            if (keep && sc)
                return true;
            scDir = FreshServerFolder(a, QStringLiteral("sitecopy"));
            QDir(work.filePath(QStringLiteral("sc"))).removeRecursively();
            QDir().mkpath(work.filePath(QStringLiteral("sc")));
            sc = std::make_unique<Sitecopy>(work.filePath(QStringLiteral("sc")), a, site.root, scDir);
            return sc->run(QStringLiteral("--init")).exitCode == 0;
        };
        c.run = [&] { return sc->run(QStringLiteral("--update")); };
        c.serverFolder = [&] { return scDir; };
        c.finish = [&, keep] {
            if (!keep)
                sc.reset();
        };
        return c;
    };
    // The contestants of a case: the program (and the baseline), lftp and,
    // where it takes part, sitecopy.
    auto contestants = [&](const Site& site, const Access& a, bool sftp, bool keep) {
        std::vector<Contestant> who{program(0, site, a, sftp, keep)};
        if (!baseline.isEmpty())
            who.push_back(program(1, site, a, sftp, keep));
        who.push_back(lftp(site, a, sftp, keep));
        if (!sftp)
            who.push_back(sitecopy(site, a, keep));
        return who;
    };
    auto cleanUp = [&] {
        for (ProgramSlot& p : programs)
            p.folder.reset();
        sc.reset();
        for (QString* d : {&programs[0].serverDir, &programs[1].serverDir, &lftpDir, &scDir}) {
            if (!d->isEmpty())
                QDir(*d).removeRecursively();
            d->clear();
        }
    };

    const Access& ftp = servers.ftp;
    std::map<QString, Summary> summaries;
    Site medium;
    if (cases.contains(QLatin1String("2000")) || cases.contains(QLatin1String("sftp"))
        || cases.contains(QLatin1String("unchanged")))
        medium = makeSite(QStringLiteral("site2000"), 2000, 40, 1024, 59 * 1024);

    if (cases.contains(QLatin1String("200"))) {
        const Site small = makeSite(QStringLiteral("site200"), 200, 10, 1024, 1024);
        std::vector<Contestant> who = contestants(small, ftp, false, false);
        summaries[QStringLiteral("200")] = runCase(QStringLiteral("200 files of 1 KB over FTP"), small, who, pairs);
        cleanUp();
    }
    if (cases.contains(QLatin1String("2000"))) {
        std::vector<Contestant> who = contestants(medium, ftp, false, false);
        summaries[QStringLiteral("2000")] = runCase(
            QStringLiteral("2,000 files in 40 folders, %1 MB, over FTP").arg(medium.bytes / 1e6, 0, 'f', 1), medium,
            who, pairs);
        cleanUp();
    }
    if (cases.contains(QLatin1String("20000"))) {
        Site large = makeSite(QStringLiteral("site20000"), 20000, 100, 1024, 1024);
        std::vector<Contestant> who = contestants(large, ftp, false, false);
        summaries[QStringLiteral("20000")] = runCase(QStringLiteral("20,000 files of 1 KB over FTP"), large, who, pairs);
        cleanUp();
        QDir(large.root).removeRecursively();
    }
    if (cases.contains(QLatin1String("sftp"))) {
        std::vector<Contestant> who = contestants(medium, servers.ssh, true, false);
        runCase(QStringLiteral("2,000 files over SFTP"), medium, who, pairs);
        cleanUp();
    }
    if (cases.contains(QLatin1String("unchanged"))) {
        // Each contestant first uploads the site once; the pairs then find
        // nothing to do.
        std::vector<Contestant> who = contestants(medium, ftp, false, true);
        std::printf("\n(the unchanged site: one upload by each first)\n");
        for (Contestant& c : who) {
            c.prepare();
            c.run();
        }
        runCase(QStringLiteral("the 2,000-file site unchanged over FTP"), medium, who, pairs);
        cleanUp();
    }
    if (summaries.count(QStringLiteral("2000")) && summaries.count(QStringLiteral("20000")))
        std::printf("\nper-file cost (less delay) at 20,000 files against 2,000: %.2fx\n",
                    summaries[QStringLiteral("20000")].perFileMs / summaries[QStringLiteral("2000")].perFileMs);
    return 0;
}
