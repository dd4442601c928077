// A download into a folder outside the site (the two-pane client's
// "Empfangen" with "Keine temporären Dateien verwenden" on, so that each
// download lies beside its target until it takes its place): what a run
// killed there left, which no project's opening ever sweeps (the downloads
// staged and held beside their targets, a move across file systems, the FTP
// client's partial download of an ended process, a safe write's temporary
// file), goes to the trash when the next download into that folder begins,
// named in a "+" line. Names that only look alike, a partial download of a
// process that still runs, and a staged download or a move that another
// process holds locked (another program folder's instance downloading into
// the same folder) stay.
#include "DownloadPaths.h"

#include "projects/KeptFiles.h"
#include "projects/LocalFiles.h"

#include <QProcess>
#include <QScopeGuard>

#include <memory>

#include <unistd.h>
#include <utime.h>

namespace {

struct Leftover {
    const char* name;
    std::function<QString()> fileName;
    bool own; // gone to the trash after the download
    bool lockedElsewhere = false; // another process holds it with flock
};

// A process id that was in use and whose process has ended.
qint64 EndedProcess()
{
    QProcess p;
    p.start(QStringLiteral("true"), {});
    EXPECT_TRUE(p.waitForStarted());
    const qint64 id = p.processId();
    EXPECT_TRUE(p.waitForFinished());
    EXPECT_GT(id, 0);
    return id;
}

QString Staged()
{
    return OwnTemporaryName(QStringLiteral(".fup-new-"));
}

} // namespace

TEST(DownloadLeftovers, TheNextDownloadIntoAFolderTakesWhatAKilledRunLeftThere)
{
    ClientWindow w;
    if (!w.open(ServerKind::Ftp, {}, false, {QStringLiteral("cbNoTemp=true")}))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    TestDir elsewhere;
    const QString folder = elsewhere.path() + QStringLiteral("/Downloads");
    const qint64 ended = EndedProcess();
    const std::vector<Leftover> leftovers = {
        {"held-1", Staged, true},
        {"held-2", Staged, true},
        {"move", [] { return OwnTemporaryName(QStringLiteral(".fup-move-")); }, true},
        {"partial-ended", [&] { return QLatin1Char('.') + Staged() + QStringLiteral(".%1.part").arg(ended); }, true},
        {"safe-write", [] { return QStringLiteral(".seite.htm.Ab12Cd.fxtmp"); }, true},
        // A partial download of a process that still runs: this one.
        {"partial-running",
         [] { return QLatin1Char('.') + Staged() + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid()); },
         false},
        // Names that only look alike.
        {"old-style", [] { return QStringLiteral(".fup-new-68hw94"); }, false},
        {"bare", [] { return QStringLiteral(".fup-new-"); }, false},
        {"no-dot", [] { return Staged().mid(1); }, false},
        {"notes", [] { return QStringLiteral("notes.fxtmp"); }, false},
        {"partial-old-style", [] { return QStringLiteral("..fup-new-68hw94.4242.part"); }, false},
        {"partial-no-pid", [] { return QLatin1Char('.') + Staged() + QStringLiteral(".part"); }, false},
        // In use by another instance of the program.
        {"held-elsewhere", Staged, false, true},
        {"move-elsewhere", [] { return OwnTemporaryName(QStringLiteral(".fup-move-")); }, false, true},
    };
    std::vector<QString> paths;
    for (const Leftover& l : leftovers) {
        paths.push_back(folder + QLatin1Char('/') + l.fileName());
        WriteBytes(paths.back(), QByteArray("Rest ") + l.name + '\n');
        // Written by the killed run an hour ago.
        utimbuf old{};
        old.actime = old.modtime = ::time(nullptr) - 3600;
        ASSERT_EQ(::utime(QFile::encodeName(paths.back()).constData(), &old), 0);
    }
    std::vector<std::unique_ptr<QProcess>> holders;
    const auto endHolders = qScopeGuard([&holders] {
        for (const auto& p : holders) {
            p->kill();
            p->waitForFinished();
        }
    });
    for (size_t i = 0; i < leftovers.size(); ++i) {
        if (!leftovers[i].lockedElsewhere)
            continue;
        auto& p = holders.emplace_back(std::make_unique<QProcess>());
        p->start(QStringLiteral("flock"), {QStringLiteral("--shared"), paths[i], QStringLiteral("sh"),
                                           QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 300")});
        ASSERT_TRUE(p->waitForStarted());
        ASSERT_TRUE(WaitUntil([&p] { return p->canReadLine() || p->state() == QProcess::NotRunning; }));
        ASSERT_EQ(p->readLine(), "held\n");
    }
    WriteBytes(w.serverPath(QStringLiteral("seite.htm")), "<html>vom Server</html>\n");
    w.giveToUser();
    const int linesBefore = int(w.window->protocol().ProtokollLines().size());

    ScriptedAnswers yes({}, mres::Yes); // the download question
    w.panes.localFolder = folder;
    w.panes.serverFolder = w.serverDir;
    w.panes.serverFolders.clear();
    w.panes.serverSelected = {QStringLiteral("seite.htm")};
    w.commands().BitBtnEmpfangenClick();
    ASSERT_TRUE(WaitUntil([&] { return !w.window->engine->isRunning(); }));

    const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
    const std::string shown = lines.join('\n').toStdString();
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/seite.htm")), "<html>vom Server</html>\n") << shown;
    const QStringList swept = lines.filter(QStringLiteral("Temporäre Dateien eines abgebrochenen Vorgangs entfernt: "));
    ASSERT_EQ(swept.size(), 1) << shown;
    EXPECT_TRUE(swept.first().contains(QStringLiteral("Status"))) << shown;
    QByteArrayList inTrash;
    for (const QString& name : QDir(w.cfg.path() + QStringLiteral("/data/Trash/files")).entryList(QDir::Files | QDir::Hidden))
        inTrash << ReadBytes(w.cfg.path() + QStringLiteral("/data/Trash/files/") + name);
    for (size_t i = 0; i < leftovers.size(); ++i) {
        const Leftover& l = leftovers[i];
        SCOPED_TRACE(l.name);
        const QByteArray bytes = QByteArray("Rest ") + l.name + '\n';
        if (l.own) {
            EXPECT_FALSE(QFileInfo::exists(paths[i])) << shown;
            EXPECT_TRUE(inTrash.contains(bytes));
            EXPECT_TRUE(swept.first().contains(QLatin1Char('"') + paths[i] + QLatin1Char('"'))) << shown;
        } else {
            EXPECT_EQ(ReadBytes(paths[i]), bytes);
            EXPECT_FALSE(swept.first().contains(QLatin1Char('"') + paths[i] + QLatin1Char('"'))) << shown;
        }
    }
    // The download itself left nothing of its own there.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(name == QLatin1String("seite.htm") || std::find(paths.cbegin(), paths.cend(), path) != paths.cend())
            << name.toStdString();
    }
}
