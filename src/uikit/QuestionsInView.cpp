#include "uikit/QuestionsInView.h"

#include "uikit/MessageBoxes.h"
#include "uikit/ProgressWindow.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

bool staysOnTop(const QWidget* w)
{
    return w->windowFlags() & Qt::WindowStaysOnTopHint;
}

// The modal dialogs that are shown.
QList<QDialog*> openModalDialogs()
{
    QList<QDialog*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->isModal())
            open << dialog;
    }
    return open;
}

} // namespace

QWidget* OnTopProgramWindow(const QWidget* except)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && staysOnTop(w) && w->isVisible() && !w->isMinimized())
            return w;
    // A run's progress window that is hidden while the program is
    // minimized: it shows again above the other windows.
    QWidget* progress = FormProgress();
    return progress != except ? progress : nullptr;
}

void KeepQuestionInView(QWidget& question)
{
    if (!question.isVisible()) {
        if (QWidget* above = OnTopProgramWindow(&question)) {
            // The same state as the window that stays on top; for a window
            // that shows at the moment also transient for it, so that the
            // window manager keeps the question above it even when that
            // window is raised later. The state comes first: changing the
            // flags makes the native window anew.
            if (!(question.windowFlags() & Qt::WindowStaysOnTopHint))
                question.setWindowFlag(Qt::WindowStaysOnTopHint, true);
            if (above->isVisible() && !above->isMinimized()) {
                question.winId();
                above->winId();
                question.windowHandle()->setTransientParent(above->windowHandle());
            }
        }
    }
    // Raised and focused as soon as it shows (inside its own modal loop).
    QTimer::singleShot(0, &question, [q = QPointer<QWidget>(&question)] {
        if (q && q->isVisible())
            BringQuestionForward(*q);
    });
}

void BringQuestionForward(QWidget& question)
{
    question.raise();
    question.activateWindow();
}

void CloseOpenQuestions()
{
    const QList<QDialog*> open = openModalDialogs();
    for (const QPointer<QDialog> dialog : open) {
        if (!dialog || !dialog->isVisible())
            continue;
        if (auto* box = qobject_cast<TTaskDialog*>(dialog.data()))
            box->done(box->defaultAnswer());
        else
            dialog->reject();
    }
}
