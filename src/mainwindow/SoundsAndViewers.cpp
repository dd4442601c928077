// The run sounds, the viewer choice for a file and the menu commands that
// hand work to the desktop (browser, file manager, shortcuts, screenshot).
#include "mainwindow/MainWindow.h"

#include "dialogs/FennoxerSound.h"
#include "platform/Shell.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "transfer/Protocol.h"
#include "uikit/SoundPlayer.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <QUrlQuery>

namespace {
// One name for both creating and removing, so an unchecked item removes the shortcut the checked
// one made.
const QString kShortcutName = QStringLiteral("ftp-fennoxer");

// "/tmp" becomes "/tmp/"; a folder that already ends in a slash is returned unchanged.
QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
}

// ---------------------------------------------------------------- sounds

void TForm1::GetSoundFiles()
{
    // The current files are passed in as defaults; the fields change only when the read succeeds,
    // so a failed read keeps the earlier sounds.
    SoundFiles files{ErrorSoundFile, OkSoundFile};
    if (::GetSoundFiles(ini_, files)) {
        ErrorSoundFile = files.ErrorSoundFile;
        OkSoundFile = files.OkSoundFile;
    }
}

void TForm1::PlayErrorSound()
{
    // Unlike the OK sound, the error sound is also silent while the protocol is muted.
    if (protocol_->ProtokollMuted() || IsAbortRequested() || NoSound)
        return;
    // SoundPlayer::play stops any sound still playing; an empty file name plays nothing.
    soundPlayer->play(ErrorSoundFile);
}

void TForm1::PlayOkSound()
{
    if (IsAbortRequested() || NoSound)
        return;
    soundPlayer->play(OkSoundFile);
}

void TForm1::Klaenge1Click()
{
    {
        // The inner scope closes the dialog before GetSoundFiles reads the sound files from ini_
        // again.
        TfrmSound dialog(ini_, SoundFiles{ErrorSoundFile, OkSoundFile}, *soundPlayer, this);
        dialog.Execute();
    }
    GetSoundFiles();
}

// ---------------------------------------------------------------- viewers

void TForm1::ViewGrafik(const QString& path)
{
    // A call made while the picture viewer is already running returns at once.
    if (pictureViewerOpen_)
        return;
    pictureViewerOpen_ = true;
    // Resets the flag on every way out of the function.
    struct Leave {
        bool& open;
        ~Leave() { open = false; }
    } leave{pictureViewerOpen_};
    const QFileInfo fi(path);
    // Only non-empty regular files are passed on, and only when a picture viewer is set.
    if (fi.isFile() && fi.size() > 0 && pictureViewer)
        pictureViewer(path);
}

ViewerKind TForm1::ViewLocalFile(const QString& folder, const QString& caption)
{
    // Example: folder "/home/u" and caption "a.txt" give "/home/u/a.txt". The viewer kind depends
    // on the caption alone.
    const QString path = withSlash(folder) + caption;
    const ViewerKind kind = GetViewer(caption);
    if (kind == ViewerPicture)
        ViewGrafik(path);
    else if (kind == ViewerTextEditor && ShowInternal)
        ShowInternal(path, path);
    // Kinds other than picture and text editor are only returned, for the caller to open.
    return kind;
}

void TForm1::SetupGetViewfile(const QStringList& selectedFiles, const QString& serverFolder, QString& serverPath,
                              QString& localPath)
{
    // With zero or several files selected, a hint appears and both out-parameters are left
    // unchanged.
    if (selectedFiles.size() != 1) {
        ShowInfoCountdown(QStringLiteral("Es muß bzw. darf nur eine Datei markiert sein."), {}, 0);
        return;
    }
    const QString caption = selectedFiles.first();
    // The download target is the temporary folder under the same name. Example: server folder
    // "/htdocs" and "index.html" give "/htdocs/index.html" on the server and "<temp>/index.html"
    // locally.
    localPath = withSlash(QDir::tempPath()) + caption;
    serverPath = serverFolder.endsWith(QLatin1Char('/')) ? serverFolder + caption
                                                         : serverFolder + QLatin1Char('/') + caption;
}

// ---------------------------------------------------------------- menu commands

void TForm1::iDesktopLinkClick(QAction* sender)
{
    if (!sender)
        return;
    // The check mark follows the click (a checkable item has toggled already).
    if (!sender->isCheckable())
        return;
    // The start menu is chosen only for iStartmenuLink; any other checkable sender places the
    // shortcut on the desktop.
    const shell::ShortcutPlace place =
        sender == iStartmenuLink ? shell::ShortcutPlace::StartMenu : shell::ShortcutPlace::Desktop;
    // Checked creates the shortcut, with the program folder (trailing slash removed) as working
    // folder; unchecked removes it.
    if (sender->isChecked())
        shell::createShortcut(place, kShortcutName, QCoreApplication::applicationFilePath(),
                              StripTrailingSlash(ProgramFolder()));
    else
        shell::removeShortcut(place, kShortcutName);
}

void TForm1::iHintClick()
{
    // The hint filter reads the check mark.
    QToolTip::hideText();
}

QString TForm1::ProductSiteUrl()
{
    return QStringLiteral("https://www.ftp-fennoxer.de/");
}

QString TForm1::WikiUrl()
{
    QUrl url(QStringLiteral("https://www.ftp-fennoxer.de/wiki/"));
    QUrlQuery query;
    // The running program's version text goes into the "ver" query item; QUrlQuery encodes it for
    // the URL.
    query.addQueryItem(QStringLiteral("ver"), GetFileVersionText(1));
    url.setQuery(query);
    return url.toString();
}

void TForm1::iIClick()
{
    shell::openDefault(ProductSiteUrl());
}

void TForm1::ftpfennoxerWikiimInternet1Click()
{
    shell::openDefault(WikiUrl());
}

void TForm1::iPrgPathClick()
{
    shell::openDefault(StripTrailingSlash(ProgramFolder()));
}

bool TForm1::ScreenShotExecute(bool fromMenu)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return false;
    QRect all;
    // The union of all screen rectangles holds a multi-monitor layout. Example: a 1920x1080 screen
    // at (0,0) and a 1280x1024 screen at (-1280,0) give a 3200x1080 picture.
    for (QScreen* s : screens)
        all = all.united(s->geometry());
    QPixmap picture(all.size());
    // Black fills any area that no screen covers, such as the 56 rows below the 1024-high screen
    // in that example.
    picture.fill(Qt::black);
    {
        // Each screen is drawn at its offset from the union's top-left, so the left screen lands
        // at (0,0) and the other at (1280,0). The painter ends with this scope, before the save.
        QPainter painter(&picture);
        for (QScreen* s : screens)
            painter.drawPixmap(s->geometry().topLeft() - all.topLeft(), s->grabWindow(0));
    }
    // Each shot is saved to the same screen.png in the program folder, replacing the previous one.
    const QString path = ProgramFolder() + QStringLiteral("screen.png");
    if (!picture.save(path, "PNG"))
        return false;
    if (fromMenu)
        ShowInfoMessage(QStringLiteral("Bildschirminhalt als Grafik im Ordner des ftp-fennoxer angelegt.\r\r")
                        + BoxName(path)
                        + QStringLiteral("\r\rSie können einer Mail an uns diese Grafik anfügen, um ein Problem besser "
                                         "darzustellen."));
    return true;
}

// ---------------------------------------------------------------- trash button

void TForm1::SaveLastAvtive()
{
    QWidget* focused = focusWidget();
    static const QStringList panes{QStringLiteral("lvLokalFiles"), QStringLiteral("lvRemoteFiles"),
                                   QStringLiteral("tvServer"), QStringLiteral("ShellTree2"),
                                   QStringLiteral("LVProtokoll")};
    // Anything other than the five named panes, or no focus at all, clears the memory.
    // ActionTrashExecute acts on this remembered pane, not on whatever holds focus when it runs.
    RememberedPaneControl = focused && panes.contains(focused->objectName()) ? focused : nullptr;
}

void TForm1::ActionTrashExecute()
{
    auto hasSelection = [](QWidget* w) {
        auto* view = qobject_cast<QAbstractItemView*>(w);
        return view && view->selectionModel() && view->selectionModel()->hasSelection();
    };
    QWidget* pane = RememberedPaneControl;
    // The local pane is matched by pointer, the remote one by object name. Each counts only with a
    // selection, and the remote one also needs the server-delete callback set.
    if (pane && pane == lvLokalFiles && hasSelection(pane)) {
        // The remembered pane gets focus back before its delete command runs.
        pane->setFocus();
        ActionDeleteLokalExecute();
        return;
    }
    if (pane && pane->objectName() == QLatin1String("lvRemoteFiles") && hasSelection(pane) &&
        ActionDeleteFilesOnServer) {
        pane->setFocus();
        ActionDeleteFilesOnServer();
        return;
    }
    // With no usable selection, the trash button explains how to delete by drag and drop or
    // through the context menu.
    ShowInfoCountdown(
        QStringLiteral("Ziehen Sie Dateien oder Ordner auf dieses Symbol, um diese zu löschen.\r\rKlicken Sie mit der "
                       "linken Maustaste auf eine Datei oder einen Ordner und halten die Maustaste gedrückt. "
                       "<i>(Drag)</i> \rBewegen Sie so den Mauszeiger auf dieses Symbol und lassen die Maustaste dann "
                       "erst los.<i>(Drop)</i>\r\rAlternativ können Sie mit einem Rechtsklick das <b>Kontext-Menü</b> "
                       "aufrufen und dort löschen wählen."),
        QStringLiteral("Wie unter Windows üblich, können Sie eine oder <b>mehrere Dateien bzw. Ordner auswählen</b>. "
                       "Gehen Sie wie folgt vor:\r\rWenn Sie eine Gruppe aufeinander folgender Dateien oder Ordner "
                       "auswählen möchten, klicken Sie auf das erste Element, halten Sie die UMSCHALTTASTE gedrückt, und "
                       "klicken Sie dann auf das letzte Element.\r\rWenn Sie nicht aufeinander folgende Dateien oder "
                       "Ordner auswählen möchten, halten Sie die STRG-TASTE gedrückt, und klicken Sie dann auf jedes "
                       "Element, das Sie auswählen möchten.\r\rWenn Sie alle Dateien oder Ordner auswählen möchten, "
                       "drücken sie die Tastenkombination STRG+A"),
        0);
}
