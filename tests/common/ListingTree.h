#pragma once
// A server folder tree whose names a server may read as patterns or options
// when they stand after LIST (blanks, umlauts, "&", "[", "]", "*", "?", a
// leading "-"), with an empty folder and a folder the server's user cannot
// enter, and the three loopback FTP servers it is listed on: vsftpd (the
// instance that offers UTF8), pure-ftpd (on ::1) and proftpd. Beside it a
// small tree with links to folders and to a file and a folder the server's
// user may enter but not read.
#include "TestServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <map>
#include <ostream>

struct ListingServer {
    const char* name;
    const char* envFile; // the server script's env file
    const char* hostKey;
    const char* portKey;
    const char* usever = "1"; // the project's protocol: "1" FTP, "3" SFTP
};

inline void PrintTo(const ListingServer& s, std::ostream* os)
{
    *os << s.name;
}

inline const ListingServer kListingServers[] = {
    {"vsftpd", "vsftpd", "FTP_HOST", "FTP_UTF8_PORT"},
    {"pureftpd", "pureftpd", "PUREFTPD_HOST", "PUREFTPD_PORT"},
    {"proftpd", "proftpd", "PROFTPD_HOST", "PROFTPD_PORT"},
};

// "url", "port" and the protocol for a project on `server`; empty when its
// script did not run.
inline QStringList ListingServerSettings(const ListingServer& server)
{
    const auto env = ReadServerEnv(QString::fromLatin1(server.envFile));
    const QString host = env.value(QString::fromLatin1(server.hostKey));
    const QString port = env.value(QString::fromLatin1(server.portKey));
    if (host.isEmpty() || port.isEmpty())
        return {};
    return {QStringLiteral("url=") + host, QStringLiteral("port=") + port,
            QStringLiteral("usever=") + QLatin1String(server.usever)};
}

// The folder the server's user cannot enter, and the empty one.
inline const QString kClosedFolder = QStringLiteral("zu");
inline const QString kEmptyFolder = QStringLiteral("leer");

// The files of the tree (path below its top → content); the closed folder's
// file is not among them.
inline std::map<QString, QByteArray> ListingTreeFiles()
{
    std::map<QString, QByteArray> files;
    const QStringList paths{QStringLiteral("index.htm"),
                            QStringLiteral("über uns/team.htm"),
                            QStringLiteral("über uns/a b.htm"),
                            QStringLiteral("Größe & Maß/tabelle.htm"),
                            QStringLiteral("a[1]/[x].htm"),
                            QStringLiteral("a[1]/b]2[/tief.htm"),
                            QStringLiteral("docs/ältere Seiten/alt.htm"),
                            QStringLiteral("docs/ältere Seiten/-l.htm"),
                            QStringLiteral("-R/-a.htm"),
                            QStringLiteral("stern * frage ?/x*y?.htm")};
    int seed = 0;
    for (const QString& path : paths)
        files[path] = (path + QLatin1Char('\n')).toUtf8().repeated(++seed * 37);
    return files;
}

// The folders of the tree below its top, parents first, the closed and the
// empty one included.
inline QStringList ListingTreeFolders()
{
    return {QStringLiteral("über uns"),   QStringLiteral("Größe & Maß"),  QStringLiteral("a[1]"),
            QStringLiteral("a[1]/b]2["),  QStringLiteral("docs"),         QStringLiteral("docs/ältere Seiten"),
            QStringLiteral("-R"),         QStringLiteral("stern * frage ?"), kEmptyFolder,
            kClosedFolder};
}

// Writes the tree below `top`, gives it to the test user `user` and closes
// the closed folder to everyone but root (the tests run as root, the
// servers' sessions as the user).
inline bool WriteListingTree(const QString& top, const QString& user)
{
    for (const QString& folder : ListingTreeFolders())
        if (!QDir().mkpath(top + QLatin1Char('/') + folder))
            return false;
    auto files = ListingTreeFiles();
    files[kClosedFolder + QStringLiteral("/geheim.htm")] = "geheim\n";
    for (const auto& [path, bytes] : files) {
        QFile f(top + QLatin1Char('/') + path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return false;
    }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, top});
    return QFile::setPermissions(top + QLatin1Char('/') + kClosedFolder, QFileDevice::Permissions());
}

// A small tree with links and a folder the server's user may enter but not
// read (mode 0311):
//   index.htm, ordner/seite.htm        plain files
//   ordner-verweis -> ordner           a link to a folder
//   ordner/selbst -> ../ordner         a link to the folder it stands in (a loop)
//   seite-verweis.htm -> ordner/seite.htm   a link to a file
//   gesperrt/innen.htm                 below the folder that cannot be read
inline const QString kUnreadableFolder = QStringLiteral("gesperrt");
inline const QStringList kFolderLinks{QStringLiteral("ordner-verweis"), QStringLiteral("ordner/selbst")};
inline const QString kFileLink = QStringLiteral("seite-verweis.htm");
inline const QString kFileLinkTarget = QStringLiteral("ordner/seite.htm");

// The files of the link tree that a download brings (path → content): the
// plain files and the link to a file, fetched as the file it leads to.
inline std::map<QString, QByteArray> LinkTreeDownload()
{
    std::map<QString, QByteArray> files{{QStringLiteral("index.htm"), "<html>Start</html>\n"},
                                        {kFileLinkTarget, "<html>Seite im Ordner</html>\n"}};
    files[kFileLink] = files[kFileLinkTarget];
    return files;
}

// Writes the link tree below `top`, gives it to the test user `user` and
// takes the read right of the unreadable folder from everyone (its owner,
// the user the servers' sessions run as, included).
inline bool WriteLinkTree(const QString& top, const QString& user)
{
    std::map<QString, QByteArray> files{{QStringLiteral("index.htm"), "<html>Start</html>\n"},
                                        {kFileLinkTarget, "<html>Seite im Ordner</html>\n"},
                                        {kUnreadableFolder + QStringLiteral("/innen.htm"), "geheim\n"}};
    for (const auto& [path, bytes] : files) {
        const QString full = top + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return false;
    }
    // Relative targets: a link reads the same wherever the tree lies.
    if (!QFile::link(QStringLiteral("ordner"), top + QStringLiteral("/ordner-verweis"))
        || !QFile::link(QStringLiteral("../ordner"), top + QStringLiteral("/ordner/selbst"))
        || !QFile::link(kFileLinkTarget, top + QLatin1Char('/') + kFileLink))
        return false;
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, top});
    return QFile::setPermissions(top + QLatin1Char('/') + kUnreadableFolder,
                                 QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                     | QFileDevice::ExeOther);
}
