// Shows the log-file browser on a project folder with a few protocols and
// journals, and the server folder browser after a scan of a small site on
// the loopback vsftpd (when the test servers run: $FENNOXER_TESTSERVERS),
// and saves their pictures into the folder given as the first argument
// (default: the current folder).
#include "dialogs/FennoxerLogFiles.h"
#include "dialogs/FennoxerServerTree.h"
#include "dialogs/ModalAnswers.h"
#include "platform/IniFile.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "transfer/EngineQuestion.h"
#include "transfer/TrustStores.h"
#include "uikit/ServerTree.h"
#include "TestServers.h"

#include <QAction>
#include <QLineEdit>
#include <QProcess>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "ShotTools.h"

namespace {

// Writes count files into the project's config folder, each named by its timestamp plus suffix,
// each one 5437 seconds older and 733 bytes larger than the one before; for i = 2 the time is
// newest minus 10874 seconds and the file holds 3266 bytes.
void makeLogs(const QString& project, const char* suffix, int count, const QDateTime& newest)
{
    const QString folder = GetConfigFolder(project);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QDateTime t = newest.addSecs(-i * 5437);
        // The name is appended to the folder string as it stands, with no separator added.
        QFile f(folder + t.toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss-zzz")) + QLatin1String(suffix));
        // A file that cannot be opened is skipped, and the rest are still written.
        if (!f.open(QIODevice::WriteOnly))
            continue;
        f.write(QByteArray(1800 + i * 733, 'x'));
        // Flushing first stops the buffered bytes from being written after the modification time
        // is set, which would replace that time with the current one.
        f.flush();
        f.setFileTime(t, QFileDevice::FileModificationTime);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Pictures go into the first argument or the current folder, and mkpath creates the folder if
    // needed.
    shots::folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(shots::folder);
    QTemporaryDir prog;
    // The program folder lies in a temporary folder that is removed when prog goes out of scope,
    // so logs and settings stay out of any real installation.
    SetProgramFolder(prog.path() + QLatin1Char('/'));
    const QDateTime newest(QDate(2026, 12, 12), QTime(18, 42, 17));
    makeLogs(QStringLiteral("Homepage"), ".ftplog", 24, newest);
    makeLogs(QStringLiteral("Homepage"), ".ftpsnd", 6, newest);
    makeLogs(QStringLiteral("Vereinsseite"), ".ftplog", 3, newest.addDays(-2));

    {
        // Runs when BrowseLogFiles opens its dialog: it selects the second row so the picture
        // shows a selection.
        ScriptedDialogs dialogs({[](QDialog& d) {
            auto& browser = static_cast<TLogdateien&>(d);
            browser.lvLogFiles->topLevelItem(1)->setSelected(true);
            shots::save(d, QStringLiteral("dlg-logfiles.png"));
        }});
        BrowseLogFiles(nullptr, {QStringLiteral("Blog"), QStringLiteral("Homepage"), QStringLiteral("Vereinsseite")},
                       QStringLiteral("Homepage"), [](const QString&) {});
    }
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto user = TestUser();
    // Without the server or test-user environment, only the log browser picture is made, and the
    // exit code still reports a failed save of it.
    if (ftp.isEmpty() || user.isEmpty()) {
        std::printf("the loopback vsftpd does not run: no picture of the server folder browser\n");
        return shots::failures == 0 ? 0 : 1;
    }
    const QString site = user.value(QStringLiteral("FENNOXER_TEST_HOME")) + QStringLiteral("/fx_shots_site");
    // Clearing the folder first gives every run the same twelve files.
    QDir(site).removeRecursively();
    const char* files[] = {"index.html", "impressum.html", "kontakt.php", "css/style.css", "css/print.css",
                           "bilder/logo.png", "bilder/team.jpg", "bilder/galerie/sommer1.jpg",
                           "bilder/galerie/sommer2.jpg", "bilder/galerie/winter.jpg", "js/app.js", "downloads/preise.pdf"};
    int n = 0;
    for (const char* f : files) {
        const QString path = site + QLatin1Char('/') + QLatin1String(f);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray(900 + (++n) * 7919, 'x'));
    }
    // Hands the site to the test user, the account the project logs in with.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user.value(QStringLiteral("FENNOXER_TEST_USER")), site});
    QString pw;
    // The login password is stored in the scrambled form the project settings hold.
    EncodeStoredPassword(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")), pw);
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    store.write(QStringLiteral("Homepage"), QStringLiteral("url=%1\r\nport=%2\r\nuser=%3\r\npw=%4\r\nusever=1\r\n")
                                                .arg(ftp.value(QStringLiteral("FTP_HOST")), ftp.value(QStringLiteral("FTP_PORT")),
                                                     user.value(QStringLiteral("FENNOXER_TEST_USER")), pw)
                                                .toUtf8());
    IniFile ini(prog.filePath(QStringLiteral("FTPFennoxer.ini")));
    TrustStores stores(prog.path());
    {
        TfrmServerTree browser(QStringLiteral("Homepage"), ini, stores, BoxQuestions::instance());
        browser.resize(980, 640);
        browser.show();
        browser.Edit1->setText(site);
        // The scan fills tv1 from the server before the loop looks for "bilder".
        browser.tbScann->trigger();
        // Every item named "bilder" is expanded and made current, so the last match stays the
        // current item.
        for (QTreeWidgetItemIterator it(browser.tv1); *it; ++it)
            if ((*it)->text(0) == QLatin1String("bilder")) {
                browser.tv1->setCurrentItem(*it);
                (*it)->setExpanded(true);
            }
        // Acts as a click on the second column's header of the list before the picture is taken.
        browser.lv2ColumnClick(1);
        shots::save(browser, QStringLiteral("dlg-server-tree.png"));
    }
    // The site is removed again once the browser has closed at the end of its scope.
    QDir(site).removeRecursively();
    return shots::failures == 0 ? 0 : 1;
}
