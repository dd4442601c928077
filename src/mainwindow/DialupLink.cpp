#include "mainwindow/DialupLink.h"

#include "dialogs/FennoxerDial.h"
#include "dialogs/InputDialogs.h"
#include "mainwindow/MainWindow.h"
#include "transfer/Connection.h"
#include "transfer/DialupCommands.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferQueue.h"

namespace {

// The window's side of the dial-up command; lives as long as the window.
class WindowDialup : public QObject, public DialupUi {
public:
    explicit WindowDialup(TForm1& w)
        : QObject(&w), window(w),
          commands(w.project(), w.protocol(), &w, PppSetup::FromSettings(w.settingsFile()))
    {
        setObjectName(QStringLiteral("WindowDialup"));
        commands.Ui = this;
        commands.EstTimer = w.msEstTimer1;
    }

    QString askText(const QString& caption, const QString& prompt, bool masked) override
    {
        // A scheduled run waits for nobody: no answer, no dial.
        if (window.engine && window.engine->isUnattended())
            return {};
        return AskTextCaptionTop(caption, prompt, QString(), masked);
    }
    std::unique_ptr<DialupView> createDialWindow(bool& cancel) override
    {
        return std::make_unique<TAnwahl>(&window, cancel, &window.settingsFile());
    }

    TForm1& window;
    DialupCommands commands;
};

} // namespace

void AttachDialup(TForm1& window, Connection& connection, TransferQueue& queue)
{
    auto* dialup = new WindowDialup(window);
    connection.ActionModemConnect = [dialup, &connection] {
        dialup->commands.ActionModemConnectExecute();
        connection.DialupReady = dialup->commands.DialupReady;
    };
    queue.ActionModemOff = [dialup] { dialup->commands.ActionModemOffExecute(); };
}

DialupCommands* WindowDialupCommands(TForm1& window)
{
    auto* dialup = dynamic_cast<WindowDialup*>(window.findChild<QObject*>(QStringLiteral("WindowDialup")));
    return dialup ? &dialup->commands : nullptr;
}
