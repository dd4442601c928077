#pragma once
// Small helpers shared by the two-pane client's command files.

#include "mainwindow/ClientCommands.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/MainWindow.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QScopeGuard>
#include <QString>

namespace clienttools {

inline QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The refusal of a command that needs a selected server folder.
inline const QString kNoFolderSelected =
    QStringLiteral("Für diese Aktion muss ein Ordner markiert sein!\r\rMarkieren Sie bitte zuerst mit der linken "
                   "Maustaste einen oder mehrere Ordner und rufen die Aktion bitte erneut auf.");

// The refusal of a command that works on exactly one server folder when
// several are selected.
inline const QString kOneFolderOnly =
    QStringLiteral("Für diese Aktion darf nur ein Ordner markiert sein!\r\rMarkieren Sie bitte mit der linken "
                   "Maustaste genau einen Ordner und rufen die Aktion bitte erneut auf.");

// The refusal of a command that works on exactly one file.
inline const QString kOneFileOnly = QStringLiteral("Es muß bzw. darf nur eine Datei markiert sein.");

// The refusals of commands that need selected files in one of the two file
// lists (`outcome`: what therefore cannot happen, "keine Dateien gelöscht
// werden"), with the selection's explanation as details.
inline QString noServerFileText(const QString& outcome)
{
    return QStringLiteral("Sie haben <b>rechts</b> in der Liste der <b>Server Dateien</b> keine Datei markiert. "
                          "Es können also ")
           + outcome + QLatin1Char('.');
}

inline QString noLocalFileText(const QString& outcome)
{
    return QStringLiteral("Sie haben <b>links</b> in der Liste der <b>lokalen Dateien</b> keine Datei markiert. "
                          "Es können also ")
           + outcome + QLatin1Char('.');
}

inline const QString kSelectionDetails = QStringLiteral(
    "Wie unter Windows üblich, können Sie eine oder <b>mehrere Dateien bzw. Ordner auswählen</b>. Gehen Sie wie "
    "folgt vor:\r\rWenn Sie eine Gruppe aufeinander folgender Dateien oder Ordner auswählen möchten, klicken Sie auf "
    "das erste Element, halten Sie die UMSCHALTTASTE gedrückt, und klicken Sie dann auf das letzte Element.\r\rWenn "
    "Sie nicht aufeinander folgende Dateien oder Ordner auswählen möchten, halten Sie die STRG-TASTE gedrückt, und "
    "klicken Sie dann auf jedes Element, das Sie auswählen möchten.\r\rWenn Sie alle Dateien oder Ordner auswählen "
    "möchten, drücken sie die Tastenkombination STRG+A");

inline bool anySelected(const std::vector<ClientListItem>& items)
{
    for (const ClientListItem& item : items)
        if (item.selected)
            return true;
    return false;
}

// Says that the server list has no selected file; true when it has one.
inline bool needServerFiles(bool anySelected, const QString& outcome)
{
    if (!anySelected)
        ShowInfoCountdown(noServerFileText(outcome), kSelectionDetails, 0);
    return anySelected;
}

inline bool needLocalFiles(bool anySelected, const QString& outcome)
{
    if (!anySelected)
        ShowInfoCountdown(noLocalFileText(outcome), kSelectionDetails, 0);
    return anySelected;
}

// Says that no server folder is selected; true when one is.
inline bool needServerFolder(bool selected)
{
    if (!selected)
        ShowInfoCountdown(kNoFolderSelected, {}, 0);
    return selected;
}

// The command's own action is off while it runs and on again at its end,
// also after a failure; then the view's selections switch it as usual.
inline auto disableWhileRunning(TForm1& window, const char* name)
{
    QAction* self = window.action(QLatin1String(name));
    if (self) {
        self->setEnabled(false);
        self->setProperty("running", true);
    }
    return qScopeGuard([self, &window] {
        if (!self)
            return;
        self->setProperty("running", QVariant());
        self->setEnabled(true);
        if (window.Client)
            window.Client->UpdateSelectionActions();
    });
}

} // namespace clienttools
