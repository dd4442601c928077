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

// What a typed server address held besides the host name, for a caller
// that keeps it in the project's settings.
struct ServerAddressExtras {
    int port = 0;   // 0: no port given (or none that is a port number)
    QString folder; // the folder after the host, without the "/" around it
};

// Cleans a server address: lower case, without "scheme://", without a
// folder and without a port; `message` gets the notes for the user (empty
// when only the case changed or nothing). With `extras` the port and the
// folder are taken from the address into it and the notes say so; without,
// they are dropped and the notes point to the fields where they belong.
QString NormalizedServerAddress(const QString& typed, QString& message, ServerAddressExtras* extras = nullptr);
// Rewrites the edit's text and shows the notes in an information box
// (nothing happens without a sender).
void NormalizeServerAddress(QObject* sender, QLineEdit* edit, ServerAddressExtras* extras = nullptr);
// The information box with the notes of a cleaning (none when empty).
void ShowServerAddressNote(const QString& message);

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

    // The port and the server folder typed with the address ("host:port",
    // "ftp://host:port/folder"); the project takes them.
    ServerAddressExtras AddressExtras;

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

private:
    void cleanHost();
    // The address as the last cleaning left it: leaving the field again
    // without a change keeps the port and folder taken from it.
    QString cleanedHost_;
};
