// "Windows Kontext-Menü" of the file list: the desktop's applications for
// the entry's file type (freedesktop MIME associations), each started on
// the file without a shell.
#include "mainwindow/MainWindow.h"

#include "platform/OpenWith.h"
#include "projects/BoxText.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

namespace {

QIcon appIcon(const QString& icon)
{
    if (icon.isEmpty())
        return {};
    return QDir::isAbsolutePath(icon) ? QIcon(icon) : QIcon::fromTheme(icon);
}

} // namespace

void TForm1::buildKontextItem()
{
    iKontextMenu = new QMenu(QStringLiteral("Windows Kontext-Menü"), popDateiListe);
    iKontextMenu->setObjectName(QStringLiteral("iKontextMenu"));
    QAction* item = popDateiListe->addMenu(iKontextMenu);
    item->setObjectName(QStringLiteral("iKontext"));
    item->setProperty("needsSelection", true);
    // Filled each time it opens, for the entry selected then.
    connect(iKontextMenu, &QMenu::aboutToShow, this, [this] { iKontextClick(); });
}

void TForm1::iKontextClick()
{
    const std::vector<int> rows = SelectedEntries();
    fillOpenWithMenu(iKontextMenu, rows.empty() ? QString() : fileList_.LocalPathOf(rows.front()));
}

void TForm1::fillOpenWithMenu(QMenu* menu, const QString& path)
{
    menu->clear();
    const auto note = [menu](const QString& text) { menu->addAction(text)->setEnabled(false); };
    if (path.isEmpty() || !QFileInfo(path).isFile() || !QDir::isAbsolutePath(path)) {
        note(QStringLiteral("Die Datei ist lokal nicht vorhanden"));
        return;
    }
    const QList<openwith::DesktopApp> apps = openwith::applicationsFor(openwith::mimeTypeOf(path));
    if (apps.isEmpty()) {
        note(QStringLiteral("Keine Anwendung für diesen Dateityp gefunden"));
        return;
    }
    for (const openwith::DesktopApp& app : apps) {
        // An "&" in the program's name is a letter, not a shortcut mark.
        QAction* a = menu->addAction(appIcon(app.icon), QString(app.name).replace(QLatin1Char('&'), QLatin1String("&&")));
        a->setObjectName(app.id);
        a->setStatusTip(QStringLiteral("Datei mit ") + app.name + QStringLiteral(" öffnen"));
        connect(a, &QAction::triggered, this, [app, path] {
            if (!openwith::launch(app, path))
                ShowErrorMessage(QStringLiteral("Das Programm \"") + BoxName(app.name)
                                 + QStringLiteral("\" konnte nicht gestartet werden"));
        });
    }
}
