// Makes the program folder for one run of the built program against the
// loopback vsftpd (the instance that offers UTF8): the project "Kunde" in
// its archive and in the project list of the registry ($XDG_CONFIG_HOME),
// a local site, and a server folder below the test user's home with a few
// folders and files. Usage: client_view_setup <program folder>
#include "TestServers.h"

#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

// Prepares one run of the built program against the loopback vsftpd: it clears a server folder
// below the test user's home, writes the same site files both there and into a local site folder,
// then adds one file only on each side. The server tree is handed to the test user with chown. The
// project "Kunde" is stored in the archive with its connection settings and encoded password, and
// listed in the registry. The program exits 0 when every write succeeded, 1 when a write failed or
// vsftpd is not running, and 2 without an argument.
bool put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Parent folders are made first; the result is true only when the file opened and every byte
    // of `bytes` was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray page(const char* title)
{
    return QByteArray("<!DOCTYPE html>\n<html><head><title>") + title + "</title></head><body></body></html>\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: client_view_setup <program folder>\n");
        return 2;
    }
    const QString prog = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto users = TestUser();
    if (ftp.isEmpty() || users.isEmpty()) {
        std::fprintf(stderr, "the loopback vsftpd is not running (scripts/testservers/vsftpd.sh start)\n");
        return 1;
    }
    // The folder is passed with a trailing slash.
    SetProgramFolder(prog + QLatin1Char('/'));
    const QString user = users.value(QStringLiteral("FENNOXER_TEST_USER"));
    // canonicalFilePath resolves links and yields an empty string if the home folder does not
    // exist.
    const QString home = QFileInfo(users.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath();
    const QString server = home + QStringLiteral("/www.kunde.example");
    const QString site = prog + QStringLiteral("/sites/Kunde");
    // Leftovers from an earlier run are removed, so the server folder holds only what is written
    // below.
    QDir(server).removeRecursively();

    // The same site on both sides, with a few differences.
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("index.html"), page("Start")},
        {QStringLiteral("impressum.html"), page("Impressum")},
        {QStringLiteral("kontakt.html"), page("Kontakt")},
        {QStringLiteral("css/style.css"), "body { font-family: sans-serif }\n"},
        {QStringLiteral("css/druck.css"), "@media print { nav { display: none } }\n"},
        {QStringLiteral("bilder/logo.png"), QByteArray(18342, 'l')},
        {QStringLiteral("bilder/galerie/sommerfest-01.jpg"), QByteArray(245760, 'j')},
        {QStringLiteral("bilder/galerie/sommerfest-02.jpg"), QByteArray(198113, 'j')},
        {QStringLiteral("downloads/preisliste-2026.pdf"), QByteArray(512000, 'p')},
        {QStringLiteral("Über uns/team.html"), page("Unser Team")},
        {QStringLiteral("Über uns/geschichte.html"), page("Geschichte")},
    };
    bool ok = true;
    for (const auto& [name, bytes] : files) {
        // put is called before `&& ok`, so every file is still written after a failure, while ok
        // stays false from the first failed write on.
        ok = put(server + QLatin1Char('/') + name, bytes) && ok;
        ok = put(site + QLatin1Char('/') + name, bytes) && ok;
    }
    // These two lines are the differences between the sides: "alt/index-2019.html" exists only on
    // the server and "entwurf.html" only in the local site.
    ok = put(server + QStringLiteral("/alt/index-2019.html"), page("Alt")) && ok;
    ok = put(site + QStringLiteral("/entwurf.html"), page("Entwurf")) && ok;
    // The server tree becomes the test user's; chown's exit code is not checked and does not
    // affect ok.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, server});

    QString pw;
    // The encoded form is written into pw.
    EncodeStoredPassword(users.value(QStringLiteral("FENNOXER_TEST_PASSWORD")), pw);
    const QStringList settings{QStringLiteral("root=") + site,
                               QStringLiteral("url=") + ftp.value(QStringLiteral("FTP_HOST")),
                               QStringLiteral("port=") + ftp.value(QStringLiteral("FTP_UTF8_PORT")),
                               QStringLiteral("user=") + user,
                               QStringLiteral("pw=") + pw,
                               QStringLiteral("usever=1"),
                               QStringLiteral("timeout=20"),
                               QStringLiteral("dir=") + server};
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    // Lines end with CRLF, the last one too, e.g. "usever=1\r\ntimeout=20\r\n", and the whole text
    // is stored as UTF-8 under the project name.
    ok = store.write(QStringLiteral("Kunde"), (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8())
         && ok;
    Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Kunde"), QStringLiteral("false"));
    // The server folder's path goes to standard output even when a write failed.
    std::printf("%s\n", qPrintable(server));
    return ok ? 0 : 1;
}
