// The three views, the client commands' connected state, the status bar,
// the sort marks and the deletion question.
#include "mainwindow/MainWindow.h"
#include "mainwindow/DialupLink.h"
#include "mainwindow/ClientView.h"
#include "transfer/TransferEngine.h"

#include "projects/GeneralTools.h"
#include "projects/JkmTimer.h"
#include "transfer/DialupCommands.h"
#include "transfer/EstTimer.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTreeView>

#include <cmath>

namespace {

// Text that StatusBarClickAt puts into panel 0 when the user clicks panel 0 or panel 1.
const QString kPanel0Explanation = QStringLiteral("Zeigt Hinweise zu den Komponenten unter dem Mauszeiger");
const QString kPanel1Explanation = QStringLiteral("Zeigt wie lange eine Verbingung zum Server besteht");

} // namespace

// Switches among three pages: 0 shows hdDateien, 1 the client page, 2 hdAuto without the menu bar.
// Any other mode keeps the current page but still does the common steps and is recorded as
// viewMode_.
void TForm1::SetViewMode(int mode)
{
    // A nested call made while a switch is running is dropped and leaves viewMode_ unchanged.
    if (viewSwitchGuard_)
        return;
    viewSwitchGuard_ = true;
    // The destructor runs on every way out of the function, so viewMode_ is set only after the
    // switch has finished, and the guard is always released.
    struct Done {
        TForm1* w;
        int mode;
        ~Done()
        {
            w->viewMode_ = mode;
            w->viewSwitchGuard_ = false;
        }
    } done{this, mode};

    // Every switch starts disconnected; only mode 1 turns the connected state back on below.
    SetConnectedState(false);
    TrayIcon1->setToolTip(QString());
    Client->ShellTree2->setEnabled(false);
    ClearStatusBar();
    // The timer and data commands are off in the client view only.
    Zeitsteuerung1->setEnabled(mode != 1);
    iDaten->setEnabled(mode != 1);
    switch (mode) {
    case 0:
        menuBar()->setVisible(true);
        clientArea->setCurrentWidget(hdDateien);
        break;
    case 1: {
        menuBar()->setVisible(true);
        acLabelLokal->setText(QStringLiteral("Lokaler Computer : ") + QSysInfo::machineHostName() +
                              QStringLiteral("  Projekt : ") + CurrentProject());
        Client->PrepareToShow();
        clientArea->setCurrentWidget(hdClient);
        // The upper pane gets PaneRatio of the page height, truncated: for example, a height of
        // 500 with a ratio of 0.45 gives 225.
        Client->SetUpperHeight(int(double(hdClient->height()) * double(PaneRatio)));
        SetConnectedState(true);
        break;
    }
    case 2:
        menuBar()->setVisible(false);
        clientArea->setCurrentWidget(hdAuto);
        break;
    default:
        break;
    }
}

// The disconnect action follows `connected`. Every action whose tag is 1 takes the opposite state,
// and the start-client action also needs a current project.
void TForm1::SetConnectedState(bool connected)
{
    if (QAction* a = action(QStringLiteral("ActionDisConnect")))
        a->setEnabled(connected);
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it)
        if (ActionTag(it.value()->objectName()) == 1)
            it.value()->setEnabled(!connected);
    if (QAction* a = action(QStringLiteral("ActionStarteClient")))
        a->setEnabled(!connected && !CurrentProject().isEmpty());
    if (Client)
        Client->SetActive(connected);
}

void TForm1::ClearStatusBar()
{
    fileList_.ClearStatusBar();
}

// A click left of panel 0's width explains panel 0. A click from panel 1's left edge, less the
// layout spacing, to its right edge explains panel 1. Any other click leaves the text as it is.
void TForm1::StatusBarClickAt(int x)
{
    int sum = statusPanel0->width();
    if (x < sum) {
        statusPanel0->setText(kPanel0Explanation);
        return;
    }
    sum = statusPanel1->geometry().right() + 1;
    if (x < sum && x >= statusPanel1->geometry().left() - statusBar()->layout()->spacing())
        statusPanel0->setText(kPanel1Explanation);
}

void TForm1::StatusBarResize()
{
    // Panel 0 takes what panel 1 and a 16-pixel reserve leave, and never less than 0.
    const int width = statusBar()->contentsRect().width() - statusPanel1->width() - 16;
    statusPanel0->setFixedWidth(qMax(0, width));
}

void TForm1::hdAutoResize()
{
    if (autoResizeGuard_)
        return;
    autoResizeGuard_ = true;
    // Panel5 keeps a 30-pixel margin and grows to at most 770×500, centred. For example, a width
    // of 1000 gives 770 at left 115, and a width of 600 gives 540 at left 30.
    constexpr int M = 30, W = 770, H = 500;
    const int w = hdAuto->width(), h = hdAuto->height();
    int left = M, width = w - 2 * M, top = M, height = h - 2 * M;
    if (w > W + 2 * M) {
        width = W;
        left = (w - W) / 2;
    }
    if (h > H + 2 * M) {
        height = H;
        top = (h - H) / 2;
    }
    Panel5->setGeometry(left, top, qMax(0, width), qMax(0, height));
    autoResizeGuard_ = false;
}

// The ratio kept here sizes the upper pane the next time the client view is shown.
void TForm1::Splitter1Moved()
{
    if (hdClient->height() > 0)
        PaneRatio = float(acp4->height()) / float(hdClient->height());
}

// Returns false when no time has passed. Up to 32767 bytes it multiplies first for precision,
// above that it divides first: 20000 bytes in 1500 ms give 13333, and 100000 bytes give 66 × 1000
// = 66000.
bool ThroughputPerSecond(qint32 bytes, quint32 elapsedMs, qint32& perSecond)
{
    if (elapsedMs == 0)
        return false;
    const qint64 elapsed = qint64(elapsedMs);
    if (bytes <= 32767)
        perSecond = qint32((qint64(bytes) * 1000) / elapsed);
    else
        perSecond = qint32((qint64(bytes) / elapsed) * 1000);
    return true;
}

// Kilobytes are rounded half up (1536 gives "2 kb"). Megabytes and gigabytes have two decimals
// with a German comma (1572864 gives "1,50 mb").
QString FormatTransferSize(qint32 n)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    if (n == 0)
        return QStringLiteral("-");
    if (n > 0 && n < 1024)
        return QString::number(n) + QStringLiteral(" b");
    if (n >= 1024 && n < 1048576)
        return QString::number(qint64(std::floor(double(n) / 1024.0 + 0.5))) + QStringLiteral(" kb");
    if (n >= 1048576 && n < 1073741824)
        return german.toString(double(n) / 1048576.0, 'f', 2) + QStringLiteral(" mb");
    return german.toString(double(n) / 1073741824.0, 'f', 2) + QStringLiteral(" gb");
}

void TForm1::msEstTimer1DisplayEstTime(const QString& remaining)
{
    // Whether a dial-up line is up, also one brought up outside the program.
    if (DialupCommands* dialup = WindowDialupCommands(*this))
        dialup->Tick();
    if (engine && engine->isRunning())
        SetProgressRemaining(remaining);
    if (engine && engine->sessionActive()) {
        // The difference is taken unsigned, so it stays right when the counter wraps around.
        const qint32 bytes = qint32(quint32(msEstTimer1->Current) - quint32(lastBytes_));
        const qint64 now = qint64(MillisecondTick());
        const quint32 elapsed = quint32(now) - quint32(lastTick_);
        qint32 rate = 0;
        if (ThroughputPerSecond(bytes, elapsed, rate)) {
            SetProgressThroughput(FormatTransferSize(rate));
            // Tag counts the ticks since data last flowed or a keep-alive went out. A positive
            // rate resets it to -1, so the next increment makes it 0.
            if (rate > 0)
                msEstTimer1->Tag = -1;
        }
        lastBytes_ = msEstTimer1->Current;
        lastTick_ = now;
        if (IsClientView()) {
            // In the client view, a keep-alive is sent after 60 ticks without data flow.
            ++msEstTimer1->Tag;
            if (msEstTimer1->Tag >= 60) {
                engine->sendKeepAlive();
                msEstTimer1->Tag = -1;
            }
        }
        statusPanel1->setText(engine->sessionElapsedText());
    }
}

void TForm1::ClearSortArrows(QHeaderView* header)
{
    header->setSortIndicatorShown(false);
    // Column -1 removes the mark from every column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
}

void TForm1::SetSortArrow(QHeaderView* header, int column, bool descending)
{
    ClearSortArrows(header);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Only a Yes answer returns true; any other answer keeps the files.
bool TForm1::MsgSecure(const QString& question)
{
    return TaskMessageDlg(QStringLiteral("Gelöschte Dateien/Ordner können nicht wieder hergestellt werden\r\r") + question,
                          mkWarning, mbtn::YesNo, 0, QString()) == mres::Yes;
}
