#pragma once
// The one place where the dialogs of this folder are shown modally. The
// program shows them with QDialog::exec(); tests (and unattended runs)
// install a scripted answer source that receives the real, shown dialog,
// fills its fields and presses its buttons, so that no test ever blocks on
// a window. Message boxes have their own answer source (ScriptedAnswers in
// projects/UiServices.h); this one is its counterpart for dialogs with
// fields.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QDialog;

// Shows the dialog modally and returns its result code (QDialog::Accepted
// = 1 for OK, QDialog::Rejected = 0 otherwise). With a scripted answer
// source installed the dialog is shown without a modal loop and answered
// by the source.
int ExecModal(QDialog& dialog);

// A scripted answer source: each dialog shown through ExecModal is handed,
// shown, to the next handler in order. A handler answers by pressing a
// button (or calling accept()/reject()); a dialog still open after its
// handler, or one that finds no handler left, is closed with Cancel.
// Installs itself for its lifetime and restores the previous source after.
class ScriptedDialogs {
public:
    using Handler = std::function<void(QDialog&)>;
    explicit ScriptedDialogs(std::vector<Handler> handlers = {});
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void push(Handler handler) { handlers_.push_back(std::move(handler)); }
    // The window titles of the dialogs shown so far, in order.
    const QStringList& asked() const { return asked_; }

    int answer(QDialog& dialog);

private:
    std::vector<Handler> handlers_;
    size_t next_ = 0;
    QStringList asked_;
    ScriptedDialogs* previous_;
};

// Handlers for the common answers.
void PressOk(QDialog& dialog);     // accept()
void PressCancel(QDialog& dialog); // reject()
