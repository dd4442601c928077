// The sweep of leftovers when the built program opens a project ("run once
// and end", then a publish): it takes only what it can know is its own,
// the program's verified temporary names, and moves it to the trash; a
// user's files whose names only look alike ("notes.fup-part", a folder
// ".fup-old-abc123", an old-style ".fup-new-68hw94") stay as they are and
// are published like any other file. The old page of a replacement that
// was cut off is kept in the trash, named by its own line, and not
// announced among the temporary files.
#include "ScheduledProject.h"

#include "projects/KeptFiles.h"
#include "projects/LocalFiles.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// Every file below `folder`, hidden ones too.
QStringList filesBelow(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    return all;
}

struct UserFile {
    const char* path;
    QByteArray bytes;
};

const UserFile kUserFiles[] = {
    {"notes.fup-part", "Notizen des Nutzers\n"},
    {"unter/seite.htm.fup-part", "eine Fassung des Nutzers\n"},
    {".fup-old-abc123/notiz.txt", "ein eigener Ordner\n"},
    {".fup-old-abc123/index.html", "eine eigene Fassung der Startseite\n"},
    {".fup-new-68hw94", "eine eigene Datei\n"},
};

} // namespace

TEST(PlanerLeftovers, TheSweepTakesOnlyTheProgramsOwnLeftoversAndDeletesNothingForGood)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const ServerHomeFolder server(ftp, QStringLiteral("fx_reste"));
    const QString root = pf.root() + QStringLiteral("/sites/Kunde");
    addProject(pf, QStringLiteral("Kunde"), ftp.port,
               {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + QFileInfo(server.path).fileName(),
                QStringLiteral("timeout=10")});
    for (const UserFile& f : kUserFiles)
        writeAll(root + QLatin1Char('/') + QLatin1String(f.path), f.bytes);
    writeAll(root + QStringLiteral("/unter/seite.htm"), "neue Seite\n");
    // The program's own leftovers: a download cut off beside its page, a
    // second name of the start page still in place, and the old page of a
    // replacement whose new page is in place already.
    const QString staged = root + QLatin1Char('/') + OwnTemporaryName(QStringLiteral(".fup-new-"));
    writeAll(staged, "ein halber Download\n");
    const QString secondName = root + QLatin1Char('/') + OwnTemporaryName(QStringLiteral(".fup-old-"));
    ASSERT_TRUE(QDir().mkpath(secondName));
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/index.html")).constData(),
                     QFile::encodeName(secondName + QStringLiteral("/index.html")).constData()),
              0);
    const QString oldPage = root + QStringLiteral("/unter/") + OwnTemporaryName(QStringLiteral(".fup-old-"));
    writeAll(oldPage + QStringLiteral("/seite.htm"), "alte Seite\n");
    armScheduler(pf);

    QByteArray errors;
    ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData() << protocolText(QStringLiteral("Kunde")).toStdString();
    const QString protocol = protocolText(QStringLiteral("Kunde"));

    // Nothing of the user's is gone, and it went to the server as it is.
    for (const UserFile& f : kUserFiles) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(readAll(root + QLatin1Char('/') + QLatin1String(f.path)), f.bytes);
        EXPECT_EQ(readAll(server.path + QLatin1Char('/') + QLatin1String(f.path)), f.bytes) << protocol.toStdString();
    }
    // The program's own leftovers left the site for the trash.
    for (const QString& gone : {staged, secondName, oldPage})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    QByteArrayList inTrash;
    for (const QString& path : filesBelow(pf.config() + QStringLiteral("/data/Trash/files")))
        inTrash << readAll(path);
    EXPECT_TRUE(inTrash.contains("ein halber Download\n"));
    EXPECT_TRUE(inTrash.contains("alte Seite\n"));
    EXPECT_EQ(readAll(root + QStringLiteral("/index.html")), "<html>Start</html>\r\n");
    EXPECT_EQ(readAll(root + QStringLiteral("/unter/seite.htm")), "neue Seite\n");
    // The old page has its own line; the temporary files theirs, without it.
    const QStringList lines = protocol.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("Status  Die bisherige Datei liegt im Papierkorb: ")).size(), 1)
        << protocol.toStdString();
    const QStringList temporary = lines.filter(QStringLiteral("Status  Temporäre Dateien eines abgebrochenen Vorgangs entfernt: "));
    ASSERT_EQ(temporary.size(), 1) << protocol.toStdString();
    EXPECT_TRUE(temporary.first().contains(QLatin1Char('"') + staged + QLatin1Char('"')));
    EXPECT_TRUE(temporary.first().contains(QLatin1Char('"') + secondName + QLatin1Char('"')));
    EXPECT_FALSE(temporary.first().contains(oldPage));
    // The server got none of the program's own names.
    for (const QString& path : filesBelow(server.path)) {
        const QFileInfo fi(path);
        EXPECT_FALSE(IsOwnTemporaryName(fi.fileName()) || IsOwnTemporaryName(fi.dir().dirName(), true))
            << path.toStdString();
    }
}
