// The file list against find: a generated tree of 100,000 files in 10,000
// folders; find's listing of sizes and times, our scan plus change check
// (a new list and an unchanged one), saving and loading the 100,000-entry
// list, the peak memory and the longest pause of the event loop during the
// scan. Prints each figure and the ratio of our scan to find's.
//
// The peak memory of loading the stored list and checking it is measured in
// a fresh process of its own ("Laden + Prüfung").
//
// Usage: bench_filelist [folder for the tree; default: a temporary folder]

#include "TempDir.h"

#include "platform/Cp1252.h"
#include "projects/FileList.h"
#include "projects/FileListModel.h"
#include "projects/FileListStream.h"
#include "projects/MyFF.h"
#include "projects/Folders.h"
#include "projects/Project.h"
#include "projects/ProjectArchives.h"
#include "projects/UiServices.h"
#include "uikit/ListViewGroups.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 99; // with each top folder: 100 x 100 = 10,000 folders
constexpr int kFilesPerFolder = 10;

void makeFiles(const QByteArray& folder, int folderNo, int& made)
{
    ::mkdir(folder.constData(), 0755);
    for (int i = 0; i < kFilesPerFolder; ++i) {
        const QByteArray path = folder + "/datei_" + QByteArray::number(i) + ".htm";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            continue;
        const QByteArray data(16 + (folderNo * 7 + i * 13) % 4000, 'x');
        if (::write(fd, data.constData(), size_t(data.size())) < 0)
            perror("write");
        ::close(fd);
        const time_t t = 1600000000 + time_t(folderNo) * 3600 + i * 60;
        utimbuf times{t, t};
        ::utime(path.constData(), &times);
        ++made;
    }
}

int generateTree(const QString& root)
{
    int made = 0;
    int folderNo = 0;
    const QByteArray base = QFile::encodeName(root);
    makeFiles(base, folderNo++, made); // the root counts as one of the folders' files
    for (int t = 0; t < kTopFolders; ++t) {
        const QByteArray top = base + "/ordner_" + QByteArray::number(t);
        makeFiles(top, folderNo++, made);
        for (int s = 0; s < kSubFolders && folderNo < kTopFolders * (kSubFolders + 1); ++s)
            makeFiles(top + "/unter_" + QByteArray::number(s), folderNo++, made);
    }
    return made;
}

double findSeconds(const QString& root)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        find.start(QStringLiteral("find"), {root, QStringLiteral("-printf"), QStringLiteral("%s %T@ %p\\n")});
        find.waitForFinished(-1);
        best = qMin(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// The local finder over the tree, sub-folders on, reading each file's size
// and time as the upload queue's found-file handler does; the best of three.
double finderSeconds(const QString& root)
{
    static double best = 0;
    if (best > 0)
        return best;
    best = 1e9;
    for (int run = 0; run < 3; ++run) {
        TMyFF finder;
        finder.RecurseDirs = true;
        qint64 bytes = 0;
        finder.OnAddFile = [&](TMyFF&, const QString& Pfad, const TSearchRec& rec) {
            const QString path = Pfad + rec.Name;
            bytes += rec.Size() + (rec.TimeUtc() & 1) + (path.isEmpty() ? 1 : 0);
        };
        QElapsedTimer t;
        t.start();
        finder.FindFiles(root);
        best = qMin(best, t.nsecsElapsed() / 1e9);
        if (bytes <= 0)
            std::printf("TMyFF fand nichts\n");
    }
    return best;
}

// The peak resident size of this process image (VmHWM): unlike the rusage
// figure it does not carry the parent's peak into a started child.
long processPeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Grouping by folder as the window's "Darstellung" does it.
void groupByFolder(FileList& list, TListGroupProxy& proxy)
{
    list.FileListGrouping = 1;
    list.BuildFolderList();
    proxy.setGroupView(false);
    proxy.removeAllGroups();
    for (int i = 0; i < list.FolderList.size(); ++i)
        proxy.insertGroup(list.FolderList[i], i);
    proxy.sortGroups([](int a, int b) { return a - b; });
    proxy.setGroupView(true);
}

long peakKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Longest gap between the ticks of a 5 ms timer while `work` runs.
double longestStallMs(const std::function<void()>& work)
{
    QElapsedTimer since;
    double longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = qMax(longest, since.nsecsElapsed() / 1e6);
        since.restart();
    });
    tick.start(5);
    since.start();
    work();
    longest = qMax(longest, since.nsecsElapsed() / 1e6);
    return longest;
}

QByteArray digest(const std::vector<FileListEntry>& entries)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const FileListEntry& e : entries) {
        for (const QString& t : {e.Caption, e.StatusText, e.SizeText(), e.ScanDateText(), e.SentDateText(), e.TransferTimeText()})
            hash.addData(t.toUtf8() + '\0');
        hash.addData(QByteArray::number(e.State) + ',' + QByteArray::number(e.Data) + '\n');
    }
    return hash.result();
}

} // namespace

// The stored list loaded and checked against the unchanged tree, in a
// fresh process as when the program opens the project: prints the times
// and the process's peak memory.
int loadAndCheck(const QString& base)
{
    SetProgramFolder(base + QStringLiteral("/programm"));
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    HeadlessServices services;
    Project project(store, &services);
    FileList list(project, archives, &services);
    QElapsedTimer t;
    t.start();
    list.ReadComponentDateien(QStringLiteral("Bench"), false);
    const double load = t.nsecsElapsed() / 1e9;
    t.restart();
    list.ActionDateiListeAktualisierenExecute();
    const double check = t.nsecsElapsed() / 1e9;
    std::printf("Laden + Prüfung (eigener Prozess): %.3f s + %.3f s, %d Einträge, Spitzenspeicher %.1f MB\n", load,
                check, list.Count(), processPeakKiB() / 1024.0);
    // And shown as the window shows it, grouped by folder.
    FileListModel model(list);
    TListGroupProxy proxy;
    proxy.setSourceModel(&model);
    groupByFolder(list, proxy);
    std::printf("  mit Ansicht nach Ordnern gruppiert: Spitzenspeicher %.1f MB\n", processPeakKiB() / 1024.0);
    return list.Count() > 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--load-check") == 0)
        return loadAndCheck(QString::fromLocal8Bit(argv[2]));
    TestDir temp;
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString root = base + QStringLiteral("/web");
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    SetProgramFolder(base + QStringLiteral("/programm"));

    QElapsedTimer t;
    t.start();
    const int files = generateTree(root);
    std::printf("Baum erzeugt: %d Dateien in %d Ordnern (%.1f s)\n", files, kTopFolders * (kSubFolders + 1),
                t.nsecsElapsed() / 1e9);

    const double find = findSeconds(root);
    std::printf("find -printf:                 %8.3f s\n", find);
    std::printf("TMyFF mit Größe und Datum:    %8.3f s  (%.2f x find)\n", finderSeconds(root), finderSeconds(root) / find);

    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    QByteArray settings;
    cp1252::encode(QStringLiteral("root=") + root + QStringLiteral("\r\n"), settings);
    store.write(QStringLiteral("Bench"), settings);
    HeadlessServices services;
    Project project(store, &services);
    FileList list(project, archives, &services);
    list.ReadComponentDateien(QStringLiteral("Bench"), false);

    std::printf("  (vor der Suche: %.1f MB, belegt %.1f MB)\n", peakKiB() / 1024.0, mallinfo2().uordblks / 1048576.0);
    double scanNew = 0, scanAgain = 0;
    const double stallNew = longestStallMs([&] {
        t.restart();
        list.ActionDateiListeAktualisierenExecute();
        scanNew = t.nsecsElapsed() / 1e9;
    });
    const int entries = list.Count();
    std::printf("  (nach der ersten Suche: %.1f MB, belegt %.1f MB)\n", peakKiB() / 1024.0, mallinfo2().uordblks / 1048576.0);
    const double stallAgain = longestStallMs([&] {
        t.restart();
        list.ActionDateiListeAktualisierenExecute();
        scanAgain = t.nsecsElapsed() / 1e9;
    });
    std::printf("  (Spitzenspeicher nach beiden Prüfungen: %.1f MB)\n", peakKiB() / 1024.0);
    t.restart();
    list.ScanNewFiles();
    const double scanOnly = t.nsecsElapsed() / 1e9;
    std::printf("nur Suche, bekannt:           %8.3f s\n", scanOnly);
    std::printf("Suche + Prüfung, neue Liste:  %8.3f s  (%d Einträge, %.2f x find)\n", scanNew, entries, scanNew / find);
    std::printf("Suche + Prüfung, bekannt:     %8.3f s  (%.2f x find)\n", scanAgain, scanAgain / find);
    std::printf("längste Pause der Ereignisschleife: %.1f ms (neue Liste), %.1f ms (bekannt)\n", stallNew, stallAgain);

    {
        t.restart();
        const QByteArray stream = WriteFileListStream(list.Entries());
        std::printf("davon Datenstrom schreiben:   %8.3f s  (%lld Bytes)\n", t.nsecsElapsed() / 1e9,
                    qint64(stream.size()));
        // The floor of every save: deflating the stream at level 9.
        uLongf packedSize = compressBound(uLong(stream.size()));
        QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
        t.restart();
        compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size()), 9);
        std::printf("davon zlib Stufe 9 allein:    %8.3f s  (%lu Bytes)\n", t.nsecsElapsed() / 1e9, packedSize);
    }
    t.restart();
    list.ActionSave1Execute();
    const double save = t.nsecsElapsed() / 1e9;
    QFile archive(ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("Bench")),
                                                   ProjectArchives::kFileListArchive));
    std::printf("Speichern:                    %8.3f s  (Archiv %lld Bytes)\n", save, qint64(archive.size()));

    // Loaded into the same list, as the window does; compared by a digest.
    const QByteArray before = digest(list.Entries());
    t.restart();
    list.ReadComponentDateien(QStringLiteral("Bench"), false);
    const double load = t.nsecsElapsed() / 1e9;
    std::printf("Laden:                        %8.3f s  (%d Einträge%s)\n", load, list.Count(),
                digest(list.Entries()) == before ? ", gleich" : ", VERSCHIEDEN");

    std::printf("Spitzenspeicher bis hier (alles in einem Prozess): %.1f MB\n", peakKiB() / 1024.0);
    {
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-check"), base});
        child.waitForFinished(-1);
    }
    std::printf("Verhältnis Suche+Prüfung zu find: %.2f (neue Liste), %.2f (bekannt)\n", scanNew / find,
                scanAgain / find);

    // Sorting by every column and grouping by folder, through the model and
    // the group proxy as the window shows the list.
    {
        FileListModel model(list);
        TListGroupProxy proxy;
        proxy.setSourceModel(&model);
        const struct {
            int key;
            const char* name;
        } columns[] = {{0, "Name"}, {1, "Status"}, {3, "Größe"}, {4, "Änderungsdatum"}, {6, "Transfer"}, {7, "Zustand"}};
        for (const auto& c : columns)
            for (bool descending : {false, true}) {
                t.restart();
                list.SortEntries(c.key, descending);
                std::printf("Sortieren nach %-15s %s %8.3f s\n", c.name, descending ? "ab: " : "auf:",
                            t.nsecsElapsed() / 1e9);
            }
        t.restart();
        groupByFolder(list, proxy);
        std::printf("Gruppieren nach Ordnern:      %8.3f s  (%zu Gruppen, %d Zeilen)\n", t.nsecsElapsed() / 1e9,
                    proxy.headerRows().size(), proxy.rowCount());
        // Sorting again while the list is shown in folder groups.
        for (const auto& c : columns) {
            t.restart();
            list.SortEntries(c.key, false);
            std::printf("Sortieren in Ordnergruppen nach %-15s %8.3f s\n", c.name, t.nsecsElapsed() / 1e9);
        }
        std::printf("Spitzenspeicher mit Ansicht:  %8.1f MB\n", peakKiB() / 1024.0);
    }
    SetProgramFolder({});
    return 0;
}
