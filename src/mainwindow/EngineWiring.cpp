#include "mainwindow/EngineWiring.h"

#include "dialogs/EngineAnswers.h"
#include "dialogs/SshPromptForm.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/DialupLink.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectCombo.h"
#include "mainwindow/StartBlock.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"
#include "transfer/TransferEngine.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QTreeView>

namespace {

// Lives as long as the window (a child of it).
class EngineHolder : public QObject {
public:
    explicit EngineHolder(TForm1& w)
        : QObject(&w), engine(w.project(), w.protocol(), w.fileList(), w, w.trustStores(), this)
    {
        Connection& c = engine.connection();
        c.EstTimer = w.msEstTimer1;
        // The protocol header's "Projekt" line: position in the selector and count.
        c.ProjectPosition = [&w] {
            return std::pair<int, int>(w.CBaccount ? w.CBaccount->currentIndex() + 1 : 0,
                                       w.CBaccount ? w.CBaccount->count() : 0);
        };
        c.SetSessionTimeText = [&w](const QString& text) {
            if (w.statusPanel1)
                w.statusPanel1->setText(text);
        };
        // The protocol header names the window's caption with its version,
        // and every connection, the two-pane client's too, the menu's
        // transfer mode as it stands.
        c.WindowCaption = w.windowTitle();
        QObject::connect(&w, &QWidget::windowTitleChanged, this,
                         [&c](const QString& title) { c.WindowCaption = title; });
        const auto followTransferMode = [&w, &c] {
            c.itb11Checked = w.itb11 && w.itb11->isChecked();
            c.itb12Checked = w.itb12 && w.itb12->isChecked();
            c.itb13Checked = !c.itb11Checked && !c.itb12Checked;
        };
        followTransferMode();
        for (QAction* item : {w.itb11, w.itb12, w.itb13})
            if (item)
                QObject::connect(item, &QAction::toggled, this, followTransferMode);
        QObject::connect(&engine, &TransferEngine::questionAsked, this,
                         [](EngineQuestion* question) { AnswerEngineQuestion(*question); });
        TForm1* window = &w;
        engine.queue().IsSelected = [window](int row) { return window->EntrySelected(row); };
        engine.queue().DeselectAll = [window] { window->ClearEntrySelection(); };
        engine.queue().SelectEntry = [window](int row) {
            window->SelectEntries({row});
            if (const QModelIndexList rows = window->Dateien->selectionModel()->selectedRows(); !rows.isEmpty())
                window->Dateien->scrollTo(rows.first());
        };
        AttachDialup(w, engine.connection(), engine.queue());
        // The two-pane client's parts of the engine's work.
        TClientView* client = w.Client;
        c.CancelFolderFollow = [client] { client->FollowMePending = false; };
        engine.queue().RemoveServerTreeNode = [client](const QString& folder) { client->RemoveServerTreeNode(folder); };
        engine.runs().RefreshLocalTree = [client] { client->RefreshLocalTree(); };
        // The prompt window of keyboard-interactive SSH logins: made on the
        // first prompt and kept for the program's run. A program without a
        // user answers as the SSH client does by itself (and says so).
        if (!StartedUnattended())
            c.Sftp().SetPromptHandler([this, window](const QString& name, const QString& instruction,
                                                     const QList<SshPrompt>& prompts, QStringList& responses) {
                if (!promptForm)
                    promptForm = new TfmPrompt(window);
                QStringList texts;
                QList<bool> echo;
                for (const SshPrompt& p : prompts) {
                    texts << p.text;
                    echo << p.echo;
                }
                promptForm->SetPrompts(name, instruction, texts, echo);
                promptForm->Execute(); // closed by its box, it answers what was typed, as OK does
                responses = QStringList(prompts.size(), QString());
                promptForm->GetResponses(responses);
                return true;
            });
    }

    TransferEngine engine;
    QPointer<TfmPrompt> promptForm;
};

} // namespace

void AttachTransferEngine(TForm1& window)
{
    auto* holder = new EngineHolder(window);
    window.SetEngine(&holder->engine);
}
