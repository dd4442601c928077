// The built program with marked projects and "run once and end": started
// offscreen in a temporary program folder, it uploads an FTP site and an
// SFTP site (their new sub-folders with the project's folder permission),
// writes their lists, protocols and journals and ends by itself;
// a project whose server is down before them does not stop the round.
#include "../engine_connect/EngineFixture.h"
#include "../mainwindow/ProgramFolderRun.h"
#include "../ssh/SshTestSupport.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"
#include "transfer/PlanerRun.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Sets up and checks a full unattended round of the built program against live servers. The test
// builds three projects in a temporary program folder: one whose port is closed, one over FTP and
// one over SFTP. It marks all three in the registry, records the SSH host key beforehand and
// writes the scheduler settings to the ini file. It then starts the program, waits for it to end
// by itself, and checks the uploaded files, the folder permissions and the lists, protocols and
// journals. readAll returns "<missing>" when the file cannot be opened, so a failed comparison
// shows that instead of an empty text.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type,
// so a folder with mode 040750 gives 0750. A failed stat gives -1, which never matches a mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Counts only regular files in `folder` itself whose names match the wildcard `pattern`.
int countFiles(const QString& folder, const QString& pattern)
{
    return int(QDir(folder).entryList({pattern}, QDir::Files).size());
}

// QMap iterates in key order, so the lines come out sorted by key, each "key=value" ended by CRLF
// and encoded as UTF-8; {"port":"21","url":"h"} gives "port=21\r\nurl=h\r\n".
QByteArray settingsText(const QMap<QString, QString>& values)
{
    QByteArray out;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out += (it.key() + QLatin1Char('=') + it.value() + QStringLiteral("\r\n")).toUtf8();
    return out;
}

} // namespace

TEST(PlanerProgram, RunOnceAndEndUploadsBothSitesAndEnds)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const SshServerInfo ssh = LoopbackSshd();
    if (!ssh.valid())
        GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";

    TempProgramFolder pf;
    // The Reset destructor clears the program folder again when the test leaves its scope,
    // including when an ASSERT returns early.
    SetProgramFolder(pf.prog() + QLatin1Char('/'));
    struct Reset {
        ~Reset() { SetProgramFolder(QString()); }
    } reset;
    const QString home = QFileInfo(ftp.home).canonicalFilePath();
    // The process id in the server folder names keeps test processes that run at the same time
    // apart on the shared server home.
    const QString tag = QStringLiteral("fx_planer_%1_").arg(QCoreApplication::applicationPid());
    struct Site {
        QString name;
        QString serverFolder;
    };
    // The first site is the one whose server is down; later loops take sites.mid(1) to skip it.
    const QList<Site> sites{{QStringLiteral("abwesend"), home + QLatin1Char('/') + tag + QStringLiteral("down")},
                            {QStringLiteral("ftpweb"), home + QLatin1Char('/') + tag + QStringLiteral("ftp")},
                            {QStringLiteral("sftpweb"), home + QLatin1Char('/') + tag + QStringLiteral("sftp")}};
    // Cleanup holds its own copy of the list and removes every server folder when the test ends,
    // whatever its outcome.
    struct Cleanup {
        QList<Site> sites;
        ~Cleanup()
        {
            for (const Site& s : sites)
                QDir(s.serverFolder).removeRecursively();
        }
    } cleanup{sites};
    const QMap<QString, QByteArray> files{{QStringLiteral("index.html"), "<html>Start</html>\r\n"},
                                          {QStringLiteral("css/site.css"), "body { color: red }\n"},
                                          {QStringLiteral("bilder/logo.png"), QByteArray(50000, '\x89')}};

    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    Registry reg(pf.registryFile());
    for (const Site& site : sites) {
        // Removing first keeps leftovers of an earlier run out of the checks.
        QDir(site.serverFolder).removeRecursively();
        QDir().mkpath(site.serverFolder);
        // The folder is handed to the FTP account so the server can write into it; the exit code
        // of chown is not checked.
        QProcess::execute(QStringLiteral("chown"), {ftp.user, site.serverFolder});
        const QString root = pf.root() + QStringLiteral("/sites/") + site.name;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QDir().mkpath(QFileInfo(root + QLatin1Char('/') + it.key()).absolutePath());
            QFile f(root + QLatin1Char('/') + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        QMap<QString, QString> values{{QStringLiteral("root"), root},
                                      {QStringLiteral("url"), ftp.host},
                                      {QStringLiteral("user"), ftp.user},
                                      {QStringLiteral("pw"), Stored(ftp.password)},
                                      {QStringLiteral("dir"), QFileInfo(site.serverFolder).fileName()},
                                      {QStringLiteral("timeout"), QStringLiteral("5")},
                                      {QStringLiteral("FAttr"), QStringLiteral("750")}};
        if (site.name == QStringLiteral("sftpweb")) {
            values.insert(QStringLiteral("usever"), QStringLiteral("3"));
            values.insert(QStringLiteral("port"), QString::number(ssh.port));
        } else {
            values.insert(QStringLiteral("usever"), QStringLiteral("1"));
            // Only "abwesend" gets ClosedPort(), so its connection fails while the others reach
            // the live server.
            values.insert(QStringLiteral("port"), site.name == QStringLiteral("abwesend") ? ClosedPort() : ftp.port);
        }
        ASSERT_TRUE(store.write(site.name, settingsText(values)));
        // The value "true" under kProjectListKey marks the project for the round.
        reg.writeString(kProjectListKey, site.name, QStringLiteral("true"));
    }
    // The SSH host key is known from an earlier attended connect: an
    // unattended run refuses unknown keys.
    {
        Engine known({{QStringLiteral("usever"), QStringLiteral("3")},
                      {QStringLiteral("url"), ssh.host},
                      {QStringLiteral("port"), QString::number(ssh.port)},
                      {QStringLiteral("user"), ssh.user},
                      {QStringLiteral("pw"), Stored(ssh.password)},
                      {QStringLiteral("timeout"), QStringLiteral("10")}});
        // The known host key is stored in the configuration folder that the program folder set
        // above also gives the started program.
        known.connection.KnownHostsFolder = StripTrailingSlash(GetConfigFolder());
        // Answers the question about the unknown host key with Yes, the way a user would.
        ScriptedAnswers yes({mres::Yes}, mres::Yes);
        known.connection.ActionConnectToServerExecute();
        ASSERT_TRUE(known.connection.SessionReady()) << known.Text().toStdString();
        known.connection.ClientAbortAsync();
    }
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
    // The started program is a separate process and can only see these settings once updateFile
    // has written them to disk.
    ASSERT_TRUE(ini.updateFile());

    QProcess p;
    pf.start(p);
    // Standard error is read before any kill so the failure message shows what the program printed
    // within its 90 seconds.
    const bool ended = p.waitForFinished(90000);
    const QByteArray errors = p.readAllStandardError();
    if (!ended)
        p.kill();
    ASSERT_TRUE(ended) << errors.constData();
    // The project whose server is down had errors: the exit code says so.
    EXPECT_EQ(p.exitCode(), kExitRunHadErrors) << errors.constData();

    for (const Site& site : sites.mid(1)) {
        SCOPED_TRACE(site.name.toStdString());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_EQ(readAll(site.serverFolder + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
        // The sub-folders the run made have the project's folder permission,
        // over SFTP as over FTP.
        for (const char* sub : {"css", "bilder"})
            EXPECT_EQ(modeOf(site.serverFolder + QLatin1Char('/') + QLatin1String(sub)), 0750) << sub;
        // GetConfigFolder ends with a separator, so file names are appended directly. Exactly one
        // protocol and one journal are expected because the program ran one round.
        const QString folder = GetConfigFolder(site.name);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("dateien.zip")));
        EXPECT_EQ(countFiles(folder, QStringLiteral("*.ftplog")), 1);
        EXPECT_EQ(countFiles(folder, QStringLiteral("*.ftpsnd")), 1);
    }
    // Nothing reached the server that was down.
    EXPECT_TRUE(QDir(sites[0].serverFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
