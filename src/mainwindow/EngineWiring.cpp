#include "mainwindow/EngineWiring.h"

#include "mainwindow/DialupLink.h"
#include "mainwindow/MainWindow.h"
#include "transfer/Connection.h"
#include "transfer/Protocol.h"
#include "transfer/TransferQueue.h"
#include "transfer/TransferRuns.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QTreeView>

namespace {

// Lives as long as the window (a child of it).
class TransferEngineHolder : public QObject {
public:
    explicit TransferEngineHolder(TForm1& w)
        : QObject(&w), connection(w.project(), w.protocol(), &w),
          queue(connection, w.project(), w.protocol(), w.fileList(), &w),
          runs(queue, connection, w.project(), w.fileList(), &w)
    {
        connection.EstTimer = w.msEstTimer1;
        if (connection.KnownHostsFolder.isEmpty())
            connection.KnownHostsFolder = StripTrailingSlash(GetConfigFolder());
        queue.DownloadNext = [this](bool resume) { runs.DownloadNext(resume); };
        QTreeView* view = w.Dateien;
        queue.IsSelected = [view](int row) {
            return view && view->selectionModel() && view->selectionModel()->isRowSelected(row, QModelIndex());
        };
        queue.DeselectAll = [view] {
            if (view && view->selectionModel())
                view->selectionModel()->clearSelection();
        };
        AttachDialup(w, connection, queue);
    }

    Connection connection;
    TransferQueue queue;
    TransferRuns runs;
};

} // namespace

void AttachTransferEngine(TForm1& window)
{
    auto* engine = new TransferEngineHolder(window);
    EngineHooks hooks;
    hooks.runJobs = [engine, w = &window] {
        // The transfer-mode menu of the window decides the run's type choice.
        engine->connection.itb11Checked = w->itb11 && w->itb11->isChecked();
        engine->connection.itb12Checked = w->itb12 && w->itb12->isChecked();
        engine->connection.itb13Checked = !engine->connection.itb11Checked && !engine->connection.itb12Checked;
        engine->queue.ActionDateieListeSendenExecute();
    };
    hooks.setUnattended = [engine](bool on) { engine->connection.Unattended = on; };
    hooks.clientAbortAsync = [engine] { engine->connection.ClientAbortAsync(); };
    hooks.transferRunning = [engine] { return engine->queue.TransferRunning; };
    hooks.sessionActive = [engine] { return engine->connection.SessionReady(); };
    hooks.sendKeepAlive = [engine] {
        if (!engine->connection.IsSftp)
            engine->queue.Operations.MainClientExecute([](TSslFtpClient& c) { return c.Pwd(); });
    };
    window.SetEngine(std::move(hooks));
}
