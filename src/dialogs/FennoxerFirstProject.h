#pragma once
// The new-project wizard TfrmFirstProject: asks for the project's name, its
// local root folder, the server address, the user name and the password.
// Also the name test shared with the project manager and the cleaning of a
// server address typed with a scheme, a folder or a port.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QPushButton;

// "Projekt" with the smallest number from 1 upward that is not among the
// names (compared without case).
QString FirstFreeProjectName(const QStringList& names);

// Empty when the name may be a project name; otherwise the German text of
// the information box. The Windows file-name characters are tested first,
// in the order \ / : * ? " < > | (the first one found is named); then the
// names that can never be a project folder ("", ".", "..", control
// characters, characters outside the Windows code page).
QString ProjectNameCharProblem(const QString& name);

// Cleans a server address: lower case, without "scheme://", without a
// folder and without a port; `message` gets the notes for the user (empty
// when only the case changed or nothing).
QString NormalizedServerAddress(const QString& typed, QString& message);
// Rewrites the edit's text and shows the notes in an information box
// (nothing happens without a sender).
void NormalizeServerAddress(QObject* sender, QLineEdit* edit);

// Characters the server-address fields take from the keyboard.
void RestrictToHostCharacters(QLineEdit* edit);

class TfrmFirstProject : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 1140;

    explicit TfrmFirstProject(QWidget* owner = nullptr);

    // Existing project names, compared without case.
    QStringList ExistingNames;
    // The folder browse dialog (title, start) → folder or empty.
    std::function<QString(const QString& title, const QString& start)> browseFolder;
    // The help router; empty: no help file.
    std::function<void(const QString& topic)> showHelp;

    QLineEdit* Edit2 = nullptr;        // project name
    QLineEdit* Edit1 = nullptr;        // root folder
    QPushButton* BitBtn1 = nullptr;    // folder choice
    QLineEdit* host = nullptr;         // server address
    QLineEdit* userEdit = nullptr;     // user name
    QLineEdit* UserPassword = nullptr; // password (masked)
    QPushButton* Button3 = nullptr;    // "Projekt einrichten"
    QPushButton* Button2 = nullptr;    // "&Abbrechen"

    bool CheckProjektName();
    void Edit1Click();
    void Edit1Exit();
    void hostExit();
    void Button3Click();
    void FormHelp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
};
