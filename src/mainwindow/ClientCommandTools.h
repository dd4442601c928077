#pragma once
// Small helpers shared by the two-pane client's command files.

#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QScopeGuard>
#include <QString>

namespace clienttools {

inline QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The command's own action is off while it runs and on again at its end,
// also after a failure.
inline auto disableWhileRunning(TForm1& window, const char* name)
{
    QAction* self = window.action(QLatin1String(name));
    if (self)
        self->setEnabled(false);
    return qScopeGuard([self] {
        if (self)
            self->setEnabled(true);
    });
}

} // namespace clienttools
