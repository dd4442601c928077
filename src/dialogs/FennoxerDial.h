#pragma once
// TAnwahl — the dial-up window: a small borderless window, not modal, that
// shows the phone-book entry, the pause before dialling and the dial-up
// states while the dial-up command waits; "Abbrechen" (and Esc) cancel the
// dial, "Wählen" dials at once. Its placement is kept in [Modem] "Bounds"
// of the settings file when it is closed.

#include "transfer/DialupCommands.h"

#include <QWidget>

class IniFile;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TAnwahl : public QWidget, public DialupView {
    Q_OBJECT
public:
    // `cancel`: the main window's DialupCancel; `ini`: the settings file (may be null).
    TAnwahl(QWidget* owner, bool& cancel, IniFile* ini);
    ~TAnwahl() override;

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QProgressBar* pb1 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* apl2 = nullptr;
    int apl2Tag = 0;

    void LoadBounds();
    void SaveBounds();
    void Button1Click();
    void apL2Click();
    // True when LoadBounds placed the window (else it is centred on its owner).
    bool Placed() const { return placed_; }

    // ---- DialupView
    void setEntry(const QString& entry) override;
    void setStatus(const QString& status) override;
    void clearLines() override;
    void addLine(const QString& line) override;
    void setCountdown(int seconds) override;
    bool dialNow() const override { return apl2Tag == 1; }
    void resetDialNow() override { apl2Tag = 0; }
    void showWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool& cancel_;
    IniFile* ini_;
    bool placed_ = false;
};
