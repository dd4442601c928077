// The file search: the desktop's file manager over a private session bus,
// else our own search window on the local file finder.
#include "TempDir.h"

#include "FakeFileManager.h"
#include "dialogs/FindFilesDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QScopeGuard>
#include <QUrl>

#include <utime.h>

namespace {

// Each hit becomes its folder column with the search-folder prefix cut off, plus its name: for
// dir/unter/ and alt.htm that gives "/unter/alt.htm", and for a top-level hit "/index.htm".
QStringList foundNames(const TFindFilesWindow& w)
{
    QStringList names;
    for (int i = 0; i < w.lvFound->topLevelItemCount(); ++i)
        names << w.lvFound->topLevelItem(i)->text(1).mid(w.edFolder->text().size()) + w.lvFound->topLevelItem(i)->text(0);
    return names;
}

} // namespace

TEST(FindFiles, DesktopFileManagerOpensTheFolder)
{
    TestDir dir;
    QProcess daemon;
    // A private session bus keeps the test away from the real desktop; the test is skipped if the
    // daemon cannot start or print its address within 5 seconds.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
        GTEST_SKIP() << "dbus-daemon not available";
    // --print-address writes the bus address as the first line of output.
    const QByteArray address = daemon.readLine().trimmed();
    // The guard kills the daemon on every way out of the test, including a failed ASSERT.
    const auto stop = qScopeGuard([&] {
        daemon.kill();
        daemon.waitForFinished();
    });
    // Every later session-bus call in this process goes to the private daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // Nobody on the bus answers yet: our own window would be the answer.
    EXPECT_FALSE(OpenShellSearch(dir.path(), TSpecialFolder::sfDesktop, false));

    // A separate named connection offers FakeFileManager under the FileManager1 object path and
    // service name.
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-fm"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fm;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QWidget owner;
    TFindFilesDialog dialog(&owner);
    dialog.Directory = dir.path();
    dialog.SpecialFolder = TSpecialFolder::sfPersonal; // ignored without UseSpecialFolder
    // With the service present, Execute succeeds without opening its own window, and the fake
    // receives the folder once, as a file URL.
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.window(), nullptr);
    EXPECT_EQ(fm.shown, QStringList{QUrl::fromLocalFile(dir.path()).toString()});
    // A folder that does not exist is not handed over.
    EXPECT_FALSE(OpenShellSearch(dir.file(QStringLiteral("fehlt")), TSpecialFolder::sfDesktop, false));
    // The count stays at 1: nothing was sent for the missing folder.
    EXPECT_EQ(fm.shown.size(), 1);
    // The named connection is released here; the daemon is killed afterwards by the guard at scope
    // exit.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

TEST(FindFiles, OwnWindowWithoutADesktopAndTheSpecialFolders)
{
    // Without a bus address, no desktop file manager can be reached, so the dialog opens its own
    // window.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    TestDir home;
    // HOME and the XDG folders point into the temporary directory, so the special folders resolve
    // inside it.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.file(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.file(QStringLiteral(".local/share"))));
    home.write(QStringLiteral("Documents/brief.txt"));
    home.write(QStringLiteral("web/index.htm"));
    EXPECT_EQ(SpecialFolderPath(TSpecialFolder::sfPersonal),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // sfPrinters has no path, whereas sfPersonal is the Documents location.
    EXPECT_TRUE(SpecialFolderPath(TSpecialFolder::sfPrinters).isEmpty());

    QWidget owner;
    struct Case {
        bool useSpecial;
        TSpecialFolder special;
        QString expectedFolder; // empty: nothing opens
    };
    // Without UseSpecialFolder, Directory is searched; with it, the special folder is searched;
    // sfControlPanel has no path, so Execute returns false and no window opens.
    const Case cases[] = {
        {false, TSpecialFolder::sfPersonal, home.file(QStringLiteral("web"))},
        {true, TSpecialFolder::sfPersonal, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)},
        {true, TSpecialFolder::sfControlPanel, QString()},
    };
    for (const Case& c : cases) {
        TFindFilesDialog dialog(&owner);
        dialog.Directory = home.file(QStringLiteral("web"));
        dialog.SpecialFolder = c.special;
        dialog.UseSpecialFolder = c.useSpecial;
        EXPECT_EQ(dialog.Execute(), !c.expectedFolder.isEmpty());
        if (c.expectedFolder.isEmpty()) {
            EXPECT_EQ(dialog.window(), nullptr);
            continue;
        }
        ASSERT_NE(dialog.window(), nullptr);
        EXPECT_EQ(dialog.window()->parent(), &owner);
        EXPECT_EQ(dialog.window()->edFolder->text(), c.expectedFolder);
        // Each window is closed before the next dialog is created.
        dialog.window()->close();
    }
}

TEST(FindFiles, SearchWindowFindsByNameFolderHiddenAndDate)
{
    TestDir dir;
    for (const char* f : {"index.htm", "bild.png", "unter/seite.htm", "unter/alt.htm", ".versteckt.htm"})
        dir.write(QString::fromUtf8(f), "x");
    const QByteArray old = QFile::encodeName(dir.file(QStringLiteral("unter/alt.htm")));
    // alt.htm is dated 2020-05-01 12:00 local time, the only file inside the date range used
    // below.
    const time_t t2020 = QDateTime(QDate(2020, 5, 1), QTime(12, 0)).toSecsSinceEpoch();
    utimbuf times{t2020, t2020};
    ::utime(old.constData(), &times);

    TFindFilesWindow w(dir.path());
    w.show();
    EXPECT_EQ(w.edNames->text(), QStringLiteral("*"));
    EXPECT_TRUE(w.cbSubFolders->isChecked());
    struct Step {
        const char* names;
        const char* exclude;
        bool sub, hidden, date;
        QStringList expected;
    };
    const Step steps[] = {
        {"*.htm", "", true, false, false, {"index.htm", "/unter/alt.htm", "/unter/seite.htm"}},
        {"htm", "alt", true, true, false, {".versteckt.htm", "index.htm", "/unter/seite.htm"}},
        {"*.htm;*.png", "", false, false, false, {"bild.png", "index.htm"}},
        {"*.htm", "", true, false, true, {"/unter/alt.htm"}},
    };
    for (const Step& s : steps) {
        w.edNames->setText(QString::fromUtf8(s.names));
        w.edExclude->setText(QString::fromUtf8(s.exclude));
        w.cbSubFolders->setChecked(s.sub);
        w.cbHidden->setChecked(s.hidden);
        w.cbDate->setChecked(s.date);
        w.edFrom->setDate(QDate(2020, 5, 1));
        w.edTo->setDate(QDate(2020, 5, 1));
        w.btnSearch->click();
        QStringList expected;
        // Top-level names get the leading "/" that foundNames produces for them.
        for (const QString& e : s.expected)
            expected << (e.startsWith(QLatin1Char('/')) ? e : QStringLiteral("/") + e);
        EXPECT_EQ(foundNames(w), expected) << s.names;
    }
    // Each step compares right after click(), and afterwards no search is running and the buttons
    // are reset, so the search ends before click() returns.
    EXPECT_FALSE(w.Searching());
    EXPECT_TRUE(w.btnSearch->isEnabled());
    EXPECT_FALSE(w.btnStop->isEnabled());
    // A folder that does not exist is named.
    w.edFolder->setText(dir.file(QStringLiteral("fehlt")));
    w.btnSearch->click();
    EXPECT_EQ(w.lvFound->topLevelItemCount(), 0);
    // A missing folder gives no hits and a status message saying it does not exist.
    EXPECT_TRUE(w.lbStatus->text().contains(QStringLiteral("existiert nicht")));
}
