#include "mainwindow/DialupLink.h"

#include "dialogs/FennoxerDial.h"
#include "dialogs/InputDialogs.h"
#include "mainwindow/MainWindow.h"
#include "transfer/Connection.h"
#include "transfer/DialupCommands.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferQueue.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

// The modem pictures of the hang-up command: without a line, and with a
// line up (its lamp lit).
constexpr int kImageNoLine = 26;
constexpr int kImageLineUp = 27;

QIcon modemPicture(bool lineUp)
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal u = size / 16.0;
        // The case, a slot of lamps and the line's lamp.
        p.setPen(QPen(QColor(60, 60, 60), u));
        p.setBrush(QColor(200, 200, 205));
        p.drawRoundedRect(QRectF(1 * u, 5 * u, 14 * u, 7 * u), 1.5 * u, 1.5 * u);
        p.setBrush(QColor(120, 120, 125));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(3 * u, 9 * u, 6 * u, 1.2 * u));
        p.setBrush(lineUp ? QColor(30, 190, 40) : QColor(150, 150, 150));
        p.setPen(QPen(QColor(40, 40, 40), 0.6 * u));
        p.drawEllipse(QRectF(10.5 * u, 7.5 * u, 3 * u, 3 * u));
        // The phone line.
        p.setPen(QPen(lineUp ? QColor(30, 120, 40) : QColor(110, 110, 110), 1.2 * u));
        p.drawLine(QPointF(8 * u, 5 * u), QPointF(8 * u, 2 * u));
        p.drawLine(QPointF(8 * u, 2 * u), QPointF(13 * u, 2 * u));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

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
    void showDialupObject(bool exists) override
    {
        if (window.ButtonModemOff) {
            window.ButtonModemOff->setVisible(exists);
            window.ButtonModemOff->setEnabled(exists);
        }
    }
    void showLineState(bool lineUp) override
    {
        QAction* button = window.action(QStringLiteral("ActionModemOffButton"));
        const int image = lineUp ? kImageLineUp : kImageNoLine;
        if (button && button->property("ImageIndex").toInt() != image) {
            button->setProperty("ImageIndex", image);
            button->setIcon(modemPicture(lineUp));
            if (window.ButtonModemOff)
                window.ButtonModemOff->setIcon(button->icon());
        }
        if (window.ButtonModemOff)
            window.ButtonModemOff->setEnabled(lineUp);
    }
    void modemOffEnabled(bool enabled) override
    {
        if (QAction* off = window.action(QStringLiteral("ActionModemOff")))
            off->setEnabled(enabled);
    }
    void endServerSession() override
    {
        if (window.engine)
            window.engine->connection().ClientAbortAsync();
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
    queue.ActionModemOff = [dialup] {
        if (QAction* off = dialup->window.action(QStringLiteral("ActionModemOff")))
            off->trigger();
        else
            dialup->commands.ActionModemOffExecute();
    };
    // The dial-up object follows the open project; a project open now is taken at once.
    window.project().OnOpened = [dialup] { dialup->commands.LoadProject(); };
    dialup->commands.LoadProject();
}

DialupCommands* WindowDialupCommands(TForm1& window)
{
    // A direct child of the window: asked once a second by the tick.
    auto* dialup = dynamic_cast<WindowDialup*>(
        window.findChild<QObject*>(QStringLiteral("WindowDialup"), Qt::FindDirectChildrenOnly));
    return dialup ? &dialup->commands : nullptr;
}

void TForm1::ButtonModemOffClick()
{
    // The button hangs up a line whose automatic hang-up is pending at once;
    // any other line that is up after the question.
    QAction* off = action(QStringLiteral("ActionModemOff"));
    if (off && off->isEnabled())
        off->trigger();
    else if (QAction* ask = action(QStringLiteral("ActionModemOffButton")))
        ask->trigger();
}
