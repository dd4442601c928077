#pragma once
// The program's download paths, each started as the user starts it, on the
// main window with the engine attached: the two-pane client's "Empfangen",
// its project download ("&Downloader"), a server folder or file dropped on a
// local folder, viewing a server file in the editor, and the file list's
// "Markierte Dateien jetzt downloaden" and "Stapel vom Server empfangen".

#include "ClientFixture.h"
#include "Waits.h"

#include "dialogs/ModalAnswers.h"
#include "projects/FileCaption.h"
#include "projects/FileList.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QDialog>
#include <QSet>

enum class DownloadPath { Empfangen, Downloader, FolderDrop, FileDrop, ViewInEditor, MarkedDownload, StackDownload };

// Each download path with the folder of the site and of the server that a
// test downloads into, in the order the window reaches them (the two-pane
// client's paths first, then the file list's runs in the list view).
struct DownloadPathCase {
    DownloadPath path;
    const char* folder;
    bool fileList;   // a run of the file list (the list view), else of the two-pane client
    bool walksFolder; // the path lists the server folder to find what it fetches
};

inline constexpr DownloadPathCase kDownloadPaths[] = {
    {DownloadPath::Empfangen, "empfangen", false, false},
    {DownloadPath::Downloader, "downloader", false, true},
    {DownloadPath::FolderDrop, "abgelegt", false, true},
    {DownloadPath::FileDrop, "datei-abgelegt", false, false},
    {DownloadPath::ViewInEditor, "editor", false, false},
    {DownloadPath::MarkedDownload, "markiert", true, false},
    {DownloadPath::StackDownload, "stapel", true, false},
};

// Shows the view that `p` runs in: the list view for the file list's runs
// (the two-pane client's paths come first).
inline void ShowViewOf(ClientWindow& w, const DownloadPathCase& p)
{
    if (p.fileList && w.window->ViewMode() != 0)
        w.window->SetViewMode(0);
}

// Marks the file-list entries of `relatives` (paths below the local root)
// in the list view and starts "Markierte Dateien jetzt downloaden"; waits
// for the engine's end. The list view must be shown.
inline void MarkAndDownload(ClientWindow& w, const QStringList& relatives)
{
    std::vector<int> rows;
    for (const QString& relative : relatives) {
        const int row = w.window->fileList().FindEntry(CaptionFromRelativePath(relative));
        ASSERT_GE(row, 0) << relative.toStdString();
        rows.push_back(row);
    }
    w.window->ClearEntrySelection();
    w.window->SelectEntries(rows);
    ASSERT_EQ(w.window->SelectedEntries().size(), rows.size());
    QAction* marked = w.window->action(QStringLiteral("ActionDowloadMark"));
    ASSERT_TRUE(marked->isEnabled());
    marked->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !w.window->engine->isRunning(); }));
}

// Downloads the files `files` of `folder` (a folder of the site and of the
// server folder) by `path` (the paths that walk the folder take all of its
// files; viewing in the editor takes the first) and waits for the engine's
// end. A failed assertion ends the calling test's step.
inline void DownloadByPath(ClientWindow& w, DownloadPath path, const QString& folder, const QStringList& files)
{
    const QString serverFolder = w.serverPath(folder);
    QStringList relatives;
    for (const QString& file : files)
        relatives << folder + QLatin1Char('/') + file;
    const QSet<QString> selected(files.cbegin(), files.cend());
    switch (path) {
    case DownloadPath::Empfangen:
        w.panes.localFolder = w.localPath(folder);
        w.panes.serverFolder = serverFolder;
        w.panes.serverFolders.clear();
        w.panes.serverSelected = selected;
        w.commands().BitBtnEmpfangenClick();
        break;
    case DownloadPath::Downloader:
    case DownloadPath::FolderDrop:
        w.panes.serverFolder = serverFolder;
        w.panes.serverFolders = {serverFolder};
        if (path == DownloadPath::Downloader)
            w.commands().btnDownloaderClick();
        else
            w.commands().ShellTree2DragDrop(ClientPane::ServerTree, w.root());
        break;
    case DownloadPath::FileDrop:
        w.panes.serverFolder = serverFolder;
        w.panes.serverFolders.clear();
        w.panes.serverSelected = selected;
        w.commands().ShellTree2DragDrop(ClientPane::ServerList, w.localPath(folder));
        break;
    case DownloadPath::ViewInEditor:
        w.panes.serverFolder = serverFolder;
        w.panes.serverFolders.clear();
        w.panes.serverSelected = {files.value(0)};
        w.window->action(QStringLiteral("ActionViewIntern"))->trigger();
        break;
    case DownloadPath::MarkedDownload:
        MarkAndDownload(w, relatives);
        return;
    case DownloadPath::StackDownload: {
        std::vector<int> rows;
        for (const QString& relative : relatives) {
            rows.push_back(w.window->fileList().FindEntry(CaptionFromRelativePath(relative)));
            ASSERT_GE(rows.back(), 0) << relative.toStdString();
        }
        w.window->fileList().ClearStack();
        w.window->ClearEntrySelection();
        w.window->SelectEntries(rows);
        w.window->hpStapelDragDrop();
        ScriptedDialogs dialogs({[](QDialog& d) {
            d.findChild<QCommandLinkButton*>(QStringLiteral("link101"))->click(); // "Stapel download"
        }});
        w.window->hpStapelClick();
        EXPECT_EQ(dialogs.asked().size(), 1);
        break;
    }
    }
    ASSERT_TRUE(WaitUntil([&] { return !w.window->engine->isRunning(); }));
}

inline void DownloadByPath(ClientWindow& w, DownloadPath path, const QString& folder, const QString& file)
{
    DownloadByPath(w, path, folder, QStringList{file});
}
