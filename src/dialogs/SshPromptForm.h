#pragma once
// The form that answers an SSH server's keyboard-interactive questions:
// the server's name and instruction at the top and one edit line per
// prompt below. The owner creates it once and reuses it for every round:
// SetPrompts, Execute, GetResponses.

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TfmPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TfmPrompt(QWidget* owner = nullptr);

    // Fills the form for one round. `echo` tells per prompt whether the
    // server lets the answer be shown; an answer it asks without echo is
    // masked. A missing flag counts as echo.
    void SetPrompts(const QString& name, const QString& instruction, const QStringList& prompts,
                    const QList<bool>& echo = {});
    // Shows the form modally; the result code does not matter to callers.
    int Execute();
    // Copies the typed answers into the first min(answers.size(), prompt
    // count) places of `answers`, then removes the prompt rows.
    void GetResponses(QStringList& answers);
    void ClearPrompts();

    QLabel* lbName = nullptr;
    QLabel* lbInstr = nullptr;
    QWidget* MainPanel = nullptr;
    QPushButton* OkButton = nullptr;
    const QList<QLabel*>& PromptLabels() const { return labels_; }
    const QList<QLineEdit*>& PromptEdits() const { return edits_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeBottom();

    QList<QLabel*> labels_;
    QList<QLineEdit*> edits_;
    QWidget* bottom_ = nullptr;
};
