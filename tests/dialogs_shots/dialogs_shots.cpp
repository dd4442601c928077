// Shows the input boxes, the SSH prompt form, the permission editor, the file search window, the dial-up window,
// the exclusion editor and the file backup with typical contents and saves a picture of each into the folder given
// as the first argument (default: the current folder).

#include "dialogs/ExclusionEditor.h"
#include "dialogs/FennoxerAttribute.h"
#include "dialogs/FennoxerDial.h"
#include "dialogs/FennoxerSichern.h"
#include "dialogs/FindFilesDialog.h"
#include "dialogs/InputDialogs.h"
#include "dialogs/ModalAnswers.h"
#include "dialogs/SshPromptForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#include "ShotTools.h"

namespace {

using shots::save;
using shots::settle;

// The scripts below take each input box shown as a TEditDialog and reach its controls through this
// cast.
TEditDialog& box(QDialog& d)
{
    return static_cast<TEditDialog&>(d);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    shots::folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // The folder and any missing parents are created before the first picture is saved.
    QDir().mkpath(shots::folder);

    // A shown main window serves as the parent of the forms below.
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("ftp - fennoxer"));
    main.resize(800, 600);
    main.show();
    settle();

    {
        // Each pushed script serves the next modal dialog in turn, so the pushes must follow the
        // order of the four calls below: search pattern, mark date, project choice, password; out
        // of that order the qobject_casts to QDateEdit or QLineEdit would give null.
        ScriptedDialogs dialogs;
        dialogs.push([](QDialog& d) {
            box(d).RadioButton(200)->setChecked(true);
            box(d).DetailsButton()->click();
            save(d, QStringLiteral("dlg-input-search.png"));
        });
        dialogs.push([](QDialog& d) {
            qobject_cast<QDateEdit*>(box(d).EditControl())->setDate(QDate(2026, 11, 30));
            save(d, QStringLiteral("dlg-input-markdate.png"));
        });
        dialogs.push([](QDialog& d) { save(d, QStringLiteral("dlg-input-project.png")); });
        dialogs.push([](QDialog& d) {
            qobject_cast<QLineEdit*>(box(d).EditControl())->setText(QStringLiteral("geheim"));
            save(d, QStringLiteral("dlg-input-password.png"));
        });
        QString pattern = QStringLiteral("info*.php*");
        AskSearchPattern(pattern);
        QDate day = QDate::currentDate();
        AskMarkDate(day);
        int index = 0;
        ChooseProject({QStringLiteral("Homepage"), QStringLiteral("Vereinsseite"), QStringLiteral("Shop Test"),
                       QStringLiteral("Blog")},
                      index, QStringLiteral("Vereinsseite"));
        QString password;
        AskPassword(QStringLiteral("Kennwort für ftp.example.de"), password);
    }

    {
        // The second prompt's false flag masks the one-time password in the picture.
        TfmPrompt form(&main);
        form.SetPrompts(QStringLiteral("Anmeldung am Server"), QStringLiteral("Bitte beantworten Sie die Fragen."),
                        {QStringLiteral("Benutzer:"), QStringLiteral("Einmal-Kennwort:")}, {true, false});
        ScriptedDialogs dialogs({[&](QDialog& d) {
            form.PromptEdits()[0]->setText(QStringLiteral("webmaster"));
            form.PromptEdits()[1]->setText(QStringLiteral("123456"));
            save(d, QStringLiteral("dlg-ssh-prompt.png"));
        }});
        form.Execute();
    }

    {
        TAttribute attr(&main);
        attr.FolderMode = true;
        attr.AttrString = QStringLiteral("rwx r-x r-x");
        ScriptedDialogs dialogs({[&](QDialog& d) {
            // An enter event at a point inside the first check box makes the box take the pointer
            // as being over it before the picture is taken.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(attr.CheckBoxes[0], &enter);
            save(d, QStringLiteral("dlg-permissions.png"));
        }});
        attr.Execute();
    }
    {
        // A small site in a temporary folder; each file holds 1200 bytes plus a hash-derived
        // remainder below 40000, so sizes range from 1200 to 41199.
        QTemporaryDir site;
        for (const char* name : {"index.htm", "kontakt.htm", "impressum.htm", "bilder/logo.png", "shop/warenkorb.htm",
                                 "shop/kasse.htm", "shop/css/stil.css"}) {
            const QString path = site.filePath(QString::fromUtf8(name));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(1200 + int(qHash(QByteArray(name)) % 40000), 'x'));
        }
        TFindFilesWindow search(site.path(), &main);
        // As its own window the search can be shown and saved alone; switching off
        // WA_DeleteOnClose keeps close() from deleting an object that lives on the stack.
        search.setWindowFlag(Qt::Window);
        search.setAttribute(Qt::WA_DeleteOnClose, false);
        search.edNames->setText(QStringLiteral("*.htm;*.css"));
        search.show();
        search.btnSearch->click();
        // Column 3 is widened to its contents so no text is cut off in the picture.
        search.lvFound->resizeColumnToContents(3);
        save(search, QStringLiteral("dlg-file-search.png"));
        search.close();
    }
    {
        // The dial window while it counts down before dialling.
        bool cancel = false;
        // The window gets the cancel flag by reference and no ini file; nothing here sets the
        // flag.
        TAnwahl dial(&main, cancel, nullptr);
        dial.setEntry(QStringLiteral("provider"));
        dial.setStatus(QStringLiteral("provider"));
        dial.addLine(QStringLiteral("Warte 3 Sekunden"));
        dial.setCountdown(2);
        dial.showWindow();
        save(dial, QStringLiteral("dlg-dial-up.png"));
        dial.addLine(QStringLiteral("Starte Anwahl"));
        // Each state code is turned into its text by TRAS::StateText and added as a line, filling
        // the log for the connected picture.
        for (int state : {0, 1, 2, 3, 4, 14, 18, 8192})
            dial.addLine(TRAS::StateText(state));
        dial.setCountdown(0);
        save(dial, QStringLiteral("dlg-dial-up-connected.png"));
    }
    {
        // The exclusion editor on a small site: one folder excluded with its
        // sub-folders, then the page of the file names.
        QTemporaryDir site;
        for (const char* f : {"bilder/alt/2019", "bilder/neu", "css", "download", "shop/warenkorb", "vorlagen"})
            QDir().mkpath(site.path() + QLatin1Char('/') + QString::fromUtf8(f));
        TAusschluss editor(&main);
        editor.HomepageFolder = site.path() + QLatin1Char('/');
        // Folder paths start with HomepageFolder and end in a slash; "bilder/alt/" is the excluded
        // folder.
        editor.FolderList << editor.HomepageFolder + QStringLiteral("bilder/alt/");
        editor.SetNames({QStringLiteral("*.bak"), QStringLiteral("Thumbs.db"), QStringLiteral("_notizen.txt")});
        // Two of the three names are checked, so the names page shows both states.
        editor.CheckName(QStringLiteral("*.bak"));
        editor.CheckName(QStringLiteral("Thumbs.db"));
        editor.show();
        settle();
        editor.ExpandExecute();
        // The first child below the root is made current, so the picture shows a selected folder.
        editor.Tree1->setCurrentItem(editor.RootNode()->child(0));
        save(editor, QStringLiteral("dlg-exclusions.png"));
        editor.PageControl->setCurrentIndex(1);
        save(editor, QStringLiteral("dlg-exclusions-names.png"));
        editor.reject();
    }
    {
        // The file backup: the choice, then the closing page.
        TfrmSichern backup(&main);
        backup.PageControl1->setTabText(0, QStringLiteral("Sichern aller Homepage-Dateien des Projekts : Homepage"));
        // rbExe is enabled so the picture shows that choice as available.
        backup.rbExe->setEnabled(true);
        backup.show();
        save(backup, QStringLiteral("dlg-file-backup.png"));
        // The count "214" is put before Label5's own text for the closing page.
        backup.Label5->setText(QStringLiteral("214") + backup.Label5->text());
        backup.PageControl1->setCurrentWidget(backup.TabSheet2);
        save(backup, QStringLiteral("dlg-file-backup-done.png"));
    }
    // Any failed save makes the program exit with 1.
    return shots::failures == 0 ? 0 : 1;
}
