#pragma once
// Small helpers shared by the two-pane client's command files.

#include "mainwindow/ClientView.h"
#include "mainwindow/MainWindow.h"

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
