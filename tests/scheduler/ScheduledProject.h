#pragma once
// A project of the built program's scheduler in a temporary program folder:
// stored with one page in its site folder, marked for the scheduler, "run
// once and end" switched on; and what the run left behind (its protocol
// files, the states of its saved file list).
#include "../engine_connect/EngineFixture.h"
#include "../mainwindow/ProgramFolderRun.h"
#include "LogReplies.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/FileListStream.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"
#include "transfer/Protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

// The test's own view of the program folder, for the project stores.
class ProgramFolderScope {
public:
    explicit ProgramFolderScope(const TempProgramFolder& pf) { SetProgramFolder(pf.prog() + QLatin1Char('/')); }
    ~ProgramFolderScope() { SetProgramFolder(QString()); }
    ProgramFolderScope(const ProgramFolderScope&) = delete;
    ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;
};

// A project whose site holds one page and whose server is the scripted FTP
// server on `port` (user "anonymous", password "secret", a 3 s time-out),
// marked for the scheduler; `more` adds or overrides settings.
inline void addProject(const TempProgramFolder& pf, const QString& name, const QString& port,
                       const QStringList& more = {})
{
    const QString root = pf.root() + QStringLiteral("/sites/") + name;
    QDir().mkpath(root);
    QFile page(root + QStringLiteral("/index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html>Start</html>\r\n");
    QStringList values{QStringLiteral("root=") + root,     QStringLiteral("url=127.0.0.1"),
                       QStringLiteral("port=") + port,     QStringLiteral("user=anonymous"),
                       QStringLiteral("pw=") + Stored(QStringLiteral("secret")),
                       QStringLiteral("usever=1"),         QStringLiteral("dir=/"),
                       QStringLiteral("timeout=3")};
    for (const QString& setting : more) {
        const QString key = setting.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        values.removeIf([&](const QString& v) { return v.startsWith(key, Qt::CaseInsensitive); });
    }
    values += more;
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    ASSERT_TRUE(store.write(name, (values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()));
    Registry(pf.registryFile()).writeString(kProjectListKey, name, QStringLiteral("true"));
}

// A fresh folder "<tag>_<pid>" in the home of the loopback servers' test
// user, given to that user unless `owned` is false (then only root may
// write in it); removed with this object.
class ServerHomeFolder {
public:
    ServerHomeFolder(const Servers& ftp, const QString& tag, bool owned = true)
        : path(QFileInfo(ftp.home).canonicalFilePath() + QLatin1Char('/') + tag + QLatin1Char('_')
               + QString::number(QCoreApplication::applicationPid()))
    {
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        if (owned)
            QProcess::execute(QStringLiteral("chown"), {ftp.user, path});
    }
    ~ServerHomeFolder() { QDir(path).removeRecursively(); }
    ServerHomeFolder(const ServerHomeFolder&) = delete;
    ServerHomeFolder& operator=(const ServerHomeFolder&) = delete;

    const QString path;
};

// The program folder's known host keys (moved into the program's store at
// its start): the server's keys as ssh-keyscan reads them. Unattended runs
// refuse unknown keys.
inline void knowHostKeys(const TempProgramFolder& pf, int port)
{
    QProcess scan;
    scan.start(QStringLiteral("ssh-keyscan"), {QStringLiteral("-p"), QString::number(port), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(scan.waitForFinished(20000));
    const QByteArray keys = scan.readAllStandardOutput();
    ASSERT_TRUE(keys.contains("ssh-")) << scan.readAllStandardError().constData();
    QDir().mkpath(pf.file(QStringLiteral("Config")));
    QFile known(pf.file(QStringLiteral("Config/known_hosts")));
    ASSERT_TRUE(known.open(QIODevice::WriteOnly));
    known.write(keys);
}

// The scheduler on, "run once and end".
inline void armScheduler(const TempProgramFolder& pf)
{
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(ini.load());
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
    ASSERT_TRUE(ini.updateFile());
}

// The site folder of project `name` with these files (relative path, bytes).
inline void writeSite(const TempProgramFolder& pf, const QString& name, const QMap<QString, QByteArray>& files)
{
    const QString root = pf.root() + QStringLiteral("/sites/") + name + QLatin1Char('/');
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(root + it.key()).absolutePath());
        QFile f(root + it.key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << it.key().toStdString();
        f.write(it.value());
    }
}

// Every protocol file the project's runs wrote, one after the other.
inline QString protocolText(const QString& project)
{
    return ProjectProtocolText(project);
}

// The "!" lines of a protocol that show a reply code no "Antwort" line of
// the same protocol shows: codes the client made up (a time-out's 426, a
// 550 for a command that never went out, a folder's 501).
inline QStringList linesWithCodesNoServerSent(const QString& log)
{
    const QStringList lines = LogLinesOf(log);
    QStringList found;
    for (const QString& line : lines) {
        if (!Protocol::IsErrorLine(line))
            continue;
        for (const QString& code : CodesNamedIn(line)) {
            if (RepliesWithCode(lines, code).isEmpty()) {
                found << line;
                break;
            }
        }
    }
    return found;
}

// The states of the project's saved file list, in its order; empty when no
// list was saved or it cannot be read whole.
inline std::vector<FileState> savedFileStates(const QString& project)
{
    ProjectArchives archives;
    if (!archives.ReadFileListArchive(project))
        return {};
    const FileListReadResult read = ReadFileListStream(archives.ZipBufferData());
    if (!read.complete())
        return {};
    std::vector<FileState> states;
    for (const FileListEntry& e : read.entries)
        states.push_back(e.state());
    return states;
}

// A state that the next run sends.
inline bool isPendingUpload(FileState state)
{
    return state == FileState::ToSend || state == FileState::AlwaysSend || state == FileState::SendError;
}
