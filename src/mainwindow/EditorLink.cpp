#include "mainwindow/EditorLink.h"

#include "dialogs/FennoxerEditor.h"
#include "dialogs/FennoxerLogFiles.h"
#include "dialogs/FennoxerPicture.h"
#include "mainwindow/MainWindow.h"

#include <QAction>

namespace {

// The editor's view of the main window: the transfer-mode items and the
// engine's one-file upload.
class WindowEditorHost : public EditorHost {
public:
    explicit WindowEditorHost(TForm1& window) : window_(window) {}

    void SetTransferMode(EditorTransferMode mode) override
    {
        window_.itb13->setChecked(mode == EditorTransferMode::Auto);
        window_.itb12->setChecked(mode == EditorTransferMode::Binary);
        window_.itb11->setChecked(mode == EditorTransferMode::Ascii);
    }

    bool UploadSingleFile(const QString& localFile, const QString& serverPath) override
    {
        return window_.UploadSingleFile(localFile, serverPath);
    }

private:
    TForm1& window_;
};

} // namespace

void LinkEditorAndViewers(TForm1& window)
{
    window.textEditor = [&window](QWidget* owner, const EditorInput& input) {
        WindowEditorHost host(window);
        ShowTextEditor(owner, window.settingsFile(), &host, input);
    };
    window.ShowInternal = [&window](const QString& statusText, const QString& fileName) {
        EditorInput input;
        input.statusText = statusText;
        input.fileName = fileName;
        // A status text other than the file's path names the server file it is a copy of.
        input.remoteCopy = statusText != fileName;
        window.textEditor(&window, input);
    };
    window.pictureViewer = [&window](const QString& path) { ShowPicture(&window, path); };
    window.logFileBrowser = &BrowseLogFiles;
}
