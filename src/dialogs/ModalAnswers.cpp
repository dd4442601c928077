/*
 * Routes every modal dialog through ExecModal, which hands it to the innermost installed
 * ScriptedDialogs or else runs exec(). Sources nest through previous_ and restore each other on
 * destruction.
 */
#include "dialogs/ModalAnswers.h"

#include "uikit/QuestionsInView.h"

#include <QCoreApplication>
#include <QDialog>

namespace {
ScriptedDialogs* g_source = nullptr;
} // namespace

int ExecModal(QDialog& dialog)
{
    KeepQuestionInView(dialog);
    if (g_source)
        return g_source->answer(dialog);
    return dialog.exec();
}

ScriptedDialogs::ScriptedDialogs(std::vector<Handler> handlers)
    : handlers_(std::move(handlers)), previous_(g_source)
{
    g_source = this;
}

ScriptedDialogs::~ScriptedDialogs()
{
    g_source = previous_;
}

int ScriptedDialogs::answer(QDialog& dialog)
{
    asked_ << dialog.windowTitle();
    // Preset to Rejected, so a handler that presses nothing yields 0.
    dialog.setResult(QDialog::Rejected);
    // Shown as exec() would show it, so that the dialog's show handling runs.
    dialog.show();
    QCoreApplication::processEvents();
    if (next_ < handlers_.size()) {
        Handler handler = handlers_[next_++];
        handler(dialog);
    }
    // A dialog left open is rejected, so answer never leaves a window shown.
    if (dialog.isVisible())
        dialog.reject();
    QCoreApplication::processEvents();
    return dialog.result();
}

void PressOk(QDialog& dialog)
{
    dialog.accept();
}

void PressCancel(QDialog& dialog)
{
    dialog.reject();
}
