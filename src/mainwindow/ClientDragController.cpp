/*
 * Turns mouse and drag events on the registered views and targets into drags between the client's
 * panes and drops onto them. `addPane` and `addTarget` fill `panes_`, which maps each watched
 * object to its pane, and `views_`, which maps a viewport to its view; both must run before any
 * events arrive. A left press on an item records `pressed_` and `pressPoint_`. A move past the
 * start-drag distance then starts a `QDrag` whose MIME payload is the source pane's number.
 * Drag-enter, drag-move and drop events are checked against the commands' `acceptsDrop`, and an
 * accepted drop is dispatched later to the command of its target.
 */
#include "mainwindow/ClientDragController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

const char* const ClientDragController::kMimeType = "application/x-fennoxer-pane";

namespace {

// Reads back the pane number that `startDrag` writes, so a payload of "2" gives `ClientPane(2)`.
// No data, a missing format or text that is not an integer all give None.
ClientPane sourceOf(const QMimeData* data)
{
    if (!data || !data->hasFormat(QLatin1String(ClientDragController::kMimeType)))
        return ClientPane::None;
    bool ok = false;
    const int value = data->data(QLatin1String(ClientDragController::kMimeType)).toInt(&ok);
    return ok ? ClientPane(value) : ClientPane::None;
}

} // namespace

ClientDragController::ClientDragController(ClientCommands& commands, QObject* parent)
    : QObject(parent), commands_(commands)
{
}

void ClientDragController::addPane(ClientPane pane, QAbstractItemView* view)
{
    // Mouse and drag events arrive at the viewport rather than at the view, so the viewport is the
    // object that is filtered and has drops enabled.
    QWidget* viewport = view->viewport();
    // Pressing on one of several selected items keeps the selection for the drag.
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    viewport->setAcceptDrops(true);
    viewport->installEventFilter(this);
    // The viewport entry is used for the viewport's own events. The view entry lets
    // `paneOf(e->source())` recognise a drag, because `startDrag` makes the view the `QDrag`'s
    // parent and so its source.
    panes_[viewport] = pane;
    panes_[view] = pane;
    // Only viewports registered here can start a drag, because the press and move cases look the
    // watched object up in `views_`.
    views_[viewport] = view;
}

void ClientDragController::addTarget(ClientPane pane, QWidget* widget)
{
    // The widget itself is filtered and gets no `views_` entry, so it can only receive drops and
    // never starts a drag.
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
    panes_[widget] = pane;
}

ClientPane ClientDragController::paneOf(const QObject* widget) const
{
    const auto it = panes_.find(widget);
    // Unregistered objects, including a null source from a drag that came from outside this
    // program, give None.
    return it == panes_.end() ? ClientPane::None : it->second;
}

bool ClientDragController::dragOver(ClientPane target, ClientPane source) const
{
    return source != ClientPane::None && commands_.acceptsDrop(target, source);
}

void ClientDragController::drop(ClientPane target, ClientPane source, const QPoint& point)
{
    // The acceptance check runs again when the queued call runs, so the outcome follows the state
    // at that moment rather than the state at drop time.
    if (!dragOver(target, source))
        return;
    // Without panes, the tree targets get an empty folder. An empty folder on the server tree
    // falls back to the selected folder in `tvServerDragDrop`, while on the local tree it skips
    // the command.
    ClientPanes* panes = commands_.panes;
    switch (target) {
    case ClientPane::ServerList: commands_.lvRemoteFilesDragDrop(source); break;
    case ClientPane::LocalList: commands_.lvLokalFilesDragDrop(source); break;
    case ClientPane::ServerTree:
        commands_.tvServerDragDrop(source, panes ? panes->serverFolderAt(point) : QString());
        break;
    case ClientPane::LocalTree: {
        const QString folder = panes ? panes->localFolderAt(point) : QString();
        if (!folder.isEmpty())
            commands_.ShellTree2DragDrop(source, folder);
        break;
    }
    case ClientPane::Trash: commands_.tbTrashDragDrop(source); break;
    default: break;
    }
}

bool ClientDragController::startDrag(QAbstractItemView* view, ClientPane pane)
{
    // The drag takes ownership of the MIME data, and the drag itself is parented to the view.
    // `exec` blocks until the drag ends, offering copy or move with copy as the default.
    auto* data = new QMimeData;
    data->setData(QLatin1String(kMimeType), QByteArray::number(int(pane)));
    auto* drag = new QDrag(view);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    return true;
}

bool ClientDragController::eventFilter(QObject* watched, QEvent* event)
{
    // Objects that are not registered pass every event through untouched.
    const ClientPane pane = paneOf(watched);
    if (pane == ClientPane::None)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const auto view = views_.find(watched);
        // Each press clears the recorded pane first, so a right click or a press beside the items
        // can never lead to a drag.
        pressed_ = ClientPane::None;
        if (e->button() == Qt::LeftButton && view != views_.end() &&
            view->second->indexAt(e->position().toPoint()).isValid()) {
            pressed_ = pane;
            pressPoint_ = e->position().toPoint();
        }
        // The press still reaches the view, which keeps its normal selection handling.
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const auto view = views_.find(watched);
        if (pressed_ != pane || !(e->buttons() & Qt::LeftButton) || view == views_.end())
            return false;
        // The distance is the sum of the x and y offsets. For example, a press at (10,10) and a
        // move to (13,12) gives 5, which stays below a threshold of 10 and starts no drag.
        if ((e->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            return false;
        // The pane is cleared before the drag starts, so later moves in the same press cannot
        // start a second drag.
        pressed_ = ClientPane::None;
        const QItemSelectionModel* selection = view->second->selectionModel();
        if (!selection || !selection->hasSelection())
            return false;
        return startDrag(view->second, pane);
    }
    case QEvent::MouseButtonRelease: pressed_ = ClientPane::None; return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // Only drags of this window's panes.
        const ClientPane source = paneOf(e->source()) != ClientPane::None ? sourceOf(e->mimeData()) : ClientPane::None;
        if (dragOver(pane, source))
            e->acceptProposedAction();
        else
            e->ignore();
        // The event is always consumed, so the view's own drag-and-drop handling never sees drags
        // over a registered pane.
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const ClientPane source = paneOf(e->source()) != ClientPane::None ? sourceOf(e->mimeData()) : ClientPane::None;
        if (!dragOver(pane, source)) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        // The point is in the watched viewport's coordinates, which are the coordinates that
        // `serverFolderAt` and `localFolderAt` use for their `itemAt` and `indexAt` lookups.
        const QPoint point = e->position().toPoint();
        // The command runs after the drag has ended (it may show boxes and wait).
        QMetaObject::invokeMethod(
            this, [this, pane, source, point] { drop(pane, source, point); }, Qt::QueuedConnection);
        return true;
    }
    default: return false;
    }
}
