#pragma once
// The dial-up commands of a run: dial the project's pppd peer before the
// connect (with the pause and the dial window), mirror the dial-up states
// into the protocol ("# DFÜ : ...") and the window, and hang up at the end
// of a run when the project asks for it ("adis").
//
// The window answers through DialupUi: the questions for user name and
// password and the modeless dial window (DialupView). Without one the
// command dials without a window and asks nothing.

#include "platform/Ras.h"

#include <QString>

#include <memory>

class MainServices;
class Project;
class Protocol;
class TmsEstTimer;

// The dial window as the dial-up command drives it.
class DialupView {
public:
    virtual ~DialupView() = default;
    virtual void setEntry(const QString& entry) = 0;   // the phone-book entry
    virtual void setStatus(const QString& status) = 0; // the entry's status text
    virtual void clearLines() = 0;
    virtual void addLine(const QString& line) = 0;
    // Seconds left before dialling: the bar and "Warte n Sekunden".
    virtual void setCountdown(int seconds) = 0;
    // "Wählen" was pressed: dial at once.
    virtual bool dialNow() const = 0;
    virtual void resetDialNow() = 0;
    virtual void showWindow() = 0;
};

class DialupUi {
public:
    virtual ~DialupUi() = default;
    // A line of text from the user ("" when none is given).
    virtual QString askText(const QString& caption, const QString& prompt, bool masked) = 0;
    // The dial window; its "Abbrechen" sets `cancel`.
    virtual std::unique_ptr<DialupView> createDialWindow(bool& cancel) = 0;
    // The window's modem button: shown while the open project has a dial-up
    // object, its picture and enabling follow whether a line is up.
    virtual void showDialupObject(bool /*exists*/) {}
    virtual void showLineState(bool /*lineUp*/) {}
    // The automatic hang-up command ("Modem trennen") is enabled or disabled.
    virtual void modemOffEnabled(bool /*enabled*/) {}
    // The user hung up: the server session ends and the file list is shown.
    virtual void endServerSession() {}
};

class DialupCommands {
public:
    DialupCommands(Project& project, Protocol& protocol, MainServices* services, PppSetup setup = {});
    ~DialupCommands();

    DialupUi* Ui = nullptr;
    TmsEstTimer* EstTimer = nullptr;

    // The entry name of the dial-up line that is up; "" when none.
    QString DialupEntry;
    bool DialupReady = false;
    bool DialupCancel = false;

    // The dial-up object of the open project (null when the project does not
    // dial or the system has no entries): made when the project's settings
    // are read (and at construction for the project open then), kept from
    // one dialling project to the next with the line it holds, and dropped
    // for a project that does not dial (a pending automatic hang-up is made
    // first).
    void LoadProject();
    TRAS* Ras() const { return ras_.get(); }
    // The system's entries (the peers), empty where there is no pppd.
    QStringList SystemEntries() const;
    bool Available() const;
    const PppSetup& Setup() const { return setup_; }

    // Dials the open project's entry unless a line is up ("dpause", "adis").
    void ActionModemConnectExecute();
    // The project manager's connection test: dials the entry chosen there
    // with the user and password given there (asked for when empty) unless
    // a line is up. The line stays up; the open project's object is then
    // what it was.
    void TestDial(const QString& entry, const QString& user, const QString& password, int pause);
    // The automatic hang-up at the end of a run: only after a dial with "adis".
    void ActionModemOffExecute();
    bool ActionModemOffEnabled() const { return modemOffEnabled_; }
    // The user's hang-up ("DFÜ-Verbindung trennen"): asks, ends the server
    // session and hangs up the line that is up, also one that was brought
    // up outside the program.
    void ActionModemOffButtonExecute();
    void RASStateChanged();
    // Refreshes DialupEntry from the active lines (the one-second tick).
    void RefreshDialupEntry();
    // The estimator's one-second tick: DialupEntry and the window's picture.
    void Tick();
    // The end of the program: a pending automatic hang-up is made; any other
    // line is left up.
    void ProgramEnd();

private:
    bool wait(int ms);
    void connectStep(int pause, bool autoHangUp);
    void setModemOffEnabled(bool enabled);
    void dropObject();
    // A dial-up object for the entries of this system; false when there is none.
    bool makeObject();

    Project& project_;
    Protocol& protocol_;
    MainServices* services_;
    PppSetup setup_;
    std::unique_ptr<TRAS> ras_;
    DialupView* view_ = nullptr;
    bool connecting_ = false;
    bool modemOffEnabled_ = false;
};
