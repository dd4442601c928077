#pragma once
// The file backup: packs every file of the open project's file list into
// one ZIP archive or into a self-extracting program (the stub
// "sfx32pro.bin" beside the executable with the archive joined to it).
// The main window fills the file list, names the project and its root
// folder, and enables the self-extracting choice when the stub exists.
//
// Three pages, of which only the active one shows its tab: the choice,
// the progress (with "Abbrechen") and the closing text.

#include "projects/ZipServices.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TfrmSichern : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSichern(QWidget* owner = nullptr);

    QString ProjectName;
    QString RootFolder; // the project's local root; entries are stored relative to it

    // The ZIP writer; its progress events drive the two bars.
    ZipComponent zipba;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QRadioButton* rbZip = nullptr;
    QRadioButton* rbExe = nullptr;
    QPushButton* Button1 = nullptr; // "Alle Dateien der Dateiliste &sichern"
    QPushButton* Button4 = nullptr; // "&Abbrechen" (page 0)
    QLabel* Label1 = nullptr;
    QProgressBar* pbTotal = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* pbDatei = nullptr;
    QPushButton* Button2 = nullptr; // "Abbrechen" (page 1)
    QLabel* Label5 = nullptr;
    QPushButton* ButtonClose = nullptr;

    // The archive and the program the last backup wrote (empty: none).
    QString WrittenArchive;
    QString WrittenProgram;

    int ShowModal();
    // Shows only the active page's tab.
    void PageControl1Change();
    void BackupFiles();
    void ZipBaFilePercentDone(int percent);
    void ZipBaTotalPercentDone(int percent);
    void Button2Click();
    void ButtonCloseClick();
    // Esc while packing stops the packing like "Abbrechen".
    void reject() override;

private:
    // The name of the file the user chose, or empty when cancelled.
    QString askArchiveName();
    // Joins the stub and the archive into the program; the archive is
    // deleted only when the program was written.
    void makeSelfExtractor(const QString& archive);
    bool cancelled_ = false;
    bool packing_ = false;
};
