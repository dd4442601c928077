#pragma once
// TLogdateien: the log-file browser. Lists the protocol files (".ftplog")
// or the transfer journals (".ftpsnd") of one project, newest first; the
// user picks one to read in the editor, or deletes files (the selected
// rows, or every protocol and journal of every project after a question).
// Its first showing keeps only the newest 20 files of each kind in the open
// project's folder.
//
// Use (the window's "Protokolle verwalten ..."):
//   BrowseLogFiles(owner, projects, openProject, [](const QString& file) { showInEditor(file); });
// shows the dialog again after each chosen file, with the same row
// selected, until the user closes it.

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMyFF;
class TSearchRec;

class TLogdateien : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 1470;
    // How many files of each kind the open project's folder keeps.
    static constexpr int kKeptFiles = 20;

    // `projects`: the names of the window's project selector, in its order.
    TLogdateien(const QStringList& projects, const QString& openProject, QWidget* owner = nullptr);

    // "*.ftplog" (protocols) or "*.ftpsnd" (transfer journals).
    QString LogMask = QStringLiteral("*.ftplog");
    // The folder listed (a project's folder with its trailing separator).
    QString LogFolder;
    // The full path of the file chosen last (after OK).
    QString ChosenLogFile;

    QTreeWidget* tvAccounts = nullptr;
    QTreeWidget* lvLogFiles = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QAction *iProt = nullptr, *iSend = nullptr, *iLoad = nullptr, *Loeschen = nullptr, *iDelAll = nullptr;
    QPushButton* iBeenden = nullptr;

    // First activation only: prune the open project's folder, fill the tree.
    void FormActivate();
    void tvAccountsChange(QTreeWidgetItem* node);
    void iProtClick();
    void iSendClick();
    void lvLogFilesDblClick();
    void LoeschenClick();
    void iDelAllClick();
    void iBeendenClick();
    void GetLogfilesList();
    void addLogFile(TMyFF& finder, const QString& folder, const TSearchRec& found);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reselect();

    QStringList projects_;
    QString openProject_;
    bool activated_ = false;
};

// "dd.mm.yyyy-hh:nn:ss" of a file time in local time, in the two-second
// steps of the DOS form (so the seconds are even); empty for no time.
QString FileTimeToLogText(const QDateTime& time);
// Newest first: the negated order of the rows' date and time texts
// ("dd.mm.yyyy", "hh:nn:ss").
int CompareLogRows(const QString& dateA, const QString& timeA, const QString& dateB, const QString& timeB);

// The window's command: shows the browser on the open project until it is
// closed with Cancel; each chosen file goes to `open` in between.
void BrowseLogFiles(QWidget* owner, const QStringList& projects, const QString& openProject,
                    const std::function<void(const QString& file)>& open);
