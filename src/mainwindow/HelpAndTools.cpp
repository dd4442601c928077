// The help item, the shortcut list and the DNS and ping tool of the main
// window's menus.
#include "mainwindow/MainWindow.h"

#include "dialogs/FennoxerDnsTest.h"
#include "dialogs/FennoxerHotKey.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectSettings.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

// Expects a menu named "Hilfe1" to exist already. Puts the help item, the shortcut list and a
// separator, in that order, ahead of that menu's current first entry. The server check goes to the
// end of "Problemloesung1" only when that menu exists.
void TForm1::buildHelpAndToolItems()
{
    auto* help = findChild<QMenu*>(QStringLiteral("Hilfe1"));
    HilfezumProgramm1 = new QAction(QStringLiteral("Hilfe zum Programm"), this);
    HilfezumProgramm1->setObjectName(QStringLiteral("HilfezumProgramm1"));
    HilfezumProgramm1->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 starts out reaching the help item only inside this window; installHelp widens it to the
    // whole program once the help file is found.
    HilfezumProgramm1->setShortcutContext(Qt::WindowShortcut);
    // Added to the window as well as the menu, so F1 fires while the menu is closed.
    QWidget::addAction(HilfezumProgramm1);
    connect(HilfezumProgramm1, &QAction::triggered, this, [this] { Hilfe1Click(); });
    iShowShortCuts = new QAction(QStringLiteral("Tastaturbelegung anzeigen"), this);
    iShowShortCuts->setObjectName(QStringLiteral("iShowShortCuts"));
    connect(iShowShortCuts, &QAction::triggered, this, [this] { iShowShortCutsClick(); });
    // On an empty menu value(0) gives nullptr, and inserting before nullptr appends, so the three
    // entries still keep their order.
    QAction* first = help->actions().value(0);
    help->insertAction(first, HilfezumProgramm1);
    help->insertAction(first, iShowShortCuts);
    help->insertSeparator(first);
    DNS1 = new QAction(QStringLiteral("Ist mein Server erreichbar?"), this);
    DNS1->setObjectName(QStringLiteral("DNS1"));
    connect(DNS1, &QAction::triggered, this, [this] { DNS1Click(); });
    if (auto* problems = findChild<QMenu*>(QStringLiteral("Problemloesung1")))
        problems->addAction(DNS1);
}

QString TForm1::HelpFileName()
{
    return ProgramFolder() + QStringLiteral("FTPFennoxer.chm");
}

bool TForm1::HelpFileExists()
{
    return QFileInfo::exists(HelpFileName());
}

// Returns false only when the file is missing; the result of handing it to the desktop is not
// checked, so a viewer that fails to start still counts as opened.
bool TForm1::OpenHelpFile()
{
    if (!HelpFileExists())
        return false;
    // The file opens in the desktop's viewer for its type; a topic has no
    // address of its own there, so every topic opens the whole file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(HelpFileName()));
    return true;
}

void TForm1::Hilfe1Click()
{
    if (!OpenHelpFile())
        ShowInfoCountdown(QStringLiteral("Die Hilfe Datei wurde nicht gefunden"), {}, 0);
}

void TForm1::iShowShortCutsClick()
{
    ShowHotKeyList(this);
}

void TForm1::DNS1Click()
{
    TDNSTest tool(Registry::currentUser(), ProductSiteUrl(), this);
    // Without an open project, or with a blank "url" setting (after trimming), the tool opens with
    // no address preselected.
    const QString url = CurrentProject().isEmpty() ? QString()
                                                   : ProjectSettingStr(project().ProjectSettings(), "url").trimmed();
    if (!url.isEmpty())
        tool.SelectAddress(url);
    tool.ComboBox1->setCurrentIndex(2); // "Traceroute"
    tool.Execute();
}
