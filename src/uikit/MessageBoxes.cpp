/*
 * Shows the program's modal message boxes and gives its beeps. taskMessageDlg builds one
 * TTaskDialog per call over the active owner, beeps for the kind and runs the dialog modally,
 * returning the result of the button that ended it. The dialog stacks an icon, the rich-text
 * message, an optional foldable details area and one push button per set bit, in kButtons order;
 * each button with a nonzero result ends the dialog with that code. With a countdown, a timer
 * started in showEvent sends each tick through the shared TMyClass object to countdownTick, which
 * ends the box with OK at zero. Without a countdown, Esc and the window's close are ignored.
 */
#include "uikit/MessageBoxes.h"
#include "uikit/QuestionsInView.h"
#include "uikit/UiTools.h"

#include "platform/MessagePump.h"
#include "projects/BoxText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Empty until SetBeepSink installs a sink; while empty, MessageBeep rings QApplication::beep.
BeepSink gBeepSink;

// Maps one bit of the caller's button set to the dialog result it gives and to its caption.
struct ButtonInfo {
    int bit;
    int result; // 0: the button closes nothing
    const char* caption;
};

// In the order of the set.
constexpr ButtonInfo kButtons[] = {
    {mbtn::Yes, mres::Yes, "&Ja"},
    {mbtn::No, mres::No, "&Nein"},
    {mbtn::OK, mres::OK, "OK"},
    {mbtn::Cancel, mres::Cancel, "Abbrechen"},
    {mbtn::Abort, mres::Abort, "&Abbrechen"},
    {mbtn::Retry, mres::Retry, "&Wiederholen"},
    {mbtn::Ignore, mres::Ignore, "&Ignorieren"},
    {mbtn::All, mres::All, "&Alle"},
    {mbtn::NoToAll, mres::NoToAll, "N&ein für alle"},
    {mbtn::YesToAll, mres::YesToAll, "Ja für &alle"},
    {mbtn::Help, 0, "&Hilfe"},
};

// The details toggle's two captions; toggleDetails swaps between them.
const QString kMoreInfo = QStringLiteral("Weitere Informationen!");
const QString kLessInfo = QStringLiteral("Weniger Informationen");

// SP_CustomBase means no icon: the constructor adds no icon label for any kind not listed here.
QStyle::StandardPixmap kindIcon(int kind)
{
    switch (kind) {
    case mkWarning: return QStyle::SP_MessageBoxWarning;
    case mkError: return QStyle::SP_MessageBoxCritical;
    case mkInformation: return QStyle::SP_MessageBoxInformation;
    case mkConfirmation: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_CustomBase;
    }
}

// A modal widget comes first, so a box opened from another box gets that box as its parent. Next
// comes the active window, then the first visible QMainWindow. nullptr gives a dialog without a
// parent.
QWidget* activeOwner()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    // No active window: the main window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

BeepSink SetBeepSink(BeepSink sink)
{
    // The previous sink goes back to the caller, so a test can put it back afterwards; an empty
    // sink means the bell.
    BeepSink previous = std::move(gBeepSink);
    gBeepSink = std::move(sink);
    return previous;
}

void MessageBeep(unsigned type)
{
    if (gBeepSink)
        gBeepSink(type);
    else
        QApplication::beep();
}

// An unknown kind gets the program name and the blanks only.
QString MessageKindTitle(int kind)
{
    switch (kind) {
    case mkWarning: return QStringLiteral("ftp-Fennoxer  Warnung");
    case mkError: return QStringLiteral("ftp-Fennoxer  Fehler");
    case mkInformation: return QStringLiteral("ftp-Fennoxer  Information");
    case mkConfirmation: return QStringLiteral("ftp-Fennoxer  Bestätigung");
    default: return QStringLiteral("ftp-Fennoxer  ");
    }
}

// An unknown kind beeps with kBeepOk.
unsigned MessageKindBeep(int kind)
{
    switch (kind) {
    case mkWarning: return kBeepExclamation;
    case mkError: return kBeepHand;
    case mkInformation: return kBeepAsterisk;
    case mkConfirmation: return kBeepQuestion;
    default: return kBeepOk;
    }
}

// Example: "a<b>x</b>\r\nb  c" becomes "a&lt;b&gt;x&lt;/b&gt;\nb  c" after escaping, then
// "a<b>x</b>\nb  c" once the tags come back, then "a<b>x</b><br>b &nbsp;c".
QString MessageToRichText(const QString& text)
{
    QString normal = text;
    // CR LF is turned into one LF first, so it gives one line break and not two.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Everything is escaped, so that names and server texts are shown as
    // written; only in the program's own words (outside the marked names)
    // the bold and italic markup comes back.
    QString html;
    // The callback gets each piece of the text together with whether it is a name; names stay
    // escaped whatever they hold.
    ForEachBoxPart(normal, [&html](const QString& piece, bool isName) {
        QString escaped = piece.toHtmlEscaped();
        if (!isName) {
            for (const char* tag : {"b", "i"}) {
                const QString name = QLatin1String(tag);
                // Only the bare tags come back, in any letter case ("<B>" too); a tag with
                // attributes stays escaped.
                escaped.replace(QStringLiteral("&lt;%1&gt;").arg(name), QStringLiteral("<%1>").arg(name),
                                Qt::CaseInsensitive);
                escaped.replace(QStringLiteral("&lt;/%1&gt;").arg(name), QStringLiteral("</%1>").arg(name),
                                Qt::CaseInsensitive);
            }
        }
        html += escaped;
    });
    // The breaks are put in after escaping, so their "<br>" is not escaped.
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // Rich text folds runs of blanks; the program's texts keep theirs.
    html.replace(QLatin1String("  "), QLatin1String(" &nbsp;"));
    return html;
}

bool HasMessageMarkup(const QString& text)
{
    return BoxHasMarkup(text);
}

// A function-local static, built on the first call; the timer connections of every box use it as
// their receiver.
TMyClass& TMyClass::instance()
{
    static TMyClass handler;
    return handler;
}

void TMyClass::TaskDialogTimer(TTaskDialog* box)
{
    // The tick lambda passes the data of a QPointer, which is null once the dialog is gone, so a
    // late tick does nothing.
    if (box)
        box->countdownTick();
}

TTaskDialog::TTaskDialog(const QString& message, int kind, int buttons, int seconds, const QString& details,
                         QWidget* owner)
    : QDialog(owner)
    , kind_(kind)
    , owner_(owner)
{
    setWindowTitle(MessageKindTitle(kind));
    setModal(true);
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    const QStyle::StandardPixmap icon = kindIcon(kind);
    // Unknown kinds get no icon label, and the message takes the whole width.
    if (icon != QStyle::SP_CustomBase) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("icon"));
        // The icon is sized by the style's message box metric, so it matches the platform's boxes.
        const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(extent, extent));
        iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        top->addWidget(iconLabel);
    }

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::RichText);
    // The message is always rich text; MessageToRichText escapes everything except the bold and
    // italic markup.
    message_->setText(MessageToRichText(message));
    message_->setWordWrap(true);
    message_->setMinimumWidth(360);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(message_, 1);

    // The trimmed text only decides whether the details area exists; the untrimmed text is what is
    // shown.
    const QString trimmedDetails = details.trimmed();
    if (!trimmedDetails.isEmpty()) {
        detailsToggle_ = new QPushButton(kMoreInfo, this);
        detailsToggle_->setObjectName(QStringLiteral("detailsToggle"));
        detailsToggle_->setFlat(true);
        detailsToggle_->setAutoDefault(false);
        connect(detailsToggle_, &QPushButton::clicked, this, &TTaskDialog::toggleDetails);
        layout->addWidget(detailsToggle_, 0, Qt::AlignLeft);

        detailsText_ = new QLabel(this);
        detailsText_->setObjectName(QStringLiteral("details"));
        detailsText_->setWordWrap(true);
        detailsText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Rich text only when the details carry markup. Otherwise BoxTextUnmarked removes the name
        // marks and the line ends are normalized, as in MessageToRichText.
        if (HasMessageMarkup(details)) {
            detailsText_->setTextFormat(Qt::RichText);
            detailsText_->setText(MessageToRichText(details));
        } else {
            detailsText_->setTextFormat(Qt::PlainText);
            QString plain = BoxTextUnmarked(details);
            plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            detailsText_->setText(plain);
        }
        detailsText_->setVisible(false);
        layout->addWidget(detailsText_);
    }

    // A box without any button could never be closed: it gets OK, as the
    // system's task dialog does.
    if (!(buttons & 0x7FF))
        buttons = mbtn::OK;
    // Keeps the final set, with the OK put in above, for defaultAnswer.
    buttonSet_ = buttons;
    auto* box = new QDialogButtonBox(Qt::Horizontal, this);
    box->setCenterButtons(false);
    // DefaultNo counts only when No is in the set. For example, Yes|No|DefaultNo makes No the
    // default, while Yes|Cancel|DefaultNo makes Yes, the first button created, the default.
    const bool noIsDefault = (buttons & mbtn::DefaultNo) && (buttons & mbtn::No);
    bool first = true;
    for (const ButtonInfo& info : kButtons) {
        if (!(buttons & info.bit))
            continue;
        auto* b = new QPushButton(QString::fromUtf8(info.caption), this);
        // Keep the caller's order: every button takes the same role.
        box->addButton(b, QDialogButtonBox::ActionRole);
        buttons_.append({b, info.result});
        if (noIsDefault ? info.bit == mbtn::No : first) {
            b->setDefault(true);
            b->setFocus();
        }
        first = false;
        const int result = info.result;
        // The Help button (result 0) gets no connection and never closes the box.
        if (result != 0)
            connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    }
    layout->addWidget(box);
    // The dialog takes the layout's size and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A count of zero or less means no countdown.
    if (seconds > 0) {
        remaining_ = seconds;
        timer_ = new QTimer(this);
        // The timer is created here but started in showEvent, so the count begins when the box is
        // visible.
        timer_->setInterval(1000);
        // The receiver is the shared TMyClass object. The QPointer turns a tick that arrives after
        // this dialog is destroyed into a null argument.
        connect(timer_, &QTimer::timeout, &TMyClass::instance(),
                [box = QPointer<TTaskDialog>(this)] { TMyClass::instance().TaskDialogTimer(box.data()); });
    } else {
        // Only the buttons close a box without a countdown.
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
                       & ~Qt::WindowCloseButtonHint);
    }
}

// Returns the first button with that result. Help, whose result is 0, can be found with button(0).
QPushButton* TTaskDialog::button(int result) const
{
    for (const auto& [b, r] : buttons_)
        if (r == result)
            return b;
    return nullptr;
}

QList<QPushButton*> TTaskDialog::buttons() const
{
    QList<QPushButton*> list;
    for (const auto& entry : buttons_)
        list << entry.first;
    return list;
}

// Does nothing on a box without a countdown. Example with 3 seconds: the ticks leave 2, 1 and 0,
// and the third tick stops the timer and ends the box with OK.
void TTaskDialog::countdownTick()
{
    if (!timer_)
        return;
    --remaining_;
    if (remaining_ <= 0) {
        timer_->stop();
        done(mres::OK);
    }
}

// Without a countdown Esc does nothing, and the box stays open until a button is pressed.
void TTaskDialog::reject()
{
    // Esc answers Cancel only on a box with a countdown.
    if (timer_)
        done(mres::Cancel);
}

// A visible box with a countdown turns a close into Cancel, and a visible box without one refuses
// it. Only a hidden box goes through QDialog's own handling.
void TTaskDialog::closeEvent(QCloseEvent* event)
{
    if (timer_ && isVisible()) {
        event->ignore();
        done(mres::Cancel);
        return;
    }
    if (!timer_ && isVisible()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The box is sized before it is centred, so the centring uses its final size; the activity check
// makes only the first show start the timer.
void TTaskDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    adjustSize();
    CentreOnOwner(this, owner_);
    if (timer_ && !timer_->isActive())
        timer_->start();
}

void TTaskDialog::toggleDetails()
{
    const bool unfold = !detailsText_->isVisible();
    detailsText_->setVisible(unfold);
    detailsToggle_->setText(unfold ? kLessInfo : kMoreInfo);
}

int TaskDialogBackend::taskMessageDlg(const QString& message, int kind, int buttons, int seconds,
                                      const QString& details)
{
    // Pending events are processed first, and one of them may replace the backend, which the next
    // check catches.
    pump::processPending();
    // A signal handled just now ends the program: from then on boxes
    // answer themselves, this one too.
    if (CurrentMessageBoxBackend() != this)
        return TaskMessageDlg(message, kind, buttons, seconds, details);
    // The dialog lives on the stack and is destroyed when this call returns.
    TTaskDialog box(message, kind, buttons, seconds, details, activeOwner());
    KeepQuestionInView(box);
    MessageBeep(MessageKindBeep(kind));
    const int result = box.exec();
    // The caller gets only the low 16 bits of the exec result.
    return result & 0xFFFF;
}

void InstallMessageBoxes()
{
    // A function-local static that lives to the end of the program; the handler object is created
    // before the backend is registered.
    static TaskDialogBackend backend;
    TMyClass::instance();
    SetMessageBoxBackend(&backend);
}
