// The built program's "run once and end" with a changed page that the
// program cannot read when it comes to send it (its read permission taken
// away, the run made by an unprivileged user): the page's one "!" line says
// so in German (none of the FTP client's English about a file it could not
// open), the run ends with exit code 2, and with "delete before sending"
// on, the server's copy stays: no DELE goes out for a file that cannot
// replace it.
#include "HostileFtp.h"
#include "LogReplies.h"
#include "ScheduledProject.h"

#include "transfer/PlanerRun.h"

#include <unistd.h>

#include <gtest/gtest.h>

TEST(PlanerUnsendable, AnUnreadablePageKeepsTheServersCopyAndSaysWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the run is made as the unprivileged user nobody, which needs root";
    HostileFtpServer server(QStringLiteral("plain"));
    ASSERT_FALSE(server.port().isEmpty());
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    addProject(pf, QStringLiteral("web"), server.port(), {QStringLiteral("DeleteBefore=1")});
    const QString name = QStringLiteral("über uns [1].htm");
    writeSite(pf, QStringLiteral("web"), {{name, "<p>ü</p>"}});
    armScheduler(pf);
    QByteArray stderrText;
    ASSERT_EQ(pf.run({}, &stderrText), 0) << stderrText.constData();
    const int linesBefore = int(LogLinesOf(protocolText(QStringLiteral("web"))).size());
    writeSite(pf, QStringLiteral("web"), {{name, "<p>ü, neu</p>"}});
    const QString page = pf.root() + QStringLiteral("/sites/web/") + name;
    ASSERT_TRUE(QFile::setPermissions(page, QFileDevice::Permissions()));
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), pf.root()}), 0);
    EXPECT_EQ(pf.run({}, &stderrText, true), kExitRunHadErrors) << stderrText.constData();
    const QStringList lines = LogLinesOf(protocolText(QStringLiteral("web"))).mid(linesBefore);
    const std::string shown = lines.join(QLatin1Char('\n')).toStdString();
    QStringList errors;
    for (const QString& line : lines)
        if (Protocol::IsErrorLine(line))
            errors << line;
    ASSERT_EQ(errors.size(), 1) << shown;
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("Die Datei ") + page
                                   + QStringLiteral(" wurde nicht gesendet: die lokale Datei lässt sich nicht lesen: "
                                                    "keine Berechtigung")))
        << shown;
    EXPECT_EQ(lines.filter(QStringLiteral("Unable to open")), QStringList()) << shown;
    EXPECT_EQ(lines.filter(QStringLiteral("DELE ")), QStringList()) << shown;
    EXPECT_EQ(lines.filter(QStringLiteral("gibt es nicht mehr")), QStringList()) << shown;
}
