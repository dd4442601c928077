// The server folder browser, opened from "Organisieren" ("...") on the open
// project, with the program's trust stores and the engine's dial-up command.
#include "mainwindow/MainWindow.h"

#include "dialogs/FennoxerServerTree.h"
#include "dialogs/ModalAnswers.h"
#include "transfer/TransferEngine.h"

#include <QAction>
#include <QMenu>

void TForm1::linkServerTree()
{
    popUpOrganisieren->addSeparator();
    popUpOrganisieren->addAction(QStringLiteral("..."), this, [this] { iSoonClick(); })
        ->setObjectName(QStringLiteral("iSoon"));
}

void TForm1::iSoonClick()
{
    if (!engine)
        return;
    // The window takes no input while the browser is open; disabling it
    // would disable the browser too, its child, so the browser is modal to
    // the whole program instead.
    TfrmServerTree browser(CurrentProject(), settingsFile(), engine->stores(), *engine, this);
    browser.setWindowModality(Qt::ApplicationModal);
    browser.ActionModemConnect = [this] {
        if (engine && engine->connection().ActionModemConnect)
            engine->connection().ActionModemConnect();
    };
    ExecModal(browser);
}
