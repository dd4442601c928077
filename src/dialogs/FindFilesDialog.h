#pragma once
// The file search opened on a local folder.
//
// TFindFilesDialog: set Directory (or SpecialFolder with UseSpecialFolder)
// and call Execute(). The desktop's file manager is asked over the session
// bus to open the folder for its own search; where none answers, our own
// search window (TFindFilesWindow, below) opens on the folder instead. The
// window belongs to the dialog's owner and closes itself.

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TMyFF;

enum class TSpecialFolder {
    sfRecycleBin, sfControlPanel, sfDesktop, sfDesktopDirectory, sfMyComputer, sfFonts, sfNetHood, stStartUp,
    sfNetwork, sfPersonal, sfPrinters, sfPrograms, sfRecent, sfSendTo, sfStartMenu, sfTemplates
};

// The local folder a special folder stands for here; empty where this
// system has none (control panel, printers, network, send-to).
QString SpecialFolderPath(TSpecialFolder folder);

// Asks the desktop's file manager to open its window on the folder (or the
// special folder); true when it accepted.
bool OpenShellSearch(const QString& folder, TSpecialFolder special, bool useSpecialFolder);

class TFindFilesWindow;

class TFindFilesDialog {
public:
    explicit TFindFilesDialog(QWidget* owner) : owner_(owner) {}
    QString Directory;
    TSpecialFolder SpecialFolder = TSpecialFolder::sfDesktop;
    bool UseSpecialFolder = false;
    // True when the desktop's search or our own window opened.
    bool Execute();
    // Our own window when Execute opened it.
    TFindFilesWindow* window() const { return window_; }

private:
    QWidget* owner_;
    QPointer<TFindFilesWindow> window_;
};

// Our own search window on the local file finder.
class TFindFilesWindow : public QDialog {
    Q_OBJECT
public:
    explicit TFindFilesWindow(const QString& folder, QWidget* parent = nullptr);
    ~TFindFilesWindow() override;

    QLineEdit* edFolder = nullptr;
    QLineEdit* edNames = nullptr;
    QLineEdit* edExclude = nullptr;
    QCheckBox* cbSubFolders = nullptr;
    QCheckBox* cbHidden = nullptr;
    QCheckBox* cbDate = nullptr;
    QDateEdit* edFrom = nullptr;
    QDateEdit* edTo = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnClose = nullptr;
    QTreeWidget* lvFound = nullptr;
    QLabel* lbStatus = nullptr;

    // Runs the search with the window's settings; returns when it ended.
    void StartSearch();
    void StopSearch();
    bool Searching() const { return finder_ != nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void chooseFolder();
    void openFound();
    TMyFF* finder_ = nullptr;
    bool stop_ = false;
};
