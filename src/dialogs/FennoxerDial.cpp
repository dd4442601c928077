/*
 * Builds the dial-up window and shows the progress of a dial in it. The dial-up command writes the
 * entry, the status, the lines and the countdown through the DialupView methods and polls dialNow.
 * The buttons only set flags for the command to read: "Abbrechen" and Esc set the caller's cancel
 * flag through the stored reference, and "Wählen" sets apl2Tag to 1 until resetDialNow clears it.
 * The placement is read once in the constructor, after the owner-centred default, and written on
 * each close.
 */
#include "dialogs/FennoxerDial.h"

#include "platform/IniFile.h"
#include "projects/GeneralTools.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("Modem");
const QString kBounds = QStringLiteral("Bounds");

} // namespace

// cancel_ is a reference, so the caller's bool must outlive this window, because Button1Click
// writes straight into it.
TAnwahl::TAnwahl(QWidget* owner, bool& cancel, IniFile* ini)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), cancel_(cancel), ini_(ini)
{
    setObjectName(QStringLiteral("Anwahl"));
    setWindowTitle(QStringLiteral("ftp-fennoxer Modem"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    resize(420, 300);

    auto* frame = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setReadOnly(true);
    Edit2 = new QLineEdit(this);
    Edit2->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("  Modem-Anwahl"), this), 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("  Status              "), this), 1, 0);
    grid->addWidget(Edit2, 1, 1);
    frame->addLayout(grid);
    pb1 = new QProgressBar(this);
    // Ten steps, one for each second of the "Warte 10 Sekunden" wait; setCountdown clamps its
    // value into this range.
    pb1->setRange(0, 10);
    pb1->setTextVisible(false);
    frame->addWidget(pb1);
    Label3 = new QLabel(QStringLiteral("Warte 10 Sekunden"), this);
    frame->addWidget(Label3);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    frame->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Abbrechen"), this);
    apl2 = new QPushButton(QStringLiteral("Wählen"), this);
    buttons->addStretch();
    buttons->addWidget(apl2);
    buttons->addWidget(Button1);
    frame->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(apl2, &QPushButton::clicked, this, [this] { apL2Click(); });

    // Centred on the owner unless a stored placement says otherwise.
    if (owner) {
        const QRect o = owner->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
    // Runs after the centring, so any stored placement replaces the owner-centred position.
    LoadBounds();
}

TAnwahl::~TAnwahl() = default;

void TAnwahl::LoadBounds()
{
    if (!ini_)
        return;
    // The text has the form "left;top;width;height;state;" as SaveBounds writes it, and the
    // current geometry is passed as the default for fields 0 to 3.
    const QString bounds = ini_->readString(kSection, kBounds).trimmed();
    if (bounds.isEmpty())
        return;
    // Set for any non-empty stored text, so Placed is true also when the window is only maximized.
    placed_ = true;
    // State 2 maximizes and keeps the present geometry; state 1 (minimized) is handled like 0 and
    // restores the stored rectangle.
    if (GetFieldInt(bounds, 4, 0) == 2) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const QRect g = geometry();
    setGeometry(GetFieldInt(bounds, 0, g.left()), GetFieldInt(bounds, 1, g.top()), GetFieldInt(bounds, 2, g.width()),
                GetFieldInt(bounds, 3, g.height()));
}

void TAnwahl::SaveBounds()
{
    if (!ini_)
        return;
    const QRect g = geometry();
    // Example: a window at 100,50 that is 420 by 300 and not maximized is stored as
    // "100;50;420;300;0;".
    const int state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    ini_->writeString(kSection, kBounds,
                      QStringLiteral("%1;%2;%3;%4;%5;").arg(g.left()).arg(g.top()).arg(g.width()).arg(g.height()).arg(state));
    ini_->updateFile();
}

void TAnwahl::Button1Click()
{
    // Stops nothing itself; the waiting dial-up command must notice the flag.
    cancel_ = true;
}

void TAnwahl::apL2Click()
{
    // dialNow reports true only while this is 1, and resetDialNow puts it back to 0, so each click
    // is taken once.
    apl2Tag = 1;
}

void TAnwahl::closeEvent(QCloseEvent* event)
{
    SaveBounds();
    QWidget::closeEvent(event);
}

void TAnwahl::keyReleaseEvent(QKeyEvent* event)
{
    // Handled on release rather than on press, and the event is still passed on to QWidget.
    if (event->key() == Qt::Key_Escape)
        Button1Click();
    QWidget::keyReleaseEvent(event);
}

void TAnwahl::setEntry(const QString& entry)
{
    Edit1->setText(entry);
}

void TAnwahl::setStatus(const QString& status)
{
    Edit2->setText(status);
}

void TAnwahl::clearLines()
{
    Memo1->clear();
}

void TAnwahl::addLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void TAnwahl::setCountdown(int seconds)
{
    // Only the bar is clamped; the label shows the number as given, so 15 gives a full bar and
    // "Warte 15 Sekunden".
    pb1->setValue(std::clamp(seconds, pb1->minimum(), pb1->maximum()));
    Label3->setText(QStringLiteral("Warte ") + QString::number(seconds) + QStringLiteral(" Sekunden"));
}

void TAnwahl::showWindow()
{
    show();
    raise();
}
