// Local file names with control characters in the built program's "run
// once and end" against vsftpd: the file goes to the server under its real
// name, while the protocol file, the transfer journal and the error file
// show the name escaped ("\x1b", "\x07"), never the raw bytes that a
// terminal or an editor would act on.
#include "LogReplies.h"
#include "ScheduledProject.h"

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

} // namespace

TEST(PlanerLocalNames, ControlCharactersInLocalNamesAreShownEscaped)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const ServerHomeFolder serverFolder(ftp, QStringLiteral("fx_names"));

    struct Case {
        QString name;    // the local file's real name
        QString escaped; // how the texts show it
        bool sent;       // false: a folder of that name on the server refuses the upload
    } const cases[] = {
        {QStringLiteral("esc\x1b[2Jname.htm"), QStringLiteral("esc\\x1b[2Jname.htm"), true},
        {QStringLiteral("bel\aname.htm"), QStringLiteral("bel\\x07name.htm"), false},
    };

    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    addProject(pf, QStringLiteral("web"), ftp.port,
               {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + serverFolder.path,
                QStringLiteral("timeout=10")});
    const QString site = pf.root() + QStringLiteral("/sites/web/");
    for (const Case& c : cases) {
        QFile f(site + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.escaped.toStdString();
        f.write(c.name.toUtf8());
        if (!c.sent)
            ASSERT_TRUE(QDir().mkpath(serverFolder.path + QLatin1Char('/') + c.name));
    }
    armScheduler(pf);

    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), kExitRunHadErrors) << errors.constData();

    const QString log = protocolText(QStringLiteral("web"));
    const QString journal = journalText(QStringLiteral("web"));
    const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
    ASSERT_FALSE(log.isEmpty()) << errors.constData();
    EXPECT_EQ(rawControl(log), 0) << VisibleText(log);
    EXPECT_EQ(rawControl(journal), 0) << VisibleText(journal);
    EXPECT_EQ(rawControl(errorFile), 0) << VisibleText(errorFile);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped.toStdString());
        const QString shown = QRegularExpression::escape(c.escaped);
        // The command went out with the name, and the protocol shows it escaped.
        EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("[Ss]ende +STOR [^\r\n]*") + shown + QStringLiteral("\r\n"))))
            << VisibleText(log);
        if (c.sent) {
            QFile onServer(serverFolder.path + QLatin1Char('/') + c.name);
            ASSERT_TRUE(onServer.open(QIODevice::ReadOnly)) << VisibleText(log);
            EXPECT_EQ(onServer.readAll(), c.name.toUtf8());
            // The journal's line keeps its fields; only the name is escaped.
            EXPECT_TRUE(journal.contains(QRegularExpression(
                QStringLiteral("(^|\n)\\d\\d\\.\\d\\d\\.\\d{4}-\\d\\d:\\d\\d:\\d\\d Fennoxer \\[(Ascii|Binary)\\] +[^\r\n]*")
                + shown + QStringLiteral("\r\n"))))
                << VisibleText(journal);
        } else {
            const QRegularExpression failed(QStringLiteral("Die Datei [^\r\n]*/") + shown
                                            + QStringLiteral(" wurde nicht gesendet: "));
            EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("! Fehler +") + failed.pattern())))
                << VisibleText(log);
            EXPECT_TRUE(errorFile.contains(failed)) << VisibleText(errorFile);
            EXPECT_FALSE(journal.contains(c.escaped)) << VisibleText(journal);
        }
    }
}
