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
    // are read.
    void LoadProject();
    TRAS* Ras() const { return ras_.get(); }
    // The system's entries (the peers), empty where there is no pppd.
    QStringList SystemEntries() const;
    bool Available() const;
    const PppSetup& Setup() const { return setup_; }

    void ActionModemConnectExecute();
    void ActionModemOffExecute();
    bool ActionModemOffEnabled() const { return modemOffEnabled_; }
    void RASStateChanged();
    // Refreshes DialupEntry from the active lines (the one-second tick).
    void RefreshDialupEntry();

private:
    bool wait(int ms);

    Project& project_;
    Protocol& protocol_;
    MainServices* services_;
    PppSetup setup_;
    std::unique_ptr<TRAS> ras_;
    DialupView* view_ = nullptr;
    bool connecting_ = false;
    bool modemOffEnabled_ = false;
};
