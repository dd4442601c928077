#pragma once
// The new-project wizard TfrmFirstProject: asks for the project's name, its
// local root folder, the server address, the user name and the password.
// Also the name test shared with the project manager and the note below a
// server-address field.

#include "dialogs/ServerAddress.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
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

// A note on a server-address field: what the cleaning of the address
// changed or took into the project, or why the address was refused. It
// stands below the last field with its place kept (it moves no field) and
// takes no focus, so that typing goes on into the next field.
QLabel* MakeAddressNote(QWidget* parent);
void ShowAddressNote(QLabel* note, const ServerAddress& address);

// Characters the server-address fields take from the keyboard and the
// clipboard: all but control characters.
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

    // The scheme, the port and the server folder typed with the address
    // ("host:port", "sftp://host:port/folder"); the project takes them.
    ServerAddressExtras AddressExtras;
    // Why the address was refused; empty when it was not.
    QString AddressProblem;

    QLineEdit* Edit2 = nullptr;        // project name
    QLineEdit* Edit1 = nullptr;        // root folder
    QPushButton* BitBtn1 = nullptr;    // folder choice
    QLineEdit* host = nullptr;         // server address
    QLabel* hostNote = nullptr;        // what the cleaning of the address did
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

private:
    void cleanHost();
    // Whether the settings can be stored (in the settings' code page); the
    // information box says what cannot.
    bool storable();
    // The address as the last cleaning left it: leaving the field again
    // without a change keeps what was taken from it.
    QString cleanedHost_;
};
