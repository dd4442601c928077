#pragma once
// The progress window of connections, scans and transfers: a task list,
// the connection time-out countdown, a bar with task count, remaining time
// and throughput, a help text for the last error and one button that only
// raises the abort flag. It exists at most once and is reached through the
// procedures of projects/UiServices.h (OpenProgress, AddProgressRow, ...);
// InstallProgressWindow() makes them drive this window.

#include "projects/UiServices.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

class BatchedRowsModel;
class ProgressRows;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;

constexpr int kProgressClientWidth = 524;
// The task column's width while its texts fit in it; a longer text widens
// the column and, where the action column would become narrower than
// kProgressMinActionWidth, the window (within the screen).
constexpr int kProgressTaskWidth = 170;
constexpr int kProgressMinActionWidth = 160;
constexpr int kProgressListHeight = 162;
constexpr int kProgressHelpHeight = 61;
constexpr int kProgressBarPanelHeight = 25;
constexpr int kProgressBottomHeight = 35;
// Rows added within this many milliseconds reach the task list together
// (longer for a long list, BatchIntervalMs).
constexpr int kRowBatchMs = 100;

class TFormProgress : public QWidget {
    Q_OBJECT
public:
    explicit TFormProgress(QWidget* parent = nullptr);
    ~TFormProgress() override;

    // Back to the state of a fresh window (rows, countdown, panels, texts).
    void Reset();
    // Client height = the heights of the visible panels; stays on top.
    void FitHeight();
    // The task column as wide as its widest text, the window as wide as
    // the task and the widest action (a command, a path) need, as far as
    // the screen has room; the task keeps its room first.
    void FitWidth();

    void AddRow(const QString& task, const QString& action);
    void SetRowText(int column, const QString& text);
    void StartCountdown(int seconds);
    void SetButton(const QString& text);
    void ShowBar();

    // One second of the countdown.
    void CountdownTimerTimer();
    void ButtonCancelClick();

    bool closeAllowed = false;
    bool abortRequested = false;

    // The task list, with the rows still waiting for the next batch added.
    QTreeView* taskList();
    // The rows of the task list, also those still waiting.
    ProgressRows* rows() const { return rows_; }
    // The texts of row i, empty for no such row.
    QStringList rowTexts(int i) const;
    QPlainTextEdit* helpText() const { return help_; }
    QWidget* helpPanel() const { return helpPanel_; }
    QWidget* barPanel() const { return barPanel_; }
    QWidget* bottomPanel() const { return bottomPanel_; }
    QPushButton* button() const { return button_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* tasksValue() const { return tasks_; }
    QLabel* remainingValue() const { return remaining_; }
    QLabel* throughputValue() const { return throughput_; }
    QTimer* countdownTimer() const { return countdown_; }
    // The bar inside the first row's action cell (nullptr when it has none).
    QProgressBar* firstRowBar() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void stopCountdown();
    // Notes the widths of the texts in columns firstColumn..lastColumn of
    // rows first..last of the list.
    void noteRowTexts(int first, int last, int firstColumn = 0, int lastColumn = 1);

    QTreeView* list_ = nullptr;
    // The rows, and the model that passes them on to the list in batches:
    // a run adds rows for every file, and the list would lay out all its
    // rows again for each.
    ProgressRows* rows_ = nullptr;
    BatchedRowsModel* shownRows_ = nullptr;
    QWidget* helpPanel_ = nullptr;
    QPlainTextEdit* help_ = nullptr;
    QWidget* barPanel_ = nullptr;
    QLabel* tasks_ = nullptr;
    QLabel* remaining_ = nullptr;
    QLabel* throughput_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QWidget* bottomPanel_ = nullptr;
    QPushButton* button_ = nullptr;
    QTimer* countdown_ = nullptr;
    bool centred_ = false;
    int taskTextWidth_ = 0; // the widest task text with its cell's margins
    QSet<QString> measuredTasks_;
    int actionTextWidth_ = 0; // the widest action text with its cell's margins
    int clientWidth_ = kProgressClientWidth;

public:
    // The window it centres on when first shown.
    QPointer<QWidget> mainWindow;
};

// The backend that drives the one TFormProgress.
class ProgressWindowBackend : public ProgressBackend {
public:
    void OpenProgress() override;
    void CloseProgress() override;
    bool ProgressIsOpen() override;
    bool ProgressAbortRequested() override;
    void SetProgressCaption(const QString& text) override;
    void AddProgressRow(const QString& task, const QString& action) override;
    void SetProgressRowText(int column, const QString& text) override;
    void StartProgressCountdown(int seconds) override;
    void SetProgressButton(const QString& text) override;
    void ShowProgressBar() override;
    void SetProgressPosition(int percent) override;
    void SetProgressTasks(const QString& text) override;
    void SetProgressRemaining(const QString& text) override;
    void SetProgressThroughput(const QString& text) override;
    void SetProgressBarFormat(const QString& text) override;
    void RaiseProgress() override;

    QPointer<QWidget> mainWindow;
};

// Makes the progress procedures drive the window. `mainWindow` is the window
// the progress window centres on and whose activity decides whether it is
// shown at once (nullptr: none; then it is shown unless the program is
// minimized).
void InstallProgressWindow(QWidget* mainWindow = nullptr);

// The open window, nullptr when none exists.
TFormProgress* FormProgress();
