// "Server Aktionen": sending, downloading, deleting and setting the
// permissions of the marked file-list entries on the server without the
// two-pane client. The runs go through the engine's door.
#include "mainwindow/MainWindow.h"

#include "dialogs/FennoxerAttribute.h"
#include "transfer/TransferEngine.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

// Tooltip of the toolbar button; its status-bar copy below swaps each CRLF for a space so it fits
// on one line.
const char* const kServerActionsHint = "Manuelle Server-Aktionen!\r\nSie können jederzeit auch Dateien up- oder "
                                       "downloaden\r\nohne extra den ftp-client zu starten.";

// Shown by DropDownPopAtPos instead of the menu when nothing is selected and no send or delete
// tasks are pending.
const QString kNothingMarked = QStringLiteral(
    "Server Aktionen können nur durchgeführt werden, wenn in der <b>Dateiliste Einträge markiert sind</b>\r\r"
    "oder nach der Aktualisierung der Dateiliste <b>Aufgaben zu erledigen</b> sind!\r\r"
    "Diese Aktionen bieten Ihnen die Möglichkeit jederzeit Dateien an den Server zu senden oder von diesem zu "
    "empfangen, ohne extra den ftp-client zu starten.\r\r"
    "Sie markieren die betreffenden Dateien in der Dateiliste und rufen dann die gewünschte Aktion hier auf.");

// The menu's items in order: item name, bound action, tag (empty: separator).
struct MenuItem {
    const char* item;
    const char* action;
    int tag;
};
// Order matters: popUpAktionPopup treats the first non-separator entry as the task item, and only
// tag-2 entries get a count prefix. Entries with a null item become separators. Each named action
// must already exist when buildServerActionMenu runs, because its lookup result is dereferenced at
// once.
constexpr MenuItem kMenuItems[] = {{"Aufgabenerledigen1", "ActionDateiListeSenden", 0},
                                   {nullptr, nullptr, 0},
                                   {"ISendMark", "ActionSendMark", 2},
                                   {"IdownloadMark", "ActionDowloadMark", 2},
                                   {nullptr, nullptr, 0},
                                   {"iDeleteMark", "ActionDeleteMark", 2},
                                   {nullptr, nullptr, 0},
                                   {"iAktionAttribute", "ActionAttrListe", 2}};

} // namespace

// Registers the four actions by object name; buildServerActionMenu and popUpAktionPopup later find
// them again through action() with these same names.
void TForm1::buildServerActions()
{
    addAction(QStringLiteral("ActionSendMark"), QStringLiteral("Markierte Dateien jetzt senden"), {},
              [this] { ActionSendMarkExecute(); });
    addAction(QStringLiteral("ActionDowloadMark"), QStringLiteral("Markierte Dateien jetzt downloaden"), {},
              [this] { ActionDowloadMarkExecute(); });
    addAction(QStringLiteral("ActionDeleteMark"), QStringLiteral("Markierte Dateien jetzt vom Server löschen"), {},
              [this] { ActionDeleteMarkExecute(); });
    addAction(QStringLiteral("ActionAttrListe"),
              QStringLiteral("Attribute der markierten Dateien auf dem Server ändern..."), {},
              [this] { ActionAttrListeExecute(); });
}

void TForm1::buildServerActionMenu()
{
    popUpAktion = new QMenu(this);
    popUpAktion->setObjectName(QStringLiteral("popUpAktion"));
    for (const MenuItem& m : kMenuItems) {
        if (!m.item) {
            popUpAktion->addSeparator();
            continue;
        }
        // The menu entry is its own QAction that copies the bound action's caption and shortcut
        // and forwards its trigger, so editing the entry's caption never changes the action's
        // caption.
        QAction* target = action(QLatin1String(m.action));
        auto* item = new QAction(target->text(), popUpAktion);
        item->setObjectName(QLatin1String(m.item));
        // popUpAktionPopup reads this tag to decide which entries depend on the selection.
        item->setProperty("tag", m.tag);
        item->setShortcut(target->shortcut());
        item->setShortcutContext(Qt::WidgetShortcut); // the action keeps the window's shortcut
        connect(item, &QAction::triggered, target, [target] { target->trigger(); });
        popUpAktion->addAction(item);
    }
    // Enabled states and captions are recomputed each time the menu opens, so they follow the
    // current selection.
    connect(popUpAktion, &QMenu::aboutToShow, this, [this] { popUpAktionPopup(); });

    ToolButton8 = new QToolButton;
    ToolButton8->setObjectName(QStringLiteral("ToolButton8"));
    ToolButton8->setText(QStringLiteral("Server Aktionen"));
    ToolButton8->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButton8->setToolTip(QLatin1String(kServerActionsHint));
    ToolButton8->setStatusTip(QString(QLatin1String(kServerActionsHint)).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    // Stored as a property so DropDownPopAtPos can find the menu from the button alone.
    ToolButton8->setProperty("dropDownMenu", QVariant::fromValue<QObject*>(popUpAktion));
    // The menu is popped by hand on click, so the check in DropDownPopAtPos runs before it opens.
    connect(ToolButton8, &QToolButton::clicked, this, [this] { DropDownPopAtPos(ToolButton8); });
    ToolBar1->addWidget(ToolButton8);
}

void TForm1::DropDownPopAtPos(QToolButton* button)
{
    // Example: no entries selected, FilesToSend 0 and FilesToDelete 0 gives a sum of 0, so the
    // hint box appears and no menu opens.
    if (SelectedEntries().empty() && fileList_.FilesToSend + fileList_.FilesToDelete <= 0) {
        ShowInfoMessage(kNothingMarked);
        return;
    }
    auto* menu = qobject_cast<QMenu*>(button->property("dropDownMenu").value<QObject*>());
    // The point (0, height) mapped to screen coordinates puts the menu's top-left corner at the
    // button's bottom-left corner.
    if (menu)
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Refreshes the menu before it shows. The task item is enabled only when sends or deletes are
// pending. Each tag-2 item is enabled only with a selection and is prefixed with the count.
void TForm1::popUpAktionPopup()
{
    const int n = int(SelectedEntries().size());
    const QList<QAction*> items = popUpAktion->actions();
    bool first = true;
    for (QAction* item : items) {
        if (item->isSeparator())
            continue;
        if (first) {
            item->setEnabled(fileList_.FilesToSend + fileList_.FilesToDelete > 0);
            first = false;
            continue;
        }
        if (item->property("tag").toInt() != 2)
            continue;
        const char* bound = nullptr;
        // Finds the action this entry forwards to by matching the entry's object name in
        // kMenuItems.
        for (const MenuItem& m : kMenuItems)
            if (m.item && item->objectName() == QLatin1String(m.item))
                bound = m.action;
        // The base caption always comes from the action, so prefixes never pile up. With n=3 the
        // text is "3 Markierte Dateien jetzt senden"; with n=0 on the next opening it returns to
        // the plain caption.
        const QString caption = bound ? action(QLatin1String(bound))->text() : item->text();
        item->setEnabled(n > 0);
        item->setText(n > 0 ? QString::number(n) + QLatin1Char(' ') + caption : caption);
    }
}

void TForm1::ActionSendMarkExecute()
{
    if (!SelectedEntries().empty())
        RunTransfer(RunKind::UploadMarked);
}

void TForm1::ActionDowloadMarkExecute()
{
    RunTransfer(RunKind::DownloadMarked);
}

void TForm1::ActionDeleteMarkExecute()
{
    if (SelectedEntries().empty())
        return;
    // Deletes only after the user confirms.
    if (MsgSecure(QStringLiteral("Sollen die Dateien auf dem Server wirklich gelöscht werden ?")))
        RunTransfer(RunKind::DeleteMarked);
}

void TForm1::ActionAttrListeExecute()
{
    if (SelectedEntries().empty())
        return;
    QAction* self = action(QStringLiteral("ActionAttrListe"));
    // Disabled while the dialog is open so the command cannot start a second time; the scope guard
    // re-enables it on every return, including cancel and a rejected value.
    self->setEnabled(false);
    const auto enable = qScopeGuard([self] { self->setEnabled(true); });
    QString digits;
    {
        TAttribute editor(this);
        editor.FolderMode = false;
        // The preset letters and the digits 606 describe the same permissions, so the dialog opens
        // consistent.
        editor.AttrString = QStringLiteral("rw- --- rw-");
        editor.Edit1->setText(QStringLiteral("606"));
        editor.Button1->setText(QStringLiteral("Übernehmen"));
        if (editor.Execute() != QDialog::Accepted)
            return;
        digits = editor.Edit1->text();
    }
    // Only exactly three characters pass; for example "0644" ends the command silently.
    if (digits.size() != 3)
        return;
    RunRequest request;
    request.kind = RunKind::PermissionsMarked;
    request.permissions = digits;
    runEngine(request);
}
