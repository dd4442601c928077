// File names over FTP as the user wrote them: a run sends them in UTF-8 to
// every server, with OPTS UTF8 ON where FEAT lists UTF8 (vsftpd with
// utf8_filesystem, proftpd). Listings come back readable, also names an
// older client wrote in Windows-1252, which are deleted by the bytes they
// were listed in. The names are compared as bytes on the server's disk.

#include "UploadRunKit.h"

#include "transfer/FtpDirParser.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace {

// The names in a folder on the server's disk, as bytes.
std::set<QByteArray> RawNames(const QByteArray& folder)
{
    std::set<QByteArray> out;
    DIR* d = opendir(folder.constData());
    if (!d)
        return out;
    while (const dirent* e = readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            out.insert(name);
    }
    closedir(d);
    return out;
}

// A file's content by its path in bytes (no decoding of the name).
QByteArray RawContent(const QByteArray& path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

struct NamesServer {
    const char* name;
    const char* envFile;
    const char* portKey;
    bool utf8; // FEAT lists UTF8
};

const NamesServer kServers[] = {
    {"vsftpd with utf8_filesystem", "vsftpd", "FTP_UTF8_PORT", true},
    {"proftpd", "proftpd", "PROFTPD_PORT", true},
    {"vsftpd without UTF8", "vsftpd", "FTP_PORT", false},
};

// The site: names with umlauts, a blank, the euro sign, and one name
// outside Windows-1252.
const struct {
    const char* path;
    const char* content;
} kSite[] = {
    {"Über uns.html", "<p>Über uns</p>\n"},
    {"ä/ö.txt", "ö\n"},
    {"café €.php", "<?php echo 'café'; ?>\n"},
    {"日本.txt", "日本\n"},
};

void PrintTo(const NamesServer& s, std::ostream* out)
{
    *out << s.name;
}

class Utf8Names : public UploadFixture, public ::testing::WithParamInterface<NamesServer> {};

TEST_P(Utf8Names, NamesArriveInUtf8AndOlderNamesCanBeDeleted)
{
    const NamesServer server = GetParam();
    const auto env = ReadServerEnv(QString::fromLatin1(server.envFile));
    ServerAccess a = AccessFor(Kind::Ftp);
    a.port = env.value(QString::fromLatin1(server.portKey));
    if (!a.valid())
        GTEST_SKIP() << server.name << " not started";
    for (const auto& f : kSite) {
        const QString path = root + QString::fromUtf8(f.path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.content);
    }
    ASSERT_TRUE(open(Kind::Ftp, a));

    checkAndRun();

    // Every server gets the names in UTF-8, the bytes the site's own links
    // use; OPTS UTF8 ON goes only where FEAT lists UTF8.
    const QByteArray disk = QFile::encodeName(serverDir);
    const QByteArray ae("\xc3\xa4");
    const std::set<QByteArray> names{"\xc3\x9c" "ber uns.html", ae, "caf\xc3\xa9 \xe2\x82\xac.php",
                                     "\xe6\x97\xa5\xe6\x9c\xac.txt"};
    EXPECT_EQ(countLines(QStringLiteral("OPTS UTF8 ON")), server.utf8 ? 1 : 0) << text().toStdString();
    EXPECT_EQ(RawNames(disk), names) << text().toStdString();
    const QByteArray oe("\xc3\xb6.txt");
    EXPECT_EQ(RawNames(disk + '/' + ae), std::set<QByteArray>{oe});
    EXPECT_EQ(RawContent(disk + '/' + ae + '/' + oe), QByteArray(kSite[1].content));
    EXPECT_EQ(RawContent(disk + "/caf\xc3\xa9 \xe2\x82\xac.php"), QByteArray(kSite[2].content));
    EXPECT_EQ(RawContent(disk + "/\xe6\x97\xa5\xe6\x9c\xac.txt"), QByteArray(kSite[3].content));
    EXPECT_EQ(protocolObj->ErrorCount(), 0) << text().toStdString();
    for (const FileListEntry& e : list->Entries())
        EXPECT_EQ(e.State, int(FileState::Unchanged)) << e.Caption.toStdString();
    EXPECT_EQ(list->FilesSent, 4);
    EXPECT_EQ(list->FilesToSend, 0);

    // A second run finds nothing to send.
    const int stored = countLines(QStringLiteral("Sende    STOR "));
    EXPECT_EQ(stored, 4) << text().toStdString();
    checkAndRun();
    EXPECT_EQ(countLines(QStringLiteral("Sende    STOR ")), stored) << text().toStdString();
    EXPECT_EQ(list->FilesToSend, 0);

    // A name an older client wrote in Windows-1252 shows as it was meant
    // and is deleted by the bytes it was listed in.
    const QByteArray legacy = disk + "/\xdc" "bersicht alt.html";
    {
        const int fd = ::open(legacy.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "alt\n", 4), 4);
        ::close(fd);
    }
    connection->ActionConnectToServerExecute();
    ASSERT_TRUE(connection->SessionReady()) << text().toStdString();
    QStringList lines;
    ASSERT_TRUE(queue->Operations.ReadServerDir(serverDir, lines)) << text().toStdString();
    QStringList listed;
    for (const QString& line : lines) {
        TftpDirRec rec;
        rec.Line = line;
        ParseFtpDirLine(rec); // true for folders; files are entries too
        if (rec.IsEntry)
            listed << rec.Name;
    }
    const QStringList expected{QStringLiteral("ä"), QStringLiteral("café €.php"), QStringLiteral("Über uns.html"),
                               QStringLiteral("日本.txt"), QStringLiteral("Übersicht alt.html")};
    for (const QString& name : expected)
        EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " in " << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(listed.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();

    connection->MainClient()->HostFileName = serverDir + QStringLiteral("/Übersicht alt.html");
    EXPECT_TRUE(queue->Operations.DeleteOnServer(false)) << text().toStdString();
    EXPECT_FALSE(RawNames(disk).count("\xdc" "bersicht alt.html")) << text().toStdString();
    // The UTF-8 names stay.
    EXPECT_EQ(RawNames(disk), names) << text().toStdString();
    connection->ActionDisConnectExecute();
}

INSTANTIATE_TEST_SUITE_P(Servers, Utf8Names, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<NamesServer>& info) {
                             return std::string(info.param.envFile) + (info.param.utf8 ? "_utf8" : "_plain");
                         });

} // namespace
