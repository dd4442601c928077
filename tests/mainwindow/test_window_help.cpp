// "Hilfe" in the project manager and F1 in the new-project wizard, opened
// from the main window as the program joins them: the help file when the
// program folder holds one, else the message that it is missing.
#include "FileListWindowKit.h"

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerFirstProject.h"
#include "mainwindow/ProjectManagerLink.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QUrl>

namespace {

// Receives what the desktop would be asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Registering a handler for the "file" scheme makes QDesktopServices pass each file URL to
    // open() instead of launching a viewer, so the test records every help request.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Removing the handler on destruction keeps later tests from reaching this destroyed object.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

TEST_F(WindowFileList, HelpOfTheProjectManagerAndTheWizardOpensTheHelpFile)
{
    TForm1& w = *window;
    LinkProjectManager(w);
    OpenedUrls opened;
    const QString helpFile = prog.path() + QStringLiteral("/FTPFennoxer.chm");
    const QString missing = QStringLiteral("Die Hilfe Datei wurde nicht gefunden");
    // The pass without the file must run first, because the file written in the second pass is
    // never removed.
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "with a help file" : "without a help file");
        if (withFile) {
            QFile f(helpFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("ITSF");
        }
        // URLs from the previous pass are cleared so each pass counts only its own open requests.
        opened.urls.clear();
        // Message boxes accumulate across passes; only those from this index on belong to this
        // pass.
        const size_t boxesBefore = boxes.asked().size();
        // The scripts answer dialogs in the order they open: the manager's script opens the wizard
        // through NewAccExecute, so the second script runs while the first is still active.
        ScriptedDialogs dialogs({[](QDialog& d) {
                                     auto* manager = qobject_cast<TAccountmanager*>(&d);
                                     ASSERT_TRUE(manager);
                                     manager->AHilfe->trigger();
                                     manager->NewAccExecute(); // the wizard
                                     static_cast<QDialog*>(manager)->reject();
                                 },
                                 [](QDialog& d) {
                                     ASSERT_TRUE(qobject_cast<TfrmFirstProject*>(&d));
                                     // F1 goes to the wizard dialog itself as a key press, as a
                                     // user would send it.
                                     QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
                                     QApplication::sendEvent(&d, &f1);
                                     d.reject();
                                 }});
        w.ActionProjektVerwaltungExecute(true);
        // Two dialogs show that the manager really opened the wizard.
        ASSERT_EQ(dialogs.asked().size(), 2);
        QStringList told;
        for (size_t i = boxesBefore; i < boxes.asked().size(); ++i)
            told << boxes.asked()[i].message;
        if (withFile) {
            // One open comes from "Hilfe" and one from F1, both for the same file.
            EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(helpFile), QUrl::fromLocalFile(helpFile)}));
            EXPECT_FALSE(told.contains(missing)) << told.join('|').toStdString();
        } else {
            EXPECT_TRUE(opened.urls.isEmpty());
            // Each of the two requests reports the missing file once.
            EXPECT_EQ(told.count(missing), 2) << told.join('|').toStdString();
        }
    }
}

#include "test_window_help.moc"
