// Shows the input boxes, the SSH prompt form, the permission editor and the file search window
// with typical contents and saves a picture of each into the folder given
// as the first argument (default: the current folder).

#include "dialogs/FennoxerAttribute.h"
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
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

QString g_folder;
int g_failures = 0;

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

void save(QWidget& widget, const QString& name)
{
    settle();
    QString path = QDir(g_folder).filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "Bild nicht gespeichert: %s\n", qPrintable(path));
        ++g_failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

TEditDialog& box(QDialog& d)
{
    return static_cast<TEditDialog&>(d);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_folder);

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("ftp - fennoxer"));
    main.resize(800, 600);
    main.show();
    settle();

    {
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
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(attr.CheckBoxes[0], &enter);
            save(d, QStringLiteral("dlg-permissions.png"));
        }});
        attr.Execute();
    }
    {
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
        search.setWindowFlag(Qt::Window);
        search.setAttribute(Qt::WA_DeleteOnClose, false);
        search.edNames->setText(QStringLiteral("*.htm;*.css"));
        search.show();
        search.btnSearch->click();
        search.lvFound->resizeColumnToContents(3);
        save(search, QStringLiteral("dlg-file-search.png"));
        search.close();
    }
    return g_failures == 0 ? 0 : 1;
}
