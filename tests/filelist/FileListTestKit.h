/*
 * Builds a test project whose settings and archives live in a temporary program folder, with a web
 * root below it. It also records everything a FileList reports: protocol and error-file lines in
 * string lists, and progress calls in a backend that can press abort on cue. SetUp sets the time
 * zone and program folder, writeSettings must run before makeList or load opens the project, and
 * TearDown destroys the list before the project and restores both globals. Helpers create files
 * with given sizes and modification times and write or read the stored list archive.
 */
#pragma once
// A project with a local root in a temporary program folder, its file list
// and everything the list reports to (protocol lines, error file, boxes,
// progress rows, actions).

#include "TempDir.h"

#include "platform/Cp1252.h"
#include "projects/FileList.h"
#include "projects/FileListStream.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/Project.h"
#include "projects/ProjectArchives.h"
#include "projects/UiServices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <utime.h>

// Progress rows kept in memory; the abort button is "pressed" after a number of asks.
class RecordingProgress : public ProgressBackend {
public:
    // Installs itself as the progress backend and remembers the one before. The destructor puts it
    // back, so later tests see the former backend.
    RecordingProgress() : previous_(SetProgressBackend(this)) {}
    ~RecordingProgress() override { SetProgressBackend(previous_); }
    void OpenProgress() override { open = true; ++opened; }
    void CloseProgress() override { open = false; }
    bool ProgressIsOpen() override { return open; }
    // A value of -1 never aborts. With abortAfter = 2, asks 1 and 2 return false and the third
    // returns true, because ++abortAsks reaches 3 > 2.
    bool ProgressAbortRequested() override { return abortAfter >= 0 && ++abortAsks > abortAfter; }
    void SetProgressCaption(const QString&) override {}
    // Rows are kept as "task|action" so tests can compare both parts in one string.
    void AddProgressRow(const QString& task, const QString& action) override { rows << task + QLatin1Char('|') + action; }
    void SetProgressRowText(int, const QString& text) override
    {
        // Ignores the row index and rewrites the action of the last row, keeping the text before
        // the first '|'. For example, "Upload|wait" with "done" becomes "Upload|done". It does
        // nothing when there are no rows.
        if (!rows.isEmpty())
            rows.last() = rows.last().section(QLatin1Char('|'), 0, 0) + QLatin1Char('|') + text;
    }
    void StartProgressCountdown(int) override {}
    void SetProgressButton(const QString&) override {}
    void ShowProgressBar() override {}
    void SetProgressPosition(int) override {}
    void SetProgressTasks(const QString& text) override { tasks = text; }
    void SetProgressRemaining(const QString&) override {}
    void SetProgressThroughput(const QString&) override {}
    void SetProgressBarFormat(const QString&) override {}
    void RaiseProgress() override {}

    bool open = false;
    int opened = 0;
    // Tests set abortAfter before the run; abortAsks counts every ask while abortAfter >= 0.
    int abortAfter = -1;
    int abortAsks = 0;
    QStringList rows;
    QString tasks;

private:
    ProgressBackend* previous_;
};

class FileListFixture : public ::testing::Test {
protected:
    static constexpr const char* kProject = "Website";

    void SetUp() override
    {
        // Date texts below are those of Central European time.
        oldTz_ = qgetenv("TZ");
        // The old value is saved first, and tzset makes the C library pick up the new zone for
        // local time conversions.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Points the program folder at the temporary directory; TearDown clears it again.
        SetProgramFolder(dir.path());
        root = dir.path() + QStringLiteral("/web/");
        QDir().mkpath(root);
        // The archives write into the same protocol list as the file list, so tests see one
        // ordered record.
        archives.SetProtokollWriter([this](const QString& line) { protocol << line; });
    }
    void TearDown() override
    {
        // The list goes before the project it was built from.
        list.reset();
        project.reset();
        SetProgramFolder({});
        // A null value means TZ was unset before, which differs from an empty TZ, so it is removed
        // instead of set to "".
        if (oldTz_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz_);
        tzset();
    }

    // Writes the project's settings (root first) and opens nothing yet.
    void writeSettings(const QStringList& extra = {})
    {
        // Settings are CRLF lines with root first, encoded as CP1252. A failed ASSERT returns from
        // this helper only, not from the test.
        QString text = QStringLiteral("root=") + root + QStringLiteral("\r\n");
        for (const QString& line : extra)
            text += line + QStringLiteral("\r\n");
        QByteArray bytes;
        ASSERT_TRUE(cp1252::encode(text, bytes));
        ASSERT_TRUE(store.write(QString::fromLatin1(kProject), bytes));
    }
    void writeStoredList(const std::vector<FileListEntry>& entries)
    {
        writeStoredStream(WriteFileListStream(entries));
    }
    void writeStoredStream(const QByteArray& stream)
    {
        // The zip buffer is cleared first so no earlier content ends up in the archive.
        archives.ClearZipBuffer();
        archives.ZipBuffer.write(stream);
        ASSERT_TRUE(archives.WriteFileListArchive(QString::fromLatin1(kProject)));
    }
    QString storedArchivePath() const
    {
        // Looks up the archive in the project's config folder regardless of letter case.
        return ProjectArchives::FindWithoutCase(GetConfigFolder(QString::fromLatin1(kProject)),
                                                ProjectArchives::kFileListArchive);
    }
    QByteArray storedArchiveBytes() const
    {
        QFile f(storedArchivePath());
        // A missing or unreadable archive yields an empty byte array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::vector<FileListEntry> readStoredList()
    {
        archives.ReadFileListArchive(QString::fromLatin1(kProject));
        const QByteArray data = archives.ZipBufferData();
        // The buffer is cleared after copying, so the next write starts empty.
        archives.ClearZipBuffer();
        return ReadFileListStream(data).entries;
    }

    // A fresh project and list object (as after a program start).
    void makeList()
    {
        // The old list is destroyed before its project is replaced.
        list.reset();
        project = std::make_unique<Project>(store, &services);
        list = std::make_unique<FileList>(*project, archives, &services);
        list->SetProtokollWriter([this](const QString& line) { protocol << line; });
        list->SetErrorFileWriter([this](const QString& line) { errorFile << line; });
    }
    bool load(bool check)
    {
        makeList();
        return list->ReadComponentDateien(QString::fromLatin1(kProject), check);
    }

    // A file below the root with `size` bytes and the given modification time.
    QString file(const QString& relative, qint64 size, qint64 mtime = 1700000000)
    {
        const QString path = root + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Resize fills the file with zero bytes. A size of 0 leaves it empty after the truncate.
        if (size > 0)
            f.resize(size);
        f.close();
        // The time is set after closing, so no later write changes it.
        setTime(relative, mtime);
        return path;
    }
    void setTime(const QString& relative, qint64 mtime)
    {
        // Access and modification time both get mtime.
        utimbuf t{time_t(mtime), time_t(mtime)};
        ASSERT_EQ(::utime(QFile::encodeName(root + relative).constData(), &t), 0);
    }
    // FileTimeToText takes milliseconds: 1700000000 seconds becomes 1700000000000.
    static QString dateText(qint64 mtime) { return FileTimeToText(mtime * 1000); }

    const FileListEntry* entry(const QString& caption) const
    {
        // Returns the first entry with that caption, or nullptr if there is none.
        for (const FileListEntry& e : list->Entries())
            if (e.Caption == caption)
                return &e;
        return nullptr;
    }
    bool protocolHas(const QString& start) const
    {
        // A prefix match, so tests can ignore the variable tail of a line.
        return std::any_of(protocol.begin(), protocol.end(), [&](const QString& l) { return l.startsWith(start); });
    }

    TestDir dir;
    QString root;
    ProjectArchives archives;
    // Declared after archives, so archives is constructed first and can be passed in.
    ArchiveSettingsStore store{archives};
    HeadlessServices services;
    RecordingProgress progress;
    std::unique_ptr<Project> project;
    std::unique_ptr<FileList> list;
    QStringList protocol;
    QStringList errorFile;

private:
    QByteArray oldTz_;
};

// Builds an entry as the list shows it: the status text follows the state, and columns 2 to 4 hold
// size, scan and sent texts.
inline FileListEntry makeEntry(const QString& caption, int state, const QString& size, const QString& scan,
                               const QString& sent)
{
    FileListEntry e;
    e.Caption = caption;
    e.State = state;
    e.StatusText = FileStateText(state);
    e.setColumnText(2, size);
    e.setColumnText(3, scan);
    e.setColumnText(4, sent);
    return e;
}
