#pragma once
// The DNS and ping tool "Ist mein Server erreichbar?": forward and reverse
// DNS look-ups, ping, and trace route over up to 32 hops. Ping and trace
// route send their echo requests from worker threads (PingThreads.h); the
// results are handled here on the user-interface thread.

#include "dialogs/PingThreads.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

class QAction;
class QComboBox;
class QHostInfo;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Registry;

class TDNSTest : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHistorySize = 10;
    static constexpr int kMaxHops = 32;
    static constexpr int kEchoTimeoutMs = 4000;

    // `registry`: keeps the address history; `siteUrl`: what "Browser
    // starten" opens.
    TDNSTest(Registry& registry, QString siteUrl, QWidget* owner = nullptr);
    ~TDNSTest() override;

    QComboBox* acMRUComboBox1 = nullptr; // address, with the history
    QComboBox* ComboBox1 = nullptr;      // "IP abfragen", "Ping", "Traceroute"
    QPushButton* Button5 = nullptr;      // "Ausführen"
    QPushButton* Button6 = nullptr;      // "Abbrechen"
    QLineEdit* IPEdit = nullptr;
    QPushButton* Button2 = nullptr;      // action doIP
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;      // "Browser starten"
    QPushButton* Button4 = nullptr;      // "Schließen"
    QAction *doName = nullptr, *doIP = nullptr, *DoPing = nullptr, *DoTrace = nullptr;

    // Selects `address` in the history, adding it first when missing.
    void SelectAddress(const QString& address);
    QStringList History() const { return history_; } // most recent first
    // The lines of Memo1.
    QStringList MemoLines() const;
    bool DnsBusy() const { return dnsBusy_; }
    bool CursorBusy() const { return cursorBusy_ > 0; }
    int Pending() const { return pending_; }

    int Execute();

    void Button5Click();
    void Button6Click();
    void doNameExecute();
    void doIPExecute();
    void DoPingExecute();
    void DoTraceExecute();
    void acMRUComboBox1KeyPress(); // Enter
    // The window closes only while no command runs; every try cancels.
    bool FormCloseQuery();
    void done(int result) override;

private:
    void WSocket1DnsLookupDone(const QHostInfo& info);
    void PingDone(const PingResult& result);
    void TraceHopDone(const PingResult& result);
    void CursorOff();
    void CursorOn();
    int startThread(const PingJob& job, bool trace); // the slot
    int historyIndex() const;
    // Puts a typed address into the history; false when the field is empty.
    bool takeTypedAddress();
    void loadHistory();
    void saveHistory();
    void showHistory(const QString& select);
    // Memo1: the lines up to the trace's header row, the hop rows at their
    // hop's place, and the lines added after the header row was set.
    void memoClear();
    void memoAdd(const QString& line);
    void writeHopLine(int hop, const QString& line);
    void memoShow();

    Registry& registry_;
    QString siteUrl_;
    QStringList history_;
    int lookupId_ = -1;
    bool dnsBusy_ = false;
    bool reverseLookup_ = false;
    QString lookedUp_; // the address of the look-up under way
    int cursorBusy_ = 0;
    bool cancel_ = false;
    bool stop_ = false;
    int pending_ = 0;
    int timeouts_ = 0;
    QString hopAddresses_[kMaxHops];
    int hopSlots_[kMaxHops] = {};
    QString destination_;
    QStringList memoHead_;
    bool hopRowsStarted_ = false;
    QMap<int, QString> hopRows_;
    QStringList memoTail_;
};
