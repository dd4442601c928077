#pragma once
// Drag and drop inside the two-pane client: a drag carries only the pane it
// started from (the dropped objects are always that pane's selection); a
// target takes it when the client's commands accept that source there, and
// the drop runs the command of that target.
//
// The controller watches the panes' viewports (and the trash button): a
// left-button drag that starts on an item of a source pane starts the drag;
// drops from other programs are refused.

#include "mainwindow/ClientCommands.h"

#include <QObject>
#include <QPoint>

#include <map>

class QAbstractItemView;
class QWidget;

class ClientDragController : public QObject {
    Q_OBJECT
public:
    static const char* const kMimeType; // "application/x-fennoxer-pane"

    ClientDragController(ClientCommands& commands, QObject* parent = nullptr);

    // A list or tree of the view: a drag source and a drop target.
    void addPane(ClientPane pane, QAbstractItemView* view);
    // A drop target only (the trash button).
    void addTarget(ClientPane pane, QWidget* widget);

    // What the drag-over and drop events do, for a source and a point in
    // the target's viewport.
    bool dragOver(ClientPane target, ClientPane source) const;
    void drop(ClientPane target, ClientPane source, const QPoint& point);

    // The pane a drag from this widget carries (None: not one of ours).
    ClientPane paneOf(const QObject* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool startDrag(QAbstractItemView* view, ClientPane pane);

    ClientCommands& commands_;
    std::map<const QObject*, ClientPane> panes_;          // viewports and targets
    std::map<const QObject*, QAbstractItemView*> views_; // viewport → its view
    QPoint pressPoint_;
    ClientPane pressed_ = ClientPane::None;
};
