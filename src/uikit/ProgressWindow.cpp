/*
 * One progress window per run, created and driven through ProgressWindowBackend by way of the
 * global gForm. TFormProgress stacks fixed-height panels: the task list, which shows ProgressRows
 * through BatchedRowsModel, a help text and a bar panel that start hidden, and a bottom button.
 * noteRowTexts measures new texts and calls FitWidth when the widest text changes, and FitHeight
 * adds up the visible panels. The button, Alt+X and any close attempt only set abortRequested,
 * which the run polls. Only CloseProgress sets closeAllowed and really closes the window.
 * OpenProgress reuses an open window by calling Reset.
 */
#include "uikit/ProgressWindow.h"

#include "uikit/BatchedRowsModel.h"
#include "uikit/ProgressRows.h"
#include "uikit/QuestionsInView.h"
#include "uikit/ScreenFit.h"
#include "uikit/UiTools.h"

#include "platform/MessagePump.h"
#include "uikit/MessageBoxes.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("ftp-fennoxer Fortschritts-Anzeige");
const QString kCancel = QStringLiteral("Abbrechen");
const QString kTimeout = QStringLiteral("Zeitüberschreitung");
const QString kRemaining = QStringLiteral("Restzeit : ");
// The highlight colour of both the panel's bar and the countdown bars.
const QColor kBarColour(130, 175, 190); // 12496770

// The QPointer turns null by itself when the form is deleted.
QPointer<TFormProgress> gForm;

void colourBar(QProgressBar* bar)
{
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Highlight, kBarColour);
    bar->setPalette(pal);
}

// Adds a caption and an empty value label with the same tooltip, and returns the value label that
// the setters fill.
QLabel* addPair(QHBoxLayout* row, QWidget* parent, const QString& caption, const QString& hint, int width)
{
    auto* label = new QLabel(caption, parent);
    auto* value = new QLabel(parent);
    label->setToolTip(hint);
    value->setToolTip(hint);
    value->setFixedWidth(width);
    row->addWidget(label);
    row->addWidget(value);
    return value;
}

bool programMinimized(const QWidget* mainWindow)
{
    // Without a main window, any visible minimized top-level window counts as the program being
    // minimized.
    if (mainWindow)
        return mainWindow->isMinimized();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isMinimized())
            return true;
    return false;
}

} // namespace

TFormProgress::TFormProgress(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    // A close that is accepted also deletes the form.
    setAttribute(Qt::WA_DeleteOnClose);
    // Opening it never takes the focus from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(kCaption);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("taskList"));
    rows_ = new ProgressRows(this);
    // The view sees only shownRows_, which passes on the rows of rows_ in batches; widths are
    // measured on the rows it has shown.
    shownRows_ = new BatchedRowsModel(rows_, this, kRowBatchMs);
    list_->setModel(shownRows_);
    // Each batch brings its last row into view.
    connect(shownRows_, &BatchedRowsModel::rowsShown, list_,
            [this](int lastRow) { list_->scrollTo(shownRows_->index(lastRow, 0)); });
    // The columns follow their texts (a batch of rows, a changed text).
    connect(shownRows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { noteRowTexts(first, last); });
    connect(shownRows_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // The column range is passed on, so a changed action cell does not remeasure the
                // task column.
                noteRowTexts(topLeft.row(), bottomRight.row(), topLeft.column(), bottomRight.column());
            });
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->header()->setSectionsClickable(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, kProgressTaskWidth);
    // A long path or command keeps its start and its end.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setUniformRowHeights(true);
    // FitHeight relies on each panel having a fixed height.
    list_->setFixedHeight(kProgressListHeight);
    layout->addWidget(list_);

    helpPanel_ = new QWidget(this);
    auto* helpLayout = new QVBoxLayout(helpPanel_);
    helpLayout->setContentsMargins(2, 2, 2, 2);
    help_ = new QPlainTextEdit(helpPanel_);
    help_->setReadOnly(true);
    helpLayout->addWidget(help_);
    helpPanel_->setFixedHeight(kProgressHelpHeight);
    layout->addWidget(helpPanel_);

    barPanel_ = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barPanel_);
    barLayout->setContentsMargins(4, 2, 4, 2);
    barLayout->setSpacing(3);
    tasks_ = addPair(barLayout, barPanel_, QStringLiteral("Aufgaben : "), QStringLiteral("Anzahl der Aufgaben"), 52);
    remaining_ = addPair(barLayout, barPanel_, QStringLiteral("Restzeit : "),
                         QStringLiteral("Erwartete Restzeit für den Transfer"), 56);
    throughput_ = addPair(barLayout, barPanel_, QStringLiteral("Durchsatz : "),
                          QStringLiteral("Datendurchsatz / Sekunde"), 64);
    bar_ = new QProgressBar(barPanel_);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setAlignment(Qt::AlignCenter);
    colourBar(bar_);
    barLayout->addWidget(bar_, 1);
    barPanel_->setFixedHeight(kProgressBarPanelHeight);
    layout->addWidget(barPanel_);

    bottomPanel_ = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottomPanel_);
    bottomLayout->setContentsMargins(4, 4, 4, 4);
    button_ = new QPushButton(kCancel, bottomPanel_);
    button_->setObjectName(QStringLiteral("cancelButton"));
    connect(button_, &QPushButton::clicked, this, &TFormProgress::ButtonCancelClick);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(button_);
    bottomLayout->addStretch(1);
    bottomPanel_->setFixedHeight(kProgressBottomHeight);
    layout->addWidget(bottomPanel_);

    // Alt+X presses the button wherever the focus is inside the window.
    auto* altX = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_X), this);
    altX->setContext(Qt::WindowShortcut);
    connect(altX, &QShortcut::activated, button_, &QPushButton::click);

    // Gives the new window the same starting state and size as a reused one.
    Reset();
}

TFormProgress::~TFormProgress()
{
    if (gForm == this)
        gForm = nullptr;
}

QTreeView* TFormProgress::taskList()
{
    // Flushes first, so a caller sees every row appended so far.
    shownRows_->flush();
    return list_;
}

QStringList TFormProgress::rowTexts(int i) const
{
    // Reads rows_ directly, including rows that the batched model has not shown yet.
    if (i < 0 || i >= rows_->rowCount())
        return {};
    return {rows_->text(i, 0), rows_->text(i, 1)};
}

void TFormProgress::Reset()
{
    // The countdown stops before the rows are cleared, so no tick runs on a list that is being
    // emptied.
    stopCountdown();
    rows_->clear(); // the list lets go of the bars in the rows' cells too
    taskTextWidth_ = 0;
    actionTextWidth_ = 0;
    measuredTasks_.clear();
    setWindowTitle(kCaption);
    closeAllowed = false;
    abortRequested = false;
    button_->setEnabled(true);
    button_->setText(kCancel);
    helpPanel_->hide();
    barPanel_->hide();
    help_->clear();
    throughput_->clear();
    remaining_->clear();
    tasks_->clear();
    bar_->setFormat(QString());
    bar_->setTextVisible(false);
    // FitWidth comes first, because FitHeight uses the clientWidth_ it sets.
    FitWidth();
    FitHeight();
}

void TFormProgress::FitHeight()
{
    int height = 0;
    // isHidden, unlike isVisible, is already correct before the window is shown.
    for (QWidget* panel : {static_cast<QWidget*>(list_), helpPanel_, barPanel_, bottomPanel_})
        if (!panel->isHidden())
            height += panel->minimumHeight(); // every panel has a fixed height
    setFixedSize(clientWidth_, height);
    if (isVisible())
        raise();
}

// A task text is measured only the first time it is seen, and action texts are no longer measured
// once the widest one fills the screen's width.
void TFormProgress::noteRowTexts(int first, int last, int firstColumn, int lastColumn)
{
    // The width the list's delegate asks for: the text and its margins.
    QStyleOptionViewItem option;
    option.initFrom(list_);
    option.widget = list_;
    int widestTask = taskTextWidth_;
    int widestAction = actionTextWidth_;
    // An action wider than the screen widens nothing more.
    const int room = AvailableAreaFor(*this).width();
    // Only rows already shown are measured; the rest come with a later batch.
    const int rows = qMin(last + 1, shownRows_->rowCount());
    for (int row = first; row < rows; ++row) {
        // A run names the same few tasks for thousands of rows.
        const QModelIndex task = shownRows_->index(row, 0);
        if (firstColumn <= 0 && !measuredTasks_.contains(task.data().toString())) {
            measuredTasks_.insert(task.data().toString());
            widestTask = qMax(widestTask, list_->itemDelegate()->sizeHint(option, task).width());
        }
        if (lastColumn >= 1 && widestAction < room) {
            const QModelIndex action = shownRows_->index(row, 1);
            if (!action.data().toString().isEmpty())
                widestAction = qMax(widestAction, list_->itemDelegate()->sizeHint(option, action).width());
        }
    }
    // Nothing changed in width, so the relayout is skipped.
    if (widestTask == taskTextWidth_ && widestAction == actionTextWidth_)
        return;
    taskTextWidth_ = widestTask;
    actionTextWidth_ = widestAction;
    FitWidth();
}

void TFormProgress::FitWidth()
{
    // The list's frame and a vertical scroll bar take their share first.
    const int chrome =
        2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    // width = max(client width, task + max(minAction, action) + chrome). Above the client width,
    // the width is cut to the screen's free width but never below the client width.
    const int minAction = qMax(kProgressMinActionWidth, list_->header()->sectionSizeHint(1));
    const int task = qMax(kProgressTaskWidth, taskTextWidth_);
    int width = qMax(kProgressClientWidth, task + qMax(minAction, actionTextWidth_) + chrome);
    if (width > kProgressClientWidth) {
        const int room = AvailableAreaFor(*this).width() - FrameExtentOf(*this).width();
        width = qMax(kProgressClientWidth, qMin(width, room));
    }
    // The task shows whole first; the action column takes the rest.
    list_->setColumnWidth(0, qBound(kProgressTaskWidth, taskTextWidth_, width - chrome - minAction));
    if (width == clientWidth_)
        return;
    clientWidth_ = width;
    setFixedWidth(width);
    // A visible window may have grown past the screen edge and is pulled back onto the screen.
    if (isVisible())
        FitWindowToScreen(*this);
}

void TFormProgress::AddRow(const QString& task, const QString& action)
{
    rows_->append(task, action);
}

void TFormProgress::SetRowText(int column, const QString& text)
{
    const int count = rows_->rowCount();
    if (count == 0)
        return;
    // Column 0 is taken as the last column, so 0 and 1 both write the action of the last row;
    // other columns are ignored.
    const int target = column == 0 ? ProgressRows::kColumns - 1 : column;
    if (target < 0 || target >= ProgressRows::kColumns)
        return;
    QString rowText = text;
    // The search starts at 1, so a leading CR splits nothing. "Fehler\r\nDetails" puts
    // "Fehler\nDetails" into the help text and "Fehler" into the row.
    const int cr = text.indexOf(QLatin1Char('\r'), 1);
    if (cr > 0) {
        QString full = text;
        full.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        full.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        help_->setPlainText(full);
        rowText = text.left(cr);
    }
    rows_->setText(count - 1, target, rowText);
}

void TFormProgress::StartCountdown(int seconds)
{
    FitHeight();
    rows_->append(kRemaining + QString::number(seconds), kTimeout);
    // Flushed, so the new row exists in the view before its index is taken.
    shownRows_->flush();
    const QModelIndex item = shownRows_->index(shownRows_->rowCount() - 1, 1);
    // The bar fills the action cell, 2 pixels smaller at top and bottom.
    auto* cell = new QWidget;
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 2, 0, 2);
    auto* bar = new QProgressBar(cell);
    bar->setObjectName(QStringLiteral("countdownBar"));
    // A negative count is clamped to an empty bar.
    bar->setRange(0, qMax(0, seconds));
    bar->setValue(qMax(0, seconds));
    bar->setTextVisible(false);
    colourBar(bar);
    cellLayout->addWidget(bar);
    // The view takes ownership of the cell widget, and clearing the rows releases it.
    list_->setIndexWidget(item, cell);
    list_->scrollTo(item);
    // The timer is created once and reused by later countdowns until stopCountdown deletes it.
    if (!countdown_) {
        countdown_ = new QTimer(this);
        connect(countdown_, &QTimer::timeout, this, &TFormProgress::CountdownTimerTimer);
    }
    countdown_->setInterval(1000);
    countdown_->start();
}

QProgressBar* TFormProgress::firstRowBar() const
{
    if (shownRows_->rowCount() == 0)
        return nullptr;
    // The countdown bar is looked up in the action cell of row 0.
    QWidget* cell = list_->indexWidget(shownRows_->index(0, 1));
    return cell ? cell->findChild<QProgressBar*>() : nullptr;
}

// Example with 2 seconds: the first tick shows "Restzeit : 1 Sekunden", the second shows 0, and
// the third stops the timer and writes "Zeitüberschreitung" into row 0's task cell.
void TFormProgress::CountdownTimerTimer()
{
    QProgressBar* bar = firstRowBar();
    if (!bar)
        return;
    if (bar->value() < 1) {
        if (countdown_)
            countdown_->stop();
        rows_->setText(0, 0, kTimeout);
        return;
    }
    bar->setValue(bar->value() - 1);
    rows_->setText(0, 0, kRemaining + QString::number(bar->value()) + QStringLiteral(" Sekunden"));
}

void TFormProgress::SetButton(const QString& text)
{
    // A new caption ends the countdown and unfolds the help text if there is one; an empty caption
    // restores "Abbrechen". The button is enabled in both cases.
    if (!text.isEmpty()) {
        button_->setText(text);
        stopCountdown();
        if (!help_->toPlainText().isEmpty() && helpPanel_->isHidden()) {
            helpPanel_->show();
            FitHeight();
        }
    } else {
        button_->setText(kCancel);
    }
    button_->setEnabled(true);
}

void TFormProgress::ShowBar()
{
    // Every call resets the bar and the counters; the height is refit only when the panel appears.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    tasks_->clear();
    remaining_->clear();
    if (barPanel_->isHidden()) {
        barPanel_->show();
        FitHeight();
    }
}

void TFormProgress::ButtonCancelClick()
{
    // The window stays open: the run sees the flag through ProgressAbortRequested and decides what
    // happens next.
    MessageBeep(kBeepOk);
    abortRequested = true;
}

void TFormProgress::stopCountdown()
{
    // Deleting null does nothing, so Reset can call this with no countdown running.
    delete countdown_;
    countdown_ = nullptr;
}

void TFormProgress::closeEvent(QCloseEvent* event)
{
    // Every close attempt asks the run to stop; only CloseProgress closes.
    abortRequested = true;
    if (closeAllowed)
        event->accept();
    else
        event->ignore();
}

void TFormProgress::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only the step into the minimized state is acted on; restoring the window restores nothing
    // else.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Minimizing this window minimizes the whole program.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && !w->isMinimized() && w->isWindow())
                w->showMinimized();
    }
}

void TFormProgress::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centred only on the first show. Reset leaves centred_ as it is, so a reused window keeps its
    // place.
    if (centred_)
        return;
    centred_ = true;
    CentreOnOwner(this, mainWindow);
}

// ---------------------------------------------------------------- backend

void ProgressWindowBackend::OpenProgress()
{
    // An open window is reused and reset rather than created again.
    if (gForm) {
        gForm->Reset();
    } else {
        pump::processPending();
        gForm = new TFormProgress;
        // The main window passed to InstallProgressWindow is handed to each new form for centring.
        gForm->mainWindow = mainWindow;
    }
    // Every run shows its window, also when the main window is not the
    // active one at this moment (a question box just closed and the window
    // manager has not given the focus back yet, or focus follows the mouse).
    // It is shown without taking the focus; only a minimized or hidden
    // program keeps it hidden until RaiseProgress.
    const bool show = !programMinimized(mainWindow) && (!mainWindow || mainWindow->isVisible());
    if (show)
        gForm->show();
}

void ProgressWindowBackend::CloseProgress()
{
    if (!gForm)
        return;
    TFormProgress* form = gForm;
    // gForm is cleared first, so the backend's calls made while the window closes find no window.
    gForm = nullptr;
    // closeAllowed makes closeEvent accept the close.
    form->closeAllowed = true;
    form->close();
    form->hide();
    form->deleteLater();
}

bool ProgressWindowBackend::ProgressIsOpen()
{
    return gForm != nullptr;
}

bool ProgressWindowBackend::ProgressAbortRequested()
{
    // False while no window is open.
    return gForm && gForm->abortRequested;
}

void ProgressWindowBackend::SetProgressCaption(const QString& text)
{
    if (gForm)
        gForm->setWindowTitle(text);
}

void ProgressWindowBackend::AddProgressRow(const QString& task, const QString& action)
{
    if (gForm)
        gForm->AddRow(task, action);
}

void ProgressWindowBackend::SetProgressRowText(int column, const QString& text)
{
    if (gForm)
        gForm->SetRowText(column, text);
}

void ProgressWindowBackend::StartProgressCountdown(int seconds)
{
    if (gForm)
        gForm->StartCountdown(seconds);
}

void ProgressWindowBackend::SetProgressButton(const QString& text)
{
    if (gForm)
        gForm->SetButton(text);
}

void ProgressWindowBackend::ShowProgressBar()
{
    if (gForm)
        gForm->ShowBar();
}

void ProgressWindowBackend::SetProgressPosition(int percent)
{
    // The value is clamped to the bar's range of 0 to 100.
    if (gForm)
        gForm->bar()->setValue(qBound(0, percent, 100));
}

void ProgressWindowBackend::SetProgressTasks(const QString& text)
{
    if (gForm)
        gForm->tasksValue()->setText(text);
}

void ProgressWindowBackend::SetProgressRemaining(const QString& text)
{
    if (gForm)
        gForm->remainingValue()->setText(text);
}

void ProgressWindowBackend::SetProgressThroughput(const QString& text)
{
    if (gForm)
        gForm->throughputValue()->setText(text);
}

void ProgressWindowBackend::SetProgressBarFormat(const QString& text)
{
    if (!gForm)
        return;
    gForm->bar()->setFormat(text);
    // An empty format also hides the bar's text.
    gForm->bar()->setTextVisible(!text.isEmpty());
}

void ProgressWindowBackend::RaiseProgress()
{
    if (!gForm)
        return;
    // A minimized window is restored; a window kept hidden by OpenProgress is shown here.
    if (gForm->isMinimized())
        gForm->showNormal();
    else
        gForm->show();
    gForm->raise();
    // A question that is open stays above the window and keeps the
    // keyboard focus.
    QWidget* question = QApplication::activeModalWidget();
    // An open question keeps the focus and is brought forward; otherwise the progress window is
    // activated.
    if (question && question != gForm && question->isVisible())
        BringQuestionForward(*question);
    else
        gForm->activateWindow();
    MessageBeep(kBeepOk);
}

void InstallProgressWindow(QWidget* mainWindow)
{
    // A function-local static that lives to the end of the program; its mainWindow is copied into
    // each form that OpenProgress creates.
    static ProgressWindowBackend backend;
    backend.mainWindow = mainWindow;
    SetProgressBackend(&backend);
}

TFormProgress* FormProgress()
{
    // Null while no progress window is open.
    return gForm;
}
