/*
 * Runs the network tool dialog: a forward or reverse DNS look-up, a single ping, or a trace route
 * to the address in the history box, with the results shown in Memo1. Button5, and Enter through
 * EnterFilter, picks one of the actions by ComboBox1's index. Look-ups finish asynchronously
 * through QHostInfo, while pings and trace hops run on threads from StartPingThread and report
 * back through startThread's callback. A trace first pings the target to learn its address, then
 * starts one job per TTL while it pumps events. The memo text is kept as head lines, numbered hop
 * rows and tail lines, so hop answers that arrive out of order still land in place.
 */
#include "dialogs/FennoxerDnsTest.h"

#include "dialogs/ModalAnswers.h"
#include "platform/MessagePump.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/SocketErrors.h"
#include "projects/LogFiles.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// The values named "1", "2", … under this key hold the address history, newest first.
const QString kHistoryKey = QStringLiteral("Software\\Nuvik\\fennoxer\\MRUdns");
constexpr int kMaxAddressLength = 120;
// A trace starts the next hop job no sooner than this after the previous one, unless all pending
// jobs have already answered.
constexpr int kLaunchSpacingMs = 500;
// A trace also starts a new hop only while fewer than this many jobs are outstanding.
constexpr int kMaxPendingHops = 6;
// After the last launch, the trace waits this long for the hops still out before it stops their
// threads.
constexpr int kFinalWaitMs = 30000;
// Timed-out hops are counted over the whole trace, not in a row; reaching this count stops the
// trace.
constexpr int kTimeoutsToStop = 8;

// "%2d  %4d  %-16s  %s" without trailing blanks.
QString hopLine(int hop, int ms, const QString& address, const QString& name)
{
    QString line = QStringLiteral("%1  %2  %3  %4").arg(hop, 2).arg(ms, 4).arg(address, -16).arg(name);
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

// The line for a name that the resolver did not know.
QString unresolved(const QString& target)
{
    return QStringLiteral("Ping für (") + target.trimmed()
           + QStringLiteral(") nicht möglich, Fehler : Die Adresse wurde nicht gefunden");
}

// Enter in the address field: keeps the address in the history and runs
// the chosen operation, as "Ausführen" does.
class EnterFilter : public QObject {
public:
    explicit EnterFilter(TDNSTest* tool) : QObject(tool), tool_(tool) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Puts the typed text into the history first, so that takeTypedAddress finds it
                // when the chosen action runs.
                tool_->acMRUComboBox1KeyPress();
                // After the key's own handling: a trace waits until it ends.
                QMetaObject::invokeMethod(tool_->Button5, &QAbstractButton::click, Qt::QueuedConnection);
                // Eaten, so neither the combo box nor the dialog handles the same Enter as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TDNSTest* tool_;
};

} // namespace

TDNSTest::TDNSTest(Registry& registry, QString siteUrl, QWidget* owner)
    : QDialog(owner), registry_(registry), siteUrl_(std::move(siteUrl))
{
    setObjectName(QStringLiteral("DNSTest"));
    setWindowTitle(QStringLiteral("   Tool [ dns, ping, traceroute ]"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);

    doName = new QAction(QStringLiteral("IP abfragen"), this);
    doIP = new QAction(QStringLiteral("Adresse abfragen"), this);
    DoPing = new QAction(QStringLiteral("Ping"), this);
    DoTrace = new QAction(QStringLiteral("Trace"), this);
    doName->setObjectName(QStringLiteral("doName"));
    doIP->setObjectName(QStringLiteral("doIP"));
    DoPing->setObjectName(QStringLiteral("DoPing"));
    DoTrace->setObjectName(QStringLiteral("DoTrace"));
    connect(doName, &QAction::triggered, this, [this] { doNameExecute(); });
    connect(doIP, &QAction::triggered, this, [this] { doIPExecute(); });
    connect(DoPing, &QAction::triggered, this, [this] { DoPingExecute(); });
    connect(DoTrace, &QAction::triggered, this, [this] { DoTraceExecute(); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Adresse eingeben (z.B. ftp.meine-homepage.de)")), 0, 0, 1, 3);
    acMRUComboBox1 = new QComboBox;
    acMRUComboBox1->setObjectName(QStringLiteral("acMRUComboBox1"));
    acMRUComboBox1->setEditable(true);
    acMRUComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // The same length limit that SelectAddress applies.
    acMRUComboBox1->lineEdit()->setMaxLength(kMaxAddressLength);
    acMRUComboBox1->setToolTip(QStringLiteral("Name oder IP-Adresse, z.B. ftp.meine-homepage.de oder 192.168.1.1"));
    // The key goes to the combo box when it has the focus, and to its field
    // when a click put the focus there.
    auto* enter = new EnterFilter(this);
    acMRUComboBox1->installEventFilter(enter);
    acMRUComboBox1->lineEdit()->installEventFilter(enter);
    acMRUComboBox1->setMinimumWidth(260);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Indexes 0 to 2 are the cases that Button5Click switches on; the reverse look-up has its own
    // Button2.
    ComboBox1->addItems({QStringLiteral("IP abfragen"), QStringLiteral("Ping"), QStringLiteral("Traceroute")});
    Button5 = new QPushButton(QStringLiteral("Ausführen"));
    Button5->setObjectName(QStringLiteral("Button5"));
    // No button is default or auto-default, so QDialog never presses a button on Enter, and Enter
    // reaches only EnterFilter.
    Button5->setDefault(false);
    Button5->setAutoDefault(false);
    Button6 = new QPushButton(QStringLiteral("Abbrechen"));
    Button6->setObjectName(QStringLiteral("Button6"));
    Button6->setAutoDefault(false);
    // Enabled only while Button5Click runs an operation.
    Button6->setEnabled(false);
    grid->addWidget(acMRUComboBox1, 1, 0);
    grid->addWidget(ComboBox1, 1, 1);
    grid->addWidget(Button5, 1, 2);
    grid->addWidget(Button6, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("IP eingeben")), 2, 0, 1, 3);
    IPEdit = new QLineEdit;
    IPEdit->setObjectName(QStringLiteral("IPEdit"));
    // Lets through only partial dotted numbers, at most four groups of at most three digits; a
    // value such as "999.1" still passes here and is refused by doIPExecute.
    IPEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}(\\.[0-9]{0,3}){0,3}")), IPEdit));
    Button2 = new QPushButton(doIP->text());
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, doIP, &QAction::trigger);
    grid->addWidget(IPEdit, 3, 0);
    grid->addWidget(Button2, 3, 1);

    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // The fixed-width font keeps the hopLine columns aligned.
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setMinimumSize(560, 260);

    Label2 = new QLabel(QStringLiteral("Stellen Sie zuerst eine Verbindung ins Internet her, indem Sie Ihren "
                                       "Browser starten und eine Internetseite aufrufen."));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Button1 = new QPushButton(QStringLiteral("Browser starten"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    Button4 = new QPushButton(QStringLiteral("Schließen"));
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label2, 1);
    bottom->addWidget(Button1);
    bottom->addWidget(Button4);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Memo1, 1);
    layout->addLayout(bottom);

    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { shell::openDefault(siteUrl_); });
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    loadHistory();
    // An empty selection chooses no item and keeps the typed text.
    showHistory(QString());
    // Traceroute is preset as the operation.
    ComboBox1->setCurrentIndex(2);
}

TDNSTest::~TDNSTest()
{
    if (dnsBusy_)
        QHostInfo::abortHostLookup(lookupId_);
    // Threads of this window that still wait for their echo: their results
    // would be dropped, so they end now.
    for (int slot : hopSlots_)
        if (slot > 0)
            StopPingThread(slot);
}

int TDNSTest::Execute()
{
    return ExecModal(*this);
}

// ---------------------------------------------------------------- history

void TDNSTest::loadHistory()
{
    history_.clear();
    // Reads the values in order and skips blank entries and case-insensitive duplicates, so when
    // two entries match, the first one stays.
    for (int i = 1; i <= kHistorySize; ++i) {
        const QString entry = registry_.readString(kHistoryKey, QString::number(i)).trimmed();
        if (!entry.isEmpty() && !history_.contains(entry, Qt::CaseInsensitive))
            history_ << entry;
    }
}

void TDNSTest::saveHistory()
{
    // Values past the list's length are deleted, so a shorter list leaves no stale entries behind.
    for (int i = 1; i <= kHistorySize; ++i) {
        if (i <= history_.size())
            registry_.writeString(kHistoryKey, QString::number(i), history_[i - 1]);
        else
            registry_.deleteValue(kHistoryKey, QString::number(i));
    }
}

void TDNSTest::showHistory(const QString& select)
{
    // The list is shown sorted without regard to case, while history_ keeps the newest-first order
    // that is used for trimming and saving.
    QStringList sorted = history_;
    sorted.sort(Qt::CaseInsensitive);
    // Saved first, because clear() also empties the edit field.
    const QString typed = acMRUComboBox1->currentText();
    acMRUComboBox1->clear();
    acMRUComboBox1->addItems(sorted);
    // indexOf is case-sensitive here; that is enough, because select is either empty or a string
    // that is already in history_.
    const int index = select.isEmpty() ? -1 : sorted.indexOf(select);
    acMRUComboBox1->setCurrentIndex(index);
    acMRUComboBox1->setEditText(index >= 0 ? select : typed);
}

void TDNSTest::SelectAddress(const QString& address)
{
    // The text is trimmed and cut to 120 characters; an empty text changes nothing.
    const QString text = address.trimmed().left(kMaxAddressLength);
    if (text.isEmpty())
        return;
    // A known address, in any letter case, is only selected with its stored spelling; it is
    // neither moved to the front nor saved again.
    for (int i = 0; i < history_.size(); ++i)
        if (history_[i].compare(text, Qt::CaseInsensitive) == 0) {
            showHistory(history_[i]);
            return;
        }
    // A new address goes first, and once the list exceeds kHistorySize the oldest entries drop off
    // before the registry is rewritten.
    history_.prepend(text);
    while (history_.size() > kHistorySize)
        history_.removeLast();
    saveHistory();
    showHistory(text);
}

void TDNSTest::acMRUComboBox1KeyPress()
{
    SelectAddress(acMRUComboBox1->currentText());
}

bool TDNSTest::takeTypedAddress()
{
    // An address typed but not yet chosen from the history is taken as it
    // stands, and kept in the history as Enter keeps it.
    if (historyIndex() < 0)
        SelectAddress(acMRUComboBox1->currentText());
    // True once the edit text exactly matches an item, which SelectAddress ensures by showing the
    // stored spelling; an empty text is never found.
    return historyIndex() >= 0;
}

int TDNSTest::historyIndex() const
{
    // Exact and case-sensitive: typing "Host" when the list holds "host" counts as not chosen, so
    // SelectAddress replaces the text with "host".
    return acMRUComboBox1->findText(acMRUComboBox1->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

// ---------------------------------------------------------------- Memo1

void TDNSTest::memoClear()
{
    // Resetting hopRowsStarted_ makes memoAdd write to the head again until a trace switches it.
    memoHead_.clear();
    hopRows_.clear();
    memoTail_.clear();
    hopRowsStarted_ = false;
    memoShow();
}

void TDNSTest::memoAdd(const QString& line)
{
    (hopRowsStarted_ ? memoTail_ : memoHead_) << line;
    memoShow();
}

void TDNSTest::writeHopLine(int hop, const QString& line)
{
    // Rows are keyed by hop number, so a later answer for the same hop replaces its row.
    hopRows_[hop] = line;
    memoShow();
}

QStringList TDNSTest::MemoLines() const
{
    QStringList lines = memoHead_;
    // Lists hops 1 up to the highest one received, and a missing hop becomes an empty line; rows
    // for hops 1 and 3 give row 1, an empty line, then row 3.
    const int last = hopRows_.isEmpty() ? 0 : hopRows_.lastKey();
    for (int hop = 1; hop <= last; ++hop)
        lines << hopRows_.value(hop);
    return lines + memoTail_;
}

void TDNSTest::memoShow()
{
    // The whole text is rebuilt on every change.
    Memo1->setPlainText(MemoLines().join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- commands

void TDNSTest::CursorOff()
{
    // Counted, so nested CursorOff and CursorOn pairs set and restore the override cursor only
    // once; a count above 0 also marks an operation as running for Button5Click and
    // FormCloseQuery.
    if (cursorBusy_++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TDNSTest::CursorOn()
{
    // Calls made at a count of zero do nothing.
    if (cursorBusy_ > 0 && --cursorBusy_ == 0)
        QApplication::restoreOverrideCursor();
}

void TDNSTest::Button5Click()
{
    // Refused while an operation or a look-up is still running, because the trace pumps events and
    // the window stays live; also refused when no address has been typed.
    if (cursorBusy_ > 0 || dnsBusy_ || acMRUComboBox1->currentText().trimmed().isEmpty())
        return;
    cancel_ = false;
    Button6->setEnabled(true);
    Button5->setEnabled(false);
    CursorOff();
    // Runs when this method returns. The trace returns only after its waits, so the buttons stay
    // switched for its whole run, while a ping or a look-up only starts here.
    const auto after = qScopeGuard([this] {
        Button6->setEnabled(false);
        Button5->setEnabled(true);
        CursorOn();
    });
    switch (ComboBox1->currentIndex()) {
    case 0: doName->trigger(); break;
    case 1: DoPing->trigger(); break;
    case 2: DoTrace->trigger(); break;
    default: break;
    }
}

void TDNSTest::Button6Click()
{
    // dnsBusy_ is cleared here so a new look-up can start, and the callback's check drops any late
    // answer.
    if (dnsBusy_) {
        QHostInfo::abortHostLookup(lookupId_);
        dnsBusy_ = false;
    }
    // The ping and trace callbacks and the trace's wait loops read this flag.
    cancel_ = true;
    Button6->setEnabled(false);
}

bool TDNSTest::FormCloseQuery()
{
    cancel_ = true;
    // Setting cancel_ ends a running trace's waits, and the close is refused while the cursor
    // count shows an operation still unwinding; a later close succeeds.
    return cursorBusy_ == 0;
}

void TDNSTest::done(int result)
{
    // Button4's reject and the window's close button both end up here, so each of them is held
    // back the same way.
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

void TDNSTest::doNameExecute()
{
    memoClear();
    memoAdd(QStringLiteral("Warte auf DNS..."));
    // No cursor count here: the look-up is asynchronous and only dnsBusy_ marks it as running.
    dnsBusy_ = true;
    reverseLookup_ = false;
    lookedUp_ = acMRUComboBox1->currentText().trimmed();
    // The stored id lets the callback drop answers from an aborted or replaced look-up.
    lookupId_ = QHostInfo::lookupHost(lookedUp_, this,
                                      [this](const QHostInfo& info) { WSocket1DnsLookupDone(info); });
}

void TDNSTest::doIPExecute()
{
    const QString ip = IPEdit->text().trimmed();
    QHostAddress address;
    // Only a complete IPv4 address passes; partial text that the validator allowed is refused
    // here.
    if (ip.isEmpty() || !address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        ShowInfoCountdown(QStringLiteral("Fehlerhafte IP angegeben"), {}, 0);
        return;
    }
    memoClear();
    memoAdd(QStringLiteral("Warte auf DNS..."));
    // The cursor pair covers only the start of the look-up, which returns at once.
    CursorOff();
    dnsBusy_ = true;
    reverseLookup_ = true;
    lookedUp_ = address.toString();
    lookupId_ = QHostInfo::lookupHost(lookedUp_, this,
                                      [this](const QHostInfo& info) { WSocket1DnsLookupDone(info); });
    CursorOn();
}

void TDNSTest::WSocket1DnsLookupDone(const QHostInfo& info)
{
    if (info.lookupId() != lookupId_ || !dnsBusy_)
        return; // cancelled
    if (info.error() != QHostInfo::NoError) {
        // Only "not found" is told apart; any other failure is reported as a temporary error.
        const int code = info.error() == QHostInfo::HostNotFound ? sockerr::WSAHOST_NOT_FOUND : sockerr::WSATRY_AGAIN;
        memoAdd(ErrorCodeText(code) + QStringLiteral(" (") + lookedUp_ + QLatin1Char(')'));
    } else {
        // On success the waiting line is cleared; on an error above it stays, and the message
        // follows it.
        memoClear();
        // A reverse look-up answers the name, a forward one the addresses.
        if (reverseLookup_) {
            if (!info.hostName().isEmpty())
                memoAdd(info.hostName());
        } else {
            for (const QHostAddress& address : info.addresses())
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    memoAdd(address.toString());
        }
        const QStringList lines = MemoLines();
        // The first line fills IPEdit only when it starts with a digit from 1 to 9, which is the
        // case for an address from a forward look-up; a name starting with a letter leaves the
        // field as it is, and an empty result clears it.
        if (!lines.isEmpty() && !lines.first().isEmpty() && lines.first()[0] >= QLatin1Char('1') &&
            lines.first()[0] <= QLatin1Char('9'))
            IPEdit->setText(lines.first());
        else if (lines.isEmpty())
            IPEdit->clear();
    }
    dnsBusy_ = false;
}

int TDNSTest::startThread(const PingJob& job, bool trace)
{
    // The thread may report after this window is gone; the QPointer turns such a callback into a
    // no-op.
    QPointer<TDNSTest> self(this);
    // Returns the slot from StartPingThread, and callers treat a value of 0 or less as a failed
    // start.
    return StartPingThread(job, this, [self, trace](const PingResult& result) {
        if (!self)
            return;
        if (trace)
            self->TraceHopDone(result);
        else
            self->PingDone(result);
    });
}

void TDNSTest::DoPingExecute()
{
    if (!takeTypedAddress())
        return;
    memoClear();
    PingJob job;
    job.target = acMRUComboBox1->currentText();
    job.timeoutMs = kEchoTimeoutMs;
    // The TTL is set to the hop limit so that the echo can reach the target.
    job.ttl = kMaxHops;
    startThread(job, false);
}

void TDNSTest::PingDone(const PingResult& result)
{
    // Unregistered before any check, so dropped results also free their slot.
    UnregisterPingThread(result.job.slot, result.threadId);
    if (cancel_ || PingThreadsEnding() || result.stopped)
        return;
    // There are three outcomes: an echo came back, the name did not resolve, or an address was
    // found but no echo came, which is reported with the thread's error text.
    if (result.reply.replies > 0)
        memoAdd(QStringLiteral("%1, empfange %2 Bytes von %3 in %4ms")
                    .arg(result.job.target)
                    .arg(result.reply.dataSize)
                    .arg(result.reply.replyAddressText)
                    .arg(result.reply.roundTripMs));
    else if (result.reply.targetAddress.isEmpty())
        memoAdd(unresolved(result.job.target));
    else
        memoAdd(result.job.target + QStringLiteral(", ") + result.reply.errorText);
}

void TDNSTest::DoTraceExecute()
{
    if (!takeTypedAddress())
        return;
    const auto failed = [this] { memoAdd(QStringLiteral("Fehler beim Senden")); };
    cancel_ = false;
    stop_ = false;
    const QString target = NumberToDottedIp(acMRUComboBox1->currentText());
    memoClear();
    memoAdd(QStringLiteral("Trace Route : ") + acMRUComboBox1->currentText());
    timeouts_ = 0;
    pending_ = 0;
    // Per-trace state is reset before any thread starts, because the callbacks write into these
    // arrays by hop number.
    for (int i = 0; i < kMaxHops; ++i) {
        hopAddresses_[i].clear();
        hopSlots_[i] = 0;
    }
    destination_.clear();

    PingJob locate;
    locate.target = target;
    locate.timeoutMs = kEchoTimeoutMs;
    locate.ttl = kMaxHops;
    // Hop -1 marks the first probe, which only learns the destination address and writes its own
    // ping line.
    locate.hop = -1;
    if (startThread(locate, true) <= 0)
        return failed();
    ++pending_;
    // Events are pumped until the probe's callback lowers pending_ or the echo timeout plus one
    // second has passed; an empty destination_ then means the name did not resolve or no answer
    // came in time.
    pump::waitFor([this] { return pending_ <= 0; }, kEchoTimeoutMs + 1000);
    if (destination_.isEmpty())
        return;

    hopRowsStarted_ = true; // the header row: the last line now
    // One job per TTL, counting up from 1, and each hop's answer fills the row for that hop.
    for (int hop = 1; hop <= kMaxHops; ++hop) {
        PingJob job;
        job.target = destination_;
        job.timeoutMs = kEchoTimeoutMs;
        job.ttl = hop;
        job.reverseLookup = true;
        job.hop = hop;
        // The slot is kept so the final clean-up and the destructor can stop the thread;
        // TraceHopDone clears it once the answer arrives.
        hopSlots_[hop - 1] = startThread(job, true);
        if (hopSlots_[hop - 1] <= 0)
            return failed();
        ++pending_;
        QElapsedTimer started;
        started.start();
        // Waits with no time limit until all jobs have answered, the user cancels, the trace
        // stops, or at least 500 ms have passed with fewer than 6 jobs outstanding; with 5 pending
        // after 500 ms the next hop starts, but with 6 it waits.
        pump::waitFor(
            [&] {
                return pending_ <= 0 || cancel_ || stop_ ||
                       (started.elapsed() >= kLaunchSpacingMs && pending_ < kMaxPendingHops);
            },
            -1);
        // stop_ is set when the destination answers or when too many hops time out.
        if (cancel_ || stop_)
            break;
    }
    pump::waitFor([this] { return pending_ <= 0 || cancel_; }, kFinalWaitMs);
    // Threads still running are stopped and their slots zeroed, so a late callback no longer
    // matches a slot.
    if (pending_ > 0)
        for (int& slot : hopSlots_) {
            if (slot > 0)
                StopPingThread(slot);
            slot = 0;
        }
    if (cancel_)
        memoAdd(QStringLiteral("Abbruch durch Anwender"));
    memoAdd(QStringLiteral("Trace Route komplett"));
}

void TDNSTest::TraceHopDone(const PingResult& result)
{
    // Decremented before the checks, so cancelled or stopped answers still release the waits in
    // DoTraceExecute.
    if (pending_ > 0)
        --pending_;
    UnregisterPingThread(result.job.slot, result.threadId);
    // Cleared only while the slot still belongs to this hop, so a stale answer cannot clear a
    // newer job's slot.
    if (result.job.hop > 0 && result.job.hop <= kMaxHops && hopSlots_[result.job.hop - 1] == result.job.slot)
        hopSlots_[result.job.hop - 1] = 0;
    if (cancel_ || PingThreadsEnding() || result.stopped)
        return;
    const int hop = result.job.hop;
    if (result.reply.replies == 0) {
        // Even without an echo, the probe hands on any resolved address, and the trace goes on
        // with it.
        if (hop < 0) {
            destination_ = result.reply.targetAddress;
            memoAdd(destination_.isEmpty() ? unresolved(result.job.target)
                                           : QStringLiteral("Ping für (") + destination_
                                                 + QStringLiteral(") nicht möglich, Fehler : ") + result.reply.errorText);
            return;
        }
        // Once the trace has stopped, later timeouts are not written, so rows past the destination
        // stay empty.
        if (stop_)
            return;
        const QString line = hopLine(hop, 0, QStringLiteral(" "), QStringLiteral("Request Zeitüberschreitung"));
        // The eighth timeout in one trace sets stop_, which ends further launches; the row for
        // that hop is still written.
        if (++timeouts_ == kTimeoutsToStop) {
            memoAdd(QStringLiteral("Angehalten wegen zu vieler Fehler"));
            stop_ = true;
        }
        writeHopLine(hop, line);
        return;
    }
    if (hop < 0) {
        destination_ = result.reply.targetAddress;
        memoAdd(QStringLiteral("Ping %1 Bytes %2 msecs").arg(result.reply.dataSize).arg(result.reply.roundTripMs));
        return;
    }
    const QString address = result.reply.replyAddressText;
    if (!address.isEmpty()) {
        // Once the destination answers, no more hops are launched, but hops already sent still
        // report.
        if (address == destination_)
            stop_ = true;
        // An address already shown for another hop drops this answer, so a destination that
        // answers at several TTLs appears only once.
        for (const QString& known : hopAddresses_)
            if (known == address)
                return;
        if (hop <= kMaxHops)
            hopAddresses_[hop - 1] = address;
    }
    // An answer without a reply address is still written, with an empty address column.
    writeHopLine(hop, hopLine(hop, result.reply.roundTripMs, address, result.replyName));
}
