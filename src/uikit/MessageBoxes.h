#pragma once
// The message boxes of the program: a modal dialog per call with the kind's
// German title, icon and beep, the caller's buttons, an optional details
// area that the user unfolds, and an optional countdown that closes the box
// as if OK had been pressed. The procedures themselves (TaskMessageDlg and
// its short forms) live in projects/UiServices.h; InstallMessageBoxes()
// makes them show these dialogs.

#include "projects/UiServices.h"

#include <QDialog>
#include <QObject>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// Beep types of the box kinds.
constexpr unsigned kBeepOk = 0x00, kBeepHand = 0x10, kBeepQuestion = 0x20, kBeepExclamation = 0x30,
                   kBeepAsterisk = 0x40;

// The system beep of one type. The program's sink is the desktop's bell;
// tests install their own to hear which beep was given.
using BeepSink = std::function<void(unsigned type)>;
BeepSink SetBeepSink(BeepSink sink); // returns the previous sink (empty: the bell)
void MessageBeep(unsigned type);

// Title, beep type of a kind.
QString MessageKindTitle(int kind);
unsigned MessageKindBeep(int kind);

// Turns a message text into the label's rich text: everything is shown as
// written except "<b>" and "</b>", which mark bold text, and "<i>" and
// "</i>", which mark italic text, in the program's words (never inside a
// name put in with BoxName, projects/BoxText.h); CR, LF and CR LF break the
// line.
QString MessageToRichText(const QString& text);
// Whether the program's words hold that markup (else the text is shown as
// plain text).
bool HasMessageMarkup(const QString& text);

class TTaskDialog;

// The one object that handles the countdown ticks of every timed box.
class TMyClass : public QObject {
    Q_OBJECT
public:
    static TMyClass& instance();
    // One tick of a box's timer: lowers its remaining time and closes it
    // with result 1 when the time is up.
    void TaskDialogTimer(TTaskDialog* box);
};

// One box. Created and destroyed by each TaskMessageDlg call.
class TTaskDialog : public QDialog {
    Q_OBJECT
public:
    TTaskDialog(const QString& message, int kind, int buttons, int seconds, const QString& details,
                QWidget* owner);

    int kind() const { return kind_; }
    int remainingSeconds() const { return remaining_; }
    bool hasCountdown() const { return timer_ != nullptr; }
    QTimer* countdownTimer() const { return timer_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* detailsLabel() const { return detailsText_; }
    QPushButton* detailsToggle() const { return detailsToggle_; }
    // The button that answers with the result code (nullptr when the box has none).
    QPushButton* button(int result) const;
    QList<QPushButton*> buttons() const;
    // The answer of a box that nobody answers: OK, else No, else Cancel.
    int defaultAnswer() const { return DefaultBoxAnswer(buttonSet_); }

    // The countdown's step (TMyClass calls it each second).
    void countdownTick();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void toggleDetails();

    int kind_;
    int buttonSet_ = mbtn::OK;
    int remaining_ = 0;
    QTimer* timer_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* detailsText_ = nullptr;
    QPushButton* detailsToggle_ = nullptr;
    QList<QPair<QPushButton*, int>> buttons_;
    QWidget* owner_;
};

// The backend that shows TTaskDialog boxes.
class TaskDialogBackend : public MessageBoxBackend {
public:
    int taskMessageDlg(const QString& message, int kind, int buttons, int seconds, const QString& details) override;
};

// Makes TaskMessageDlg and its short forms show real boxes from now on.
void InstallMessageBoxes();
