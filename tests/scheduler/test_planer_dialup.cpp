// The built program, "run once and end", on a project that dials up first:
// the stand-in pppd (set in [Modem] of the settings file) dials, the state
// lines reach the protocol, the site goes to the loopback vsftpd and the
// line is hung up at the end ("adis"); the password never reaches pppd's
// argument list or the protocol.
#include "FakePppd.h"
#include "ScheduledProject.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Returns "<missing>" for a file that cannot be opened, so a failed comparison shows that marker
// instead of an empty value.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Skipped, not failed, when the loopback vsftpd is absent.
TEST(PlanerProgram, ADialUpProjectDialsUploadsAndHangsUp)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";

    TempProgramFolder pf;
    // The folder is given with a trailing slash; the Reset guard clears it on every way out of the
    // test, including a failed ASSERT that returns early.
    SetProgramFolder(pf.prog() + QLatin1Char('/'));
    struct Reset {
        ~Reset() { SetProgramFolder(QString()); }
    } reset;
    FakePppd fake;
    // The peer name "provider" is the one the project's dun value names below.
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    // The password holds a non-ASCII letter, so the byte comparison with the fake's record also
    // checks UTF-8 encoding.
    const QString modemPassword = QStringLiteral("Wählpasswort-913");

    // The server folder's last name is what the project's dir value points at.
    const ServerHomeFolder server(ftp, QStringLiteral("fx_dialup"));
    const QString& serverFolder = server.path;

    const QString root = pf.root() + QStringLiteral("/sites/modemweb");
    QDir().mkpath(root);
    {
        QFile f(root + QStringLiteral("/index.html"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html>per Modem</html>\n");
    }
    // Both passwords go through Stored rather than in clear; usedun and dun make the project dial
    // peer provider first, and adis hangs the line up at the end.
    const QMap<QString, QString> values{{QStringLiteral("root"), root},
                                        {QStringLiteral("url"), ftp.host},
                                        {QStringLiteral("port"), ftp.port},
                                        {QStringLiteral("usever"), QStringLiteral("1")},
                                        {QStringLiteral("user"), ftp.user},
                                        {QStringLiteral("pw"), Stored(ftp.password)},
                                        {QStringLiteral("dir"), QFileInfo(serverFolder).fileName()},
                                        {QStringLiteral("timeout"), QStringLiteral("5")},
                                        {QStringLiteral("usedun"), QStringLiteral("true")},
                                        {QStringLiteral("dun"), QStringLiteral("provider")},
                                        {QStringLiteral("connUser"), QStringLiteral("kunde")},
                                        {QStringLiteral("connPW"), Stored(modemPassword)},
                                        {QStringLiteral("dpause"), QStringLiteral("1")},
                                        {QStringLiteral("adis"), QStringLiteral("true")}};
    // One key=value line per entry, CRLF-terminated, encoded as UTF-8; QMap hands them over in key
    // order.
    QByteArray settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings += (it.key() + QLatin1Char('=') + it.value() + QStringLiteral("\r\n")).toUtf8();
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    ASSERT_TRUE(store.write(QStringLiteral("modemweb"), settings));
    Registry reg(pf.registryFile());
    // Marking the project true in the list is what makes the scheduled run pick it up.
    reg.writeString(kProjectListKey, QStringLiteral("modemweb"), QStringLiteral("true"));

    // The program reads this file at start, so updateFile must succeed before the process is
    // launched.
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
    ini.writeString(QStringLiteral("Modem"), QStringLiteral("pppd"), FakePppd::program());
    ini.writeString(QStringLiteral("Modem"), QStringLiteral("Peers"), fake.peers());
    ini.writeInteger(QStringLiteral("Modem"), QStringLiteral("Timeout"), 20);
    ASSERT_TRUE(ini.updateFile());

    QProcess p;
    pf.start(p);
    // Standard error is read before a possible kill, so a hung run still reports what it wrote.
    const bool ended = p.waitForFinished(90000);
    const QByteArray errors = p.readAllStandardError();
    if (!ended)
        p.kill();
    ASSERT_TRUE(ended) << errors.constData();
    EXPECT_EQ(p.exitCode(), 0) << errors.constData();

    EXPECT_EQ(readFile(serverFolder + QStringLiteral("/index.html")), QByteArray("<html>per Modem</html>\n"));
    ASSERT_TRUE(fake.started());
    // The password reaches the fake only through its own record, never through the command line
    // checked next.
    EXPECT_EQ(fake.read(QStringLiteral("password")), modemPassword.toUtf8());
    EXPECT_FALSE(fake.read(QStringLiteral("cmdline")).contains(modemPassword.toUtf8()));
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));

    const QString folder = GetConfigFolder(QStringLiteral("modemweb"));
    const QStringList logs = QDir(folder).entryList({QStringLiteral("*.ftplog")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << folder.toStdString();
    const QString protocol = QString::fromUtf8(readFile(folder + logs.first()));
    // indexOf gives -1 for a missing line; requiring dialled >= 0, sent > dialled and hungUp >
    // sent proves all three lines exist in the order dial, send, hang up.
    const qsizetype dialled = protocol.indexOf(QStringLiteral("DFÜ : Verbunden"));
    const qsizetype sent = protocol.indexOf(QStringLiteral("index.html"));
    const qsizetype hungUp = protocol.indexOf(QStringLiteral("DFÜ-Status : Verbindung beendet durch ftp-Fennoxer"));
    EXPECT_GE(dialled, 0) << protocol.toStdString();
    EXPECT_GT(sent, dialled) << protocol.toStdString();
    EXPECT_GT(hungUp, sent) << protocol.toStdString();
    EXPECT_FALSE(protocol.contains(modemPassword));
}
