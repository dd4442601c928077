// The file backup against Info-ZIP: a generated site of 2,000 files and
// 60 MB (pages that pack well, pictures that do not), packed at level 9 by
// our ZIP writer as the backup dialog drives it (entries relative to the
// site, progress events, pending events handled) and by "zip -r -9" of the
// same files. Prints the best of three runs each, the archive sizes and
// the ratio of our time to zip's.
//
// Usage: bench_file_backup [folder for the site; default: a temporary folder]

#include "TempDir.h"

#include "projects/ZipServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPages = 1500;    // about 10 KB of text each
constexpr int kPictures = 500;  // about 90 KB of noise each

QStringList makeSite(const QString& root)
{
    QStringList files;
    QRandomGenerator gen(117);
    const QByteArray words[] = {"<p>", "Homepage ", "Datei ", "Fennoxer ", "</p>\n", "<a href=\"seite.html\">",
                                "Link</a> ", "Bild ", "Text ", "und ", "der ", "die ", "das "};
    for (int i = 0; i < kPages; ++i) {
        const QString path = root + QStringLiteral("/seiten/%1/seite%2.html").arg(i % 40).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray text;
        while (text.size() < 10000)
            text += words[gen.bounded(int(std::size(words)))];
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        files << path;
    }
    for (int i = 0; i < kPictures; ++i) {
        const QString path = root + QStringLiteral("/bilder/%1/bild%2.jpg").arg(i % 20).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray noise(90000, Qt::Uninitialized);
        for (char& c : noise)
            c = char(gen.bounded(256));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(noise);
        files << path;
    }
    return files;
}

qint64 ours(const QString& root, const QStringList& files, const QString& archive, int& events)
{
    QFile::remove(archive);
    ZipComponent zip;
    zip.ZipName = archive;
    zip.NewArchive = true;
    zip.PackLevel = 9;
    zip.RelativePaths = true;
    zip.RelativePathList = {root};
    zip.DoProcessMessages = true;
    zip.FilesList = files;
    zip.OnFilePercentDone = [&](const QString&, int) { ++events; };
    zip.OnTotalPercentDone = [&](int) { ++events; };
    QElapsedTimer t;
    t.start();
    const int packed = zip.Zip();
    const qint64 ms = t.elapsed();
    if (packed != files.size())
        std::fprintf(stderr, "our writer packed %d of %d files: %s\n", packed, int(files.size()),
                     qPrintable(zip.LastError));
    return ms;
}

qint64 infoZip(const QString& root, const QString& archive)
{
    QFile::remove(archive);
    QProcess p;
    p.setWorkingDirectory(root);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-9"), QStringLiteral("-q"), archive,
                                    QStringLiteral(".")});
    p.waitForFinished(-1);
    const qint64 ms = t.elapsed();
    if (p.exitCode() != 0)
        std::fprintf(stderr, "zip failed: %s\n", p.readAllStandardError().constData());
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestDir temp;
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString root = base + QStringLiteral("/site");
    QDir(root).removeRecursively();
    const QStringList files = makeSite(root);
    qint64 bytes = 0;
    for (const QString& f : files)
        bytes += QFileInfo(f).size();
    std::printf("site: %d files, %.1f MB\n", int(files.size()), double(bytes) / 1e6);

    const QString ourZip = base + QStringLiteral("/ours.zip");
    const QString theirZip = base + QStringLiteral("/infozip.zip");
    qint64 bestOurs = -1, bestTheirs = -1;
    int events = 0;
    for (int run = 0; run < 3; ++run) {
        events = 0;
        const qint64 a = ours(root, files, ourZip, events);
        const qint64 b = infoZip(root, theirZip);
        bestOurs = bestOurs < 0 ? a : std::min(bestOurs, a);
        bestTheirs = bestTheirs < 0 ? b : std::min(bestTheirs, b);
    }
    std::printf("%-28s %8lld ms  %10lld bytes  (%d progress events)\n", "FTP-Fennoxer file backup",
                static_cast<long long>(bestOurs), static_cast<long long>(QFileInfo(ourZip).size()), events);
    std::printf("%-28s %8lld ms  %10lld bytes\n", "zip -r -9", static_cast<long long>(bestTheirs),
                static_cast<long long>(QFileInfo(theirZip).size()));
    std::printf("ratio time ours/zip: %.2f\n", bestTheirs > 0 ? double(bestOurs) / double(bestTheirs) : 0.0);
    return 0;
}
