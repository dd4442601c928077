// The built program's "run once and end" deleting on the server the files
// removed locally, against vsftpd, proftpd, pure-ftpd and OpenSSH. A
// deletion the server refuses (its folder made unwritable after the first
// publish, or one the account may enter but not read) is a failure: a "!"
// line naming the file and the server's reply, exit code 2, the file-list
// entry kept for the next run; the run's last line counts it beside the
// page the same run sent, and so does the next run's, which sends nothing.
// A file that is no longer on the server (removed there by hand, or with
// its folder, dot-files and folders that cannot be read included) counts
// as deleted: exit code 0, the entry dropped, also beside a file whose name
// differs from it only in case. A host that keeps a name from its users
// (vsftpd's deny_file with hide_file) refuses access to the file and lists
// its folder without it: that is no proof, and the deletion fails. The
// scripted server gives what these servers do not: a listing that names
// the page decomposed or in another case, one that proves nothing, and
// refusals of access in other words.
#include "HostileFtp.h"
#include "LogReplies.h"
#include "ScheduledProject.h"
#include "../ssh/SshTestSupport.h"

#include "transfer/PlanerRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct DeleteServer {
    const char* name;
    const char* envFile; // empty: the loopback sshd
    const char* portKey;
    const char* hostKey; // nullptr: 127.0.0.1
    const char* refusal; // what the "!" line shows of the server's reply
};

const DeleteServer kServers[] = {
    {"vsftpd", "vsftpd", "FTP_PORT", nullptr, "550 Delete operation failed."},
    {"proftpd", "proftpd", "PROFTPD_PORT", nullptr, "550 sub/old.htm: Permission denied"},
    {"pureftpd", "pureftpd", "PUREFTPD_PORT", "PUREFTPD_HOST", "550 "},
    {"sftp", "", "", nullptr, "SFTP-Fehler #3: "},
};

void PrintTo(const DeleteServer& s, std::ostream* out)
{
    *out << s.name;
}

// The captions of the project's saved file list.
QStringList savedCaptions(const QString& project)
{
    ProjectArchives archives;
    if (!archives.ReadFileListArchive(project))
        return {};
    QStringList captions;
    for (const FileListEntry& e : ReadFileListStream(archives.ZipBufferData()).entries)
        captions << e.Caption;
    return captions;
}

// The protocol's last line that holds text.
QString lastLine(const QString& log)
{
    QStringList lines = LogLinesOf(log);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines.isEmpty() ? QString() : lines.last();
}

// The protocol's "!" lines.
QStringList errorLines(const QString& log)
{
    QStringList found;
    for (const QString& line : LogLinesOf(log))
        if (Protocol::IsErrorLine(line))
            found << line;
    return found;
}

// A file made on the server by hand (by root, readable for all).
void writeServerFile(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("<p>von Hand</p>");
}

// The server's user may no longer change `folder`.
void makeUnwritable(const QString& folder)
{
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                  | QFile::ReadOther | QFile::ExeOther));
}

// Gives `folder` to root with mode 0711: the server's user may enter it but
// neither read nor write it, a usual layout for web folders.
void closeFolder(const QString& folder)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("root:root"), folder}), 0);
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ExeGroup | QFile::ExeOther));
}

class PlanerDeletes : public ::testing::TestWithParam<DeleteServer> {
protected:
    void SetUp() override
    {
        if (!ReadServers(ftp))
            GTEST_SKIP() << "the loopback kit is not running (fixture ftp_servers)";
        const DeleteServer s = GetParam();
        if (*s.envFile == '\0') {
            const SshServerInfo ssh = LoopbackSshd();
            if (!ssh.valid())
                GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
            sshPort = ssh.port;
            account = {QStringLiteral("url=") + ssh.host, QStringLiteral("port=") + QString::number(ssh.port),
                       QStringLiteral("usever=3")};
        } else {
            const auto env = ReadServerEnv(QString::fromLatin1(s.envFile));
            const QString port = env.value(QString::fromLatin1(s.portKey));
            if (port.isEmpty())
                GTEST_SKIP() << s.name << " not started";
            const QString host = s.hostKey ? env.value(QString::fromLatin1(s.hostKey)) : QStringLiteral("127.0.0.1");
            account = {QStringLiteral("url=") + host, QStringLiteral("port=") + port};
        }
        account << QStringLiteral("user=") + ftp.user << QStringLiteral("pw=") + Stored(ftp.password)
                << QStringLiteral("timeout=10") << QStringLiteral("AutodelLost=1");
    }

    // Publishes the site to `server` in a first run, then removes `removed`
    // from the site and runs again; the second run's exit code.
    // `betweenRuns` changes the server's folder before the second run.
    int publishThenDelete(const TempProgramFolder& pf, const ServerHomeFolder& server, const QStringList& settings,
                          const QMap<QString, QByteArray>& site, const QStringList& removed,
                          const std::function<void()>& betweenRuns)
    {
        if (sshPort > 0)
            knowHostKeys(pf, sshPort);
        addProject(pf, QStringLiteral("web"), {}, account + settings + QStringList{QStringLiteral("dir=") + server.path});
        writeSite(pf, QStringLiteral("web"), site);
        armScheduler(pf);
        QByteArray errors;
        EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData() << protocolText(QStringLiteral("web")).toStdString();
        for (const QString& file : site.keys())
            EXPECT_TRUE(QFileInfo(server.path + QLatin1Char('/') + file).isFile()) << file.toStdString();
        for (const QString& file : removed)
            EXPECT_TRUE(QFile::remove(pf.root() + QStringLiteral("/sites/web/") + file));
        betweenRuns();
        return pf.run({}, &errors);
    }

    Servers ftp;
    int sshPort = 0;
    QStringList account;
};

} // namespace

TEST_P(PlanerDeletes, ARefusedDeletionFailsTheRunAndKeepsTheEntry)
{
    // The deleted files' folder, after the first publish: no longer
    // writable for the server's user, or given to root with mode 0711
    // (enter, neither read nor write), where a listing names nothing (or
    // fails) and only the files' own query shows them there; a dot-file too.
    // Beside the file, one whose name differs from it only in case, made
    // on the server by hand: the file's own query answers for the file.
    const struct Layout {
        const char* tag;
        QStringList files;
        void (*close)(const QString& folder);
        QString beside;
    } layouts[] = {
        {"", {QStringLiteral("sub/old.htm")}, makeUnwritable, QStringLiteral("sub/Old.htm")},
        {"dicht_", {QStringLiteral("sub/old.htm"), QStringLiteral("sub/.htaccess")}, closeFolder, {}},
    };
    const DeleteServer s = GetParam();
    const QString failed = QStringLiteral(" konnte auf dem Server nicht gelöscht werden");
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.tag);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        const ServerHomeFolder server(ftp, QStringLiteral("fx_dele_") + QLatin1String(l.tag) + QLatin1String(s.name));
        const QString sub = server.path + QStringLiteral("/sub");
        QMap<QString, QByteArray> site{{QStringLiteral("index.html"), "<html>Start</html>"}};
        for (const QString& file : l.files)
            site.insert(file, "<p>alt</p>");
        const int code = publishThenDelete(pf, server, {}, site, l.files, [&] {
            if (!l.beside.isEmpty())
                writeServerFile(server.path + QLatin1Char('/') + l.beside);
            l.close(sub);
            // The same run sends a changed page.
            writeSite(pf, QStringLiteral("web"), {{QStringLiteral("index.html"), "<html>Neuer Start</html>"}});
        });
        QString log = protocolText(QStringLiteral("web"));
        EXPECT_EQ(code, kExitRunHadErrors) << log.toStdString();
        // One "!" line per file, naming it and the reply to its DELE.
        const QStringList errors = errorLines(log);
        ASSERT_EQ(errors.size(), l.files.size()) << log.toStdString();
        const QString errorText = errors.join(QLatin1Char('\n'));
        EXPECT_TRUE(errorText.contains(QStringLiteral("sub/old.htm") + failed + QStringLiteral(": ")
                                       + QString::fromUtf8(s.refusal)))
            << log.toStdString();
        // Over SFTP the file goes by its full path, as the project names it,
        // and the SFTP client adds no line of its own about the refusal.
        if (sshPort > 0)
            EXPECT_TRUE(errorText.contains(QStringLiteral("Die Datei ") + sub + QStringLiteral("/old.htm") + failed))
                << log.toStdString();
        EXPECT_EQ(LogLinesOf(log).filter(QStringLiteral("SSH meldet Fehler")), QStringList()) << log.toStdString();
        EXPECT_EQ(linesWithCodesNoServerSent(log), QStringList()) << log.toStdString();
        // The run's last line counts the page sent and the deletions refused.
        QFile page(server.path + QStringLiteral("/index.html"));
        EXPECT_TRUE(page.open(QIODevice::ReadOnly) && page.readAll() == "<html>Neuer Start</html>");
        const QString notDeleted = QStringLiteral(", %1 nicht gelöscht").arg(l.files.size());
        EXPECT_TRUE(lastLine(log).endsWith(QStringLiteral("Übertragung beendet: 1 gesendet, 0 fehlgeschlagen") + notDeleted))
            << log.toStdString();
        const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
        const QStringList captions = savedCaptions(QStringLiteral("web"));
        if (!l.beside.isEmpty())
            EXPECT_TRUE(QFileInfo(server.path + QLatin1Char('/') + l.beside).isFile());
        for (const QString& file : l.files) {
            EXPECT_TRUE(QFileInfo(server.path + QLatin1Char('/') + file).isFile()) << file.toStdString();
            EXPECT_TRUE(errorText.contains(file + failed + QStringLiteral(": "))) << log.toStdString();
            EXPECT_TRUE(errorFile.contains(file + failed)) << errorFile.toStdString();
            // The entry stays, so that the next run deletes the file.
            const QString caption = QStringLiteral("..\\") + QString(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
            EXPECT_TRUE(captions.contains(caption)) << captions.join(QLatin1Char(' ')).toStdString();
        }
        // The next run tries again, and fails again.
        QByteArray stderrText;
        EXPECT_EQ(pf.run({}, &stderrText), kExitRunHadErrors) << stderrText.constData();
        log = protocolText(QStringLiteral("web"));
        EXPECT_EQ(errorLines(log).size(), 2 * l.files.size()) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("sub/old.htm") + failed), 2) << log.toStdString();
        EXPECT_TRUE(lastLine(log).endsWith(QStringLiteral("Übertragung beendet: 0 gesendet, 0 fehlgeschlagen") + notDeleted))
            << log.toStdString();
    }
}

TEST_P(PlanerDeletes, AFileNoLongerOnTheServerCountsAsDeleted)
{
    // Removed by hand on the server: one file (with another in its folder
    // whose name differs from it only in case, which the server's listing
    // names: its own query, refused for the exact name, tells that the
    // server looks names up by their case), one whose name holds words of a
    // refusal (proftpd repeats the name in its "No such file" reply), a
    // folder with its file, and a
    // dot-file and a page in a folder the account can enter but not read
    // (no listing names them; their own query says they are gone), with
    // blanks, brackets and umlauts in their names, which pure-ftpd would
    // read as patterns in a LIST argument. Each upload of the first run
    // deletes its file before: that the file is not there yet is no error
    // either.
    const DeleteServer s = GetParam();
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const ServerHomeFolder server(ftp, QStringLiteral("fx_dele_weg_") + QLatin1String(s.name));
    const int code = publishThenDelete(pf, server, {QStringLiteral("DeleteBefore=1")},
                                       {{QStringLiteral("index.html"), "<html>Start</html>"},
                                        {QStringLiteral("sub/gone.htm"), "<p>weg</p>"},
                                        {QStringLiteral("sub/access denied [1].htm"), "<p>weg</p>"},
                                        {QStringLiteral("weg/x.htm"), "<p>x</p>"},
                                        {QStringLiteral("dicht ö [x]/.htaccess"), "Options -Indexes"},
                                        {QStringLiteral("dicht ö [x]/über uns [1].htm"), "<p>alt</p>"}},
                                       {QStringLiteral("sub/gone.htm"), QStringLiteral("sub/access denied [1].htm"),
                                        QStringLiteral("weg/x.htm"),
                                        QStringLiteral("dicht ö [x]/.htaccess"), QStringLiteral("dicht ö [x]/über uns [1].htm")},
                                       [&] {
                                           EXPECT_TRUE(QFile::remove(server.path + QStringLiteral("/sub/gone.htm")));
                                           writeServerFile(server.path + QStringLiteral("/sub/Gone.htm"));
                                           EXPECT_TRUE(QFile::remove(server.path + QStringLiteral("/sub/access denied [1].htm")));
                                           EXPECT_TRUE(QDir(server.path + QStringLiteral("/weg")).removeRecursively());
                                           EXPECT_TRUE(QFile::remove(server.path + QStringLiteral("/dicht ö [x]/.htaccess")));
                                           EXPECT_TRUE(QFile::remove(server.path + QStringLiteral("/dicht ö [x]/über uns [1].htm")));
                                           closeFolder(server.path + QStringLiteral("/dicht ö [x]"));
                                       });
    const QString log = protocolText(QStringLiteral("web"));
    EXPECT_EQ(code, 0) << log.toStdString();
    EXPECT_EQ(errorLines(log), QStringList()) << log.toStdString();
    // Nor a line that looks like one.
    EXPECT_EQ(LogLinesOf(log).filter(QStringLiteral("SSH meldet Fehler")), QStringList()) << log.toStdString();
    const QStringList captions = savedCaptions(QStringLiteral("web"));
    EXPECT_TRUE(captions.contains(QStringLiteral("..\\index.html"))) << captions.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("..\\sub\\gone.htm"))) << captions.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo(server.path + QStringLiteral("/sub/Gone.htm")).isFile());
    EXPECT_FALSE(captions.contains(QStringLiteral("..\\sub\\access denied [1].htm")))
        << captions.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("..\\weg\\x.htm"))) << captions.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("..\\dicht ö [x]\\.htaccess")))
        << captions.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("..\\dicht ö [x]\\über uns [1].htm")))
        << captions.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, PlanerDeletes, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlanerDeletesHostRule, AFileTheHostKeepsFromItsUsersIsNoDeletion)
{
    // Published to vsftpd, then the backup file is removed locally and the
    // next run goes to a vsftpd that keeps "*.bak" from its users
    // (deny_file and hide_file, a usual host rule): it refuses the DELE and
    // the file's own query with "550 Permission denied." and lists the
    // folder without the file, which stays. That proves nothing: the run
    // fails with a "!" line that says the deletion could not be confirmed
    // and how to end the retries, and keeps the entry. The same run to a
    // vsftpd without the rule deletes the file.
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "the loopback kit is not running (fixture ftp_servers)";
    const auto env = ReadServerEnv(QStringLiteral("vsftpd"));
    const struct Case {
        const char* tag;
        const char* portKey; // the second run's server
        int code;
    } cases[] = {
        {"regel", "FTP_HIDING_PORT", kExitRunHadErrors},
        {"ohne", "FTP_PORT", 0},
    };
    const QString line = QStringLiteral("Das Löschen der Datei sub/alt.bak ließ sich nicht bestätigen (550 Permission "
                                        "denied.): der Server verweigert den Zugriff auf die Datei und kann sie in "
                                        "seinen Listen verbergen. „Einträge aus Dateiliste entfernen“ beendet die "
                                        "Versuche.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const QString port = env.value(QString::fromLatin1(c.portKey));
        ASSERT_FALSE(port.isEmpty()) << c.portKey;
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        const ServerHomeFolder server(ftp, QStringLiteral("fx_dele_bak_") + QLatin1String(c.tag));
        const QStringList settings{QStringLiteral("user=") + ftp.user, QStringLiteral("pw=") + Stored(ftp.password),
                                   QStringLiteral("timeout=10"), QStringLiteral("AutodelLost=1"),
                                   QStringLiteral("dir=") + server.path};
        addProject(pf, QStringLiteral("web"), ftp.port, settings);
        writeSite(pf, QStringLiteral("web"),
                  {{QStringLiteral("sub/alt.bak"), "<p>alt</p>"}, {QStringLiteral("sub/neu.htm"), "<p>neu</p>"}});
        armScheduler(pf);
        QByteArray errors;
        ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData() << protocolText(QStringLiteral("web")).toStdString();
        ASSERT_TRUE(QFileInfo(server.path + QStringLiteral("/sub/alt.bak")).isFile());
        ASSERT_TRUE(QFile::remove(pf.root() + QStringLiteral("/sites/web/sub/alt.bak")));
        // The second run goes to the row's server, the file list kept.
        addProject(pf, QStringLiteral("web"), port, settings);
        EXPECT_EQ(pf.run({}, &errors), c.code) << errors.constData();
        const QString log = protocolText(QStringLiteral("web"));
        const QStringList captions = savedCaptions(QStringLiteral("web"));
        if (c.code == 0) {
            EXPECT_EQ(errorLines(log), QStringList()) << log.toStdString();
            EXPECT_FALSE(QFileInfo::exists(server.path + QStringLiteral("/sub/alt.bak")));
            EXPECT_FALSE(captions.contains(QStringLiteral("..\\sub\\alt.bak"))) << captions.join(QLatin1Char(' ')).toStdString();
        } else {
            const QStringList found = errorLines(log);
            ASSERT_EQ(found.size(), 1) << log.toStdString();
            EXPECT_TRUE(found[0].contains(line)) << found[0].toStdString();
            EXPECT_TRUE(QFileInfo(server.path + QStringLiteral("/sub/alt.bak")).isFile());
            EXPECT_TRUE(captions.contains(QStringLiteral("..\\sub\\alt.bak"))) << captions.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(lastLine(log).endsWith(QStringLiteral(", 1 nicht gelöscht"))) << log.toStdString();
        }
        EXPECT_TRUE(QFileInfo(server.path + QStringLiteral("/sub/neu.htm")).isFile());
    }
}

TEST(PlanerDeletesScripted, ARefusedDeletionThatNoListingProvesFails)
{
    // The DELE is refused. A listing that names the page decomposed ("U" +
    // U+0308) while the file list holds it composed proves it there; an
    // empty listing with no query answered for the file decides nothing,
    // and the line says so, never that the file was not deleted. A reply
    // that refuses access, to the DELE or to the file's own query, proves
    // nothing, nor does a listing without the page after it (a host may
    // hide what it refuses). A name in another case that a server which
    // answers no query lists still keeps the deletion open, and the line
    // tells how to end it.
    const QString wayOut = QStringLiteral(". „Einträge aus Dateiliste entfernen“ beendet die Versuche.");
    const struct Case {
        const char* mode;
        QString line;
    } cases[] = {
        {"refused-dele:nfd:absent", QStringLiteral("sub/Über.htm konnte auf dem Server nicht gelöscht werden: 550 Permission denied.")},
        {"refused-dele:empty:none",
         QStringLiteral("sub/Über.htm ließ sich nicht bestätigen (550 Permission denied.): der Ordner /sub lässt sich "
                        "nicht lesen, und der Server beantwortet keine Abfrage der Datei")
             + wayOut},
        {"refused-dele:other:denied:failed",
         QStringLiteral("sub/Über.htm ließ sich nicht bestätigen (550 Delete operation failed.): der Server verweigert "
                        "den Zugriff auf die Datei (550 Zugriff verweigert.) und kann sie in seinen Listen verbergen")
             + wayOut},
        {"refused-dele:other:none:not-allowed",
         QStringLiteral("sub/Über.htm ließ sich nicht bestätigen (550 Not allowed.): der Server verweigert den Zugriff "
                        "auf die Datei und kann sie in seinen Listen verbergen, und der Server beantwortet keine "
                        "Abfrage der Datei")
             + wayOut},
        {"refused-dele:case:none:failed",
         QStringLiteral("sub/Über.htm ließ sich nicht bestätigen (550 Delete operation failed.): die Liste des Ordners "
                        "/sub nennt nur „über.htm“ in anderer Schreibung, und der Server beantwortet keine Abfrage der "
                        "Datei")
             + wayOut},
    };
    const QString page = QStringLiteral("sub/\u00dcber.htm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        HostileFtpServer server(QString::fromLatin1(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        addProject(pf, QStringLiteral("web"), server.port(), {QStringLiteral("AutodelLost=1")});
        writeSite(pf, QStringLiteral("web"), {{QStringLiteral("index.html"), "<html>Start</html>"}, {page, "<p>alt</p>"}});
        armScheduler(pf);
        QByteArray stderrText;
        ASSERT_EQ(pf.run({}, &stderrText), 0) << stderrText.constData()
                                               << protocolText(QStringLiteral("web")).toStdString();
        ASSERT_TRUE(QFile::remove(pf.root() + QStringLiteral("/sites/web/") + page));
        EXPECT_EQ(pf.run({}, &stderrText), kExitRunHadErrors) << stderrText.constData();
        const QString log = protocolText(QStringLiteral("web"));
        const QStringList errors = errorLines(log);
        ASSERT_EQ(errors.size(), 1) << log.toStdString();
        EXPECT_TRUE(errors[0].contains(c.line)) << errors[0].toStdString();
        EXPECT_TRUE(savedCaptions(QStringLiteral("web")).contains(QStringLiteral("..\\sub\\\u00dcber.htm")))
            << savedCaptions(QStringLiteral("web")).join(QLatin1Char(' ')).toStdString();
    }
}

TEST(PlanerDeletesScripted, ASessionLostAtADeletionIsOneLineForTheFile)
{
    // The server ends the session at the first DELE: with "421" and the
    // close, or with "550" and the close before the deletion could be
    // checked (the client may have sent the file's query by then). The file
    // whose DELE it was gets one line that names the lost connection, the
    // run's last "!" line names what it did not reach (the other deletion,
    // the changed page), and nothing else: no line of the FTP client's own,
    // no folder the run never meant to make.
    const QString loss = QStringLiteral("der Server hat die Verbindung nach dem Befehl (DELE|MDTM) sub/old\\.htm getrennt");
    const struct Case {
        const char* mode;
        QString line; // the file's line
    } cases[] = {
        {"lost-dele:421", QStringLiteral("Die Datei sub/old\\.htm konnte auf dem Server nicht gelöscht werden: 421 "
                                         "Timeout - closing control connection\\. \\(")
                              + loss + QStringLiteral("\\)$")},
        {"lost-dele:550", QStringLiteral("Das Löschen der Datei sub/old\\.htm ließ sich nicht bestätigen \\(550 "
                                         "Permission denied\\.\\): ")
                              + loss + QLatin1Char('$')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        HostileFtpServer server(QString::fromLatin1(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        addProject(pf, QStringLiteral("web"), server.port(), {QStringLiteral("AutodelLost=1")});
        writeSite(pf, QStringLiteral("web"),
                  {{QStringLiteral("sub/alt.htm"), "<p>alt</p>"}, {QStringLiteral("sub/old.htm"), "<p>old</p>"}});
        armScheduler(pf);
        QByteArray stderrText;
        ASSERT_EQ(pf.run({}, &stderrText), 0) << stderrText.constData()
                                               << protocolText(QStringLiteral("web")).toStdString();
        const int linesBefore = int(LogLinesOf(protocolText(QStringLiteral("web"))).size());
        ASSERT_TRUE(QFile::remove(pf.root() + QStringLiteral("/sites/web/sub/alt.htm")));
        ASSERT_TRUE(QFile::remove(pf.root() + QStringLiteral("/sites/web/sub/old.htm")));
        writeSite(pf, QStringLiteral("web"), {{QStringLiteral("index.html"), "<html>Neuer Start</html>"}});
        EXPECT_EQ(pf.run({}, &stderrText), kExitRunHadErrors) << stderrText.constData();
        const QStringList lines = LogLinesOf(protocolText(QStringLiteral("web"))).mid(linesBefore);
        const std::string shown = lines.join(QLatin1Char('\n')).toStdString();
        const QStringList errors = errorLines(lines.join(QLatin1Char('\n')));
        ASSERT_EQ(errors.size(), 2) << shown;
        EXPECT_TRUE(errors[0].contains(QRegularExpression(c.line))) << shown;
        EXPECT_TRUE(errors[1].contains(QRegularExpression(QStringLiteral("Der Lauf endet vorzeitig, ") + loss
                                                          + QStringLiteral(": 1 Datei nicht gesendet, 1 Datei nicht "
                                                                           "gelöscht$"))))
            << shown;
        EXPECT_EQ(lines.filter(QStringLiteral("//")), QStringList()) << shown;
        EXPECT_EQ(lines.filter(QStringLiteral("component"), Qt::CaseInsensitive), QStringList()) << shown;
        EXPECT_EQ(lines.filter(QStringLiteral("Connection closed")), QStringList()) << shown;
        EXPECT_EQ(lines.filter(QStringLiteral("konnte nicht erstellt werden")), QStringList()) << shown;
        EXPECT_EQ(linesWithCodesNoServerSent(lines.join(QLatin1Char('\n'))), QStringList()) << shown;
        // Both entries stay for the next run.
        const QStringList captions = savedCaptions(QStringLiteral("web"));
        EXPECT_TRUE(captions.contains(QStringLiteral("..\\sub\\alt.htm"))) << captions.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(captions.contains(QStringLiteral("..\\sub\\old.htm"))) << captions.join(QLatin1Char(' ')).toStdString();
    }
}
