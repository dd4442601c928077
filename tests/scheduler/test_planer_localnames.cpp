// Local file names with control characters in the built program's "run
// once and end" against vsftpd and OpenSSH: the file goes to the server
// under its real name where it can, while the protocol file, the transfer
// journal and the error file show the name escaped ("\x1b", "\x07", "\x0d",
// "\x0a"), never the raw bytes that a terminal or an editor would act on. A
// carriage return or a line feed in a name never starts a line of its own
// nor sends a viewer back to a line's start; an FTP command cannot carry
// one, so such a file is refused there and sent over SFTP.
#include "LogReplies.h"
#include "ScheduledProject.h"
#include "../ssh/SshTestSupport.h"

#include "transfer/PlanerRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Every transfer journal the project's runs wrote, one after the other.
QString journalText(const QString& project)
{
    QString all;
    const QDir folder(GetConfigFolder(project));
    for (const QString& name : folder.entryList({QStringLiteral("*.ftpsnd")}, QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}

// The first character below 32 (other than the line ends CR and LF) or
// DEL in a text; 0 when it holds none.
ushort rawControl(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 32 && u != '\r' && u != '\n') || u == 127)
            return u;
    }
    return 0;
}

// The text around the first CR or LF that is neither part of a line end
// (CR LF) nor an error line's continuation (CR and 13 blanks); empty when
// there is none.
QString strayBreak(const QString& text)
{
    static const QRegularExpression stray(QStringLiteral("\r(?!\n| {13})|(?<!\r)\n"));
    const QRegularExpressionMatch m = stray.match(text);
    return m.hasMatch() ? text.mid(qMax<qsizetype>(0, m.capturedStart() - 60), 120) : QString();
}

enum class Outcome {
    Sent,
    RefusedByServer, // a folder of that name on the server
    NeverSent,       // no FTP command may hold a CR or LF
};

} // namespace

TEST(PlanerLocalNames, ControlCharactersInLocalNamesAreShownEscaped)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const SshServerInfo ssh = LoopbackSshd();
    if (!ssh.valid())
        GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
    const ServerHomeFolder ftpFolder(ftp, QStringLiteral("fx_names"));
    const ServerHomeFolder sftpFolder(ftp, QStringLiteral("fx_names_sftp"));

    struct Case {
        QString project; // "web" over FTP, "sftpweb" over SFTP
        QString name;    // the local file's real name
        QString escaped; // how the texts show it
        Outcome outcome;
    } const cases[] = {
        {QStringLiteral("web"), QStringLiteral("esc\x1b[2Jname.htm"), QStringLiteral("esc\\x1b[2Jname.htm"), Outcome::Sent},
        {QStringLiteral("web"), QStringLiteral("bel\aname.htm"), QStringLiteral("bel\\x07name.htm"), Outcome::RefusedByServer},
        {QStringLiteral("web"), QStringLiteral("cr\rDELE victim.htm"), QStringLiteral("cr\\x0dDELE victim.htm"),
         Outcome::NeverSent},
        {QStringLiteral("web"), QStringLiteral("lf\nDELE victim.htm"), QStringLiteral("lf\\x0aDELE victim.htm"),
         Outcome::NeverSent},
        {QStringLiteral("sftpweb"), QStringLiteral("cr\rDELE victim.htm"), QStringLiteral("cr\\x0dDELE victim.htm"),
         Outcome::Sent},
        {QStringLiteral("sftpweb"), QStringLiteral("lf\nDELE victim.htm"), QStringLiteral("lf\\x0aDELE victim.htm"),
         Outcome::RefusedByServer},
    };
    const auto serverFolder = [&](const Case& c) { return c.project == QLatin1String("web") ? ftpFolder.path : sftpFolder.path; };

    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    knowHostKeys(pf, ssh.port);
    const QStringList account{QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                              QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("timeout=10")};
    addProject(pf, QStringLiteral("web"), ftp.port, account + QStringList{QStringLiteral("dir=") + ftpFolder.path});
    addProject(pf, QStringLiteral("sftpweb"), QString::number(ssh.port),
               account + QStringList{QStringLiteral("dir=") + sftpFolder.path, QStringLiteral("usever=3")});
    for (const Case& c : cases) {
        QFile f(pf.root() + QStringLiteral("/sites/") + c.project + QLatin1Char('/') + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.escaped.toStdString();
        f.write(c.name.toUtf8());
        if (c.outcome == Outcome::RefusedByServer)
            ASSERT_TRUE(QDir().mkpath(serverFolder(c) + QLatin1Char('/') + c.name));
    }
    armScheduler(pf);

    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), kExitRunHadErrors) << errors.constData();

    const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
    EXPECT_EQ(rawControl(errorFile), 0) << VisibleText(errorFile);
    EXPECT_EQ(strayBreak(errorFile), QString()) << VisibleText(errorFile);
    for (const QString& project : {QStringLiteral("web"), QStringLiteral("sftpweb")}) {
        SCOPED_TRACE(project.toStdString());
        const QString log = protocolText(project);
        const QString journal = journalText(project);
        ASSERT_FALSE(log.isEmpty()) << errors.constData();
        EXPECT_EQ(rawControl(log), 0) << VisibleText(log);
        EXPECT_EQ(rawControl(journal), 0) << VisibleText(journal);
        // No break of a name stands in a file, as a line's end or a
        // continuation line either.
        for (const QString& text : {log, journal}) {
            EXPECT_EQ(strayBreak(text), QString()) << VisibleText(text);
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\r\n] *DELE victim")))) << VisibleText(text);
        }
    }
    EXPECT_FALSE(errorFile.contains(QRegularExpression(QStringLiteral("[\r\n] *DELE victim")))) << VisibleText(errorFile);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.project.toStdString() + " " + c.escaped.toStdString());
        const QString log = protocolText(c.project);
        const QString journal = journalText(c.project);
        const QString shown = QRegularExpression::escape(c.escaped);
        const QString command = c.project == QLatin1String("web") ? QStringLiteral("STOR ") : QString();
        // The command went out with the name, and the protocol shows it
        // escaped; a name an FTP command cannot carry never went out.
        const QRegularExpression sendLine(QStringLiteral("[Ss]ende +") + command + QStringLiteral("[^\r\n]*") + shown
                                          + QStringLiteral("\r\n"));
        EXPECT_EQ(log.contains(sendLine), c.outcome != Outcome::NeverSent) << VisibleText(log);
        if (c.outcome == Outcome::Sent) {
            QFile onServer(serverFolder(c) + QLatin1Char('/') + c.name);
            ASSERT_TRUE(onServer.open(QIODevice::ReadOnly)) << VisibleText(log);
            EXPECT_EQ(onServer.readAll(), c.name.toUtf8());
            // The journal's line keeps its fields; only the name is escaped.
            EXPECT_TRUE(journal.contains(QRegularExpression(
                QStringLiteral("(^|\n)\\d\\d\\.\\d\\d\\.\\d{4}-\\d\\d:\\d\\d:\\d\\d Fennoxer (\\[(Ascii|Binary)\\] +)?[^\r\n]*")
                + shown + QStringLiteral("\r\n"))))
                << VisibleText(journal);
        } else {
            const QRegularExpression failed(QStringLiteral("Die Datei [^\r\n]*/") + shown
                                            + QStringLiteral(" wurde nicht gesendet: "));
            EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("! Fehler +") + failed.pattern())))
                << VisibleText(log);
            EXPECT_TRUE(errorFile.contains(failed)) << VisibleText(errorFile);
            EXPECT_FALSE(journal.contains(c.escaped)) << VisibleText(journal);
            EXPECT_FALSE(QFileInfo(serverFolder(c) + QLatin1Char('/') + c.name).isFile());
        }
    }
}
