// The actions of the two-pane client's transfers, server commands and
// viewers, bound to the client's commands.
#include "mainwindow/ClientCommands.h"
#include "mainwindow/MainWindow.h"
#include "transfer/TransferEngine.h"

#include <QAction>

// Made on first use and kept with the window, so every caller shares one instance.
ClientCommands& TForm1::clientCommands()
{
    if (!clientCommands_)
        clientCommands_ = std::make_unique<ClientCommands>(*this);
    return *clientCommands_;
}

// The request goes straight to runEngine, and its result is returned unchanged.
RunResult TForm1::RunClientRequest(const RunRequest& request)
{
    return runEngine(request);
}

void TForm1::buildClientActions()
{
    // The handlers capture the ClientCommands owned by clientCommands_; they refer to it while
    // that pointer keeps it.
    ClientCommands& c = clientCommands();
    // The first argument is the name window.action looks the action up by, as disableWhileRunning
    // does; the third is the shortcut, empty for none.
    addAction(QStringLiteral("ActionClientUploadFile"), QStringLiteral("Dateien senden"), {},
              [&c] { c.ActionClientUploadFileExecute(false); }, QStringLiteral("Markierte Datei(en) zum Server senden"));
    // Shares the upload command with ActionClientUploadFile; only the resume flag differs, and
    // true sends the rest of a file.
    addAction(QStringLiteral("iAppend"), QStringLiteral("Rest einer Datei senden"), {},
              [&c] { c.ActionClientUploadFileExecute(true); });
    addAction(QStringLiteral("ActionClientDownload"), QStringLiteral("Markierte Dateien empfangen"), {},
              [&c] { c.ActionClientDownloadExecute(false); }, QStringLiteral("Datei(en) empfangen"));
    // Same pairing for downloads: true receives the rest of a file.
    addAction(QStringLiteral("iResume"), QStringLiteral("Rest einer Datei empfangen"), {},
              [&c] { c.ActionClientDownloadExecute(true); },
              QStringLiteral("Den Rest einer Datei empfangen. Bitte lesen Sie hierzu unbedingt die Hilfe!"));
    addAction(QStringLiteral("ActionClientSyncFiles"), QStringLiteral("Ordner abgleichen"), {},
              [&c] { c.ActionClientSyncFilesExecute(); },
              QStringLiteral("Gleicht den aktuellen Ordner lokal und auf dem Server ab"));
    addAction(QStringLiteral("ActionViewIntern"), QStringLiteral("Ansehen - Editieren"), {},
              [&c] { c.ActionViewInternExecute(); }, QStringLiteral("Datei in den internen Editor laden"));
    // Same caption as ActionViewIntern but a different command: iViewIClick views from the local
    // list.
    addAction(QStringLiteral("iViewI"), QStringLiteral("Ansehen - Editieren"), {}, [&c] { c.iViewIClick(); });
    // Only this action, ActionmkDir (Ctrl+O) and ActionAttributeOrdner (Ctrl+T) have shortcuts.
    addAction(QStringLiteral("ActionShowAsciiDir"), QStringLiteral("Ascii Directory anzeigen"),
              QKeySequence(Qt::CTRL | Qt::Key_D), [&c] { c.ActionShowAsciiDirExecute(); },
              QStringLiteral("Directory Liste vom Server ansehen, dies ist die original Liste vom Server"));
    addAction(QStringLiteral("ActionDeleteFilesOnServer"), QStringLiteral("Dateien löschen"), {},
              [&c] { c.ActionDeleteFilesOnServerExecute(); }, QStringLiteral("Die markierten Dateien vom Server löschen"));
    addAction(QStringLiteral("ActionClientCreateFile"), QStringLiteral("Neue, leere Datei erstellen"), {},
              [&c] { c.ActionClientCreateFileExecute(); }, QStringLiteral("Erstellt eine neue, leere Datei auf dem Server"));
    addAction(QStringLiteral("ActionmkDir"), QStringLiteral("Neuen Ordner erstellen"), QKeySequence(Qt::CTRL | Qt::Key_O),
              [&c] { c.ActionmkDirExecute(); }, QStringLiteral("Neuen Ordner auf dem Server anlegen"));
    addAction(QStringLiteral("ActionrmDir"), QStringLiteral("Ordner löschen"), {}, [&c] { c.ActionrmDirExecute(); },
              QStringLiteral("Ordner auf dem Server löschen"));
    addAction(QStringLiteral("ActionAttributeFile"), QStringLiteral("Attribute ändern"), {},
              [&c] { c.ActionAttributeFileExecute(); },
              QStringLiteral("Datei Attribute (Zugriffsrechte) auf dem Server ändern"));
    addAction(QStringLiteral("ActionAttributeOrdner"), QStringLiteral("Ordner Attribute ändern"),
              QKeySequence(Qt::CTRL | Qt::Key_T), [&c] { c.ActionAttributeOrdnerExecute(); },
              QStringLiteral("Ordner Attribute (Zugriffsrechte) auf dem Server ändern"));
    // Besides its action, the window also keeps the delete command as a plain callable, which runs
    // the same ClientCommands method.
    ActionDeleteFilesOnServer = [&c] { c.ActionDeleteFilesOnServerExecute(); };
}
