// The settings form: what it stores, its field rules and limits, the
// question before a new homepage folder drops the file list, and the
// wizard's name proposal and the proxy proposal.

#include "ManagerFixture.h"

#include "projects/FileListStream.h"

#include "dialogs/FennoxerAttribute.h"
#include "dialogs/FennoxerFirstProject.h"
#include "projects/PasswordScrambler.h"
#include "projects/UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeWidget>

// FirstFreeProjectName returns the lowest free "ProjektN" and compares without regard to case:
// with Projekt1 and Projekt3 taken it gives Projekt2, and "projekt1" also blocks Projekt1.
// CompleteFolderAttr turns an empty or non-digit value into 705, fills up a short one so that 75
// becomes 755, and keeps a full 644.
TEST(ProjectManagerTexts, FirstFreeNameAndFolderAttribute)
{
    EXPECT_EQ(FirstFreeProjectName({}), QStringLiteral("Projekt1"));
    EXPECT_EQ(FirstFreeProjectName({QStringLiteral("Projekt1"), QStringLiteral("Projekt3")}), QStringLiteral("Projekt2"));
    EXPECT_EQ(FirstFreeProjectName({QStringLiteral("projekt1")}), QStringLiteral("Projekt2"));
    EXPECT_EQ(CompleteFolderAttr(QString()), QStringLiteral("705"));
    EXPECT_EQ(CompleteFolderAttr(QStringLiteral("9x")), QStringLiteral("705"));
    EXPECT_EQ(CompleteFolderAttr(QStringLiteral("75")), QStringLiteral("755"));
    EXPECT_EQ(CompleteFolderAttr(QStringLiteral("644")), QStringLiteral("644"));
}

TEST(ProjectManagerTexts, SystemProxyProposal)
{
    struct Case {
        const char* list;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"", "127.0.0.1", 21},
        {"proxy.lan:3128", "proxy.lan", 3128},
        {"http=web:80;ftp=fproxy:2121;https=s:443", "fproxy", 2121},
        {"ftp=fproxy:2121", "fproxy", 2121},
        {"proxyohneport", "127.0.0.1", 21},
        {"http=web:80;https=s:443", "127.0.0.1", 21},
        {"host:abc", "host", 0},
    };
    for (const Case& c : cases) {
        QString host;
        // port starts at -1, so each case shows that the call sets it.
        int port = -1;
        GetSystemProxyFor(QString::fromUtf8(c.list), QStringLiteral("ftp"), host, port);
        EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.list;
        EXPECT_EQ(port, c.port) << c.list;
    }
    // From the environment: the ftp proxy wins over the others.
    qputenv("http_proxy", "http://web.lan:8080/");
    qputenv("ftp_proxy", "http://user:pw@ftpgate.lan:2121");
    EXPECT_EQ(GetSystemProxy(), QStringLiteral("ftp=ftpgate.lan:2121;http=web.lan:8080"));
    // Both variables are removed so they cannot affect later tests.
    qunsetenv("ftp_proxy");
    qunsetenv("http_proxy");
}

TEST_F(ManagerFixture, FormStoresPasswordsUntrimmedAndKeepsLimits)
{
    AddProjectEntry(*registry, QStringLiteral("P"));
    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open(QStringLiteral("P"));
    // Loading and closing without a change asks nothing.
    m.WriteConfig(m.ShownProject, false);
    EXPECT_TRUE(answers.asked().empty());
    m.ReadConfig(QStringLiteral("P"));

    // The spaces around both passwords must come back unchanged after storing and loading.
    m.UserPassword->setText(QStringLiteral("  pass wort "));
    m.edProxyPw->setText(QStringLiteral(" p "));
    m.PortEdit->setText(QStringLiteral("21"));
    // Type 3 is SFTP. It raises port 21 to 22 and disables the SSL choice and the proxy group.
    m.cbDirekt->setCurrentIndex(3); // SFTP raises the port to 22
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("22"));
    EXPECT_FALSE(m.cbSSL->isEnabled());
    EXPECT_FALSE(m.gbProxy->isEnabled());
    // Type 6 keeps the port at 22 but enables the proxy group and its user field.
    m.cbDirekt->setCurrentIndex(6);
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("22"));
    EXPECT_TRUE(m.gbProxy->isEnabled());
    EXPECT_TRUE(m.edProxyUN->isEnabled());
    // Type 7 disables the proxy password and the port range start. The type is then set back to
    // SFTP for storing.
    m.cbDirekt->setCurrentIndex(7);
    EXPECT_FALSE(m.edProxyPw->isEnabled());
    EXPECT_FALSE(m.acPortstart->isEnabled());
    m.cbDirekt->setCurrentIndex(3);

    // Leaving each field clamps it. A timeout of 5 becomes 10, a port end of 70000 becomes 0, a
    // proxy port of 20 becomes 21, and the attribute "9x" becomes the default 705.
    m.edTimeOut->setText(QStringLiteral("5"));
    m.edTimeOutExit();
    EXPECT_EQ(m.edTimeOut->text(), QStringLiteral("10"));
    m.acPortEnd->setText(QStringLiteral("70000"));
    m.acPortEndExit();
    EXPECT_EQ(m.acPortEnd->text(), QStringLiteral("0"));
    m.edProxyPort->setText(QStringLiteral("20"));
    m.edProxyPortExit();
    EXPECT_EQ(m.edProxyPort->text(), QStringLiteral("21"));
    m.acFattr->setText(QStringLiteral("9x"));
    m.acFattrExit();
    EXPECT_EQ(m.acFattr->text(), QStringLiteral("705"));
    // The band limit of 2 comes back as 3 after storing and loading, in the field and in the
    // loaded settings.
    m.acBandLimit->setText(QStringLiteral("2"));
    // Without dial-up entries the LAN box cannot be unchecked.
    m.cbUseDUN->setChecked(false);
    EXPECT_TRUE(m.cbUseDUN->isChecked());
    EXPECT_FALSE(m.gbModem->isEnabled());

    m.WriteConfig(m.ShownProject, false);
    // The only box is the store question, and the default Yes stores the edits.
    ASSERT_EQ(answers.asked().size(), 1);
    m.ReadConfig(QStringLiteral("P"));
    EXPECT_EQ(m.UserPassword->text(), QStringLiteral("  pass wort "));
    EXPECT_EQ(m.edProxyPw->text(), QStringLiteral(" p "));
    EXPECT_EQ(m.cbDirekt->currentIndex(), 3);
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("22"));
    EXPECT_EQ(m.acBandLimit->text(), QStringLiteral("3"));
    EXPECT_EQ(m.acFattr->text(), QStringLiteral("705"));
    EXPECT_EQ(ReadSettingStr(m.LoadedSettings, QStringLiteral("BandLimit"), {}), QStringLiteral("3"));
    EXPECT_EQ(DecodeStoredPassword(ReadSettingStr(m.LoadedSettings, QStringLiteral("pw"), {})),
              QStringLiteral("  pass wort "));

    // A stored SFTP project with port 21 still shows 21 after loading.
    m.PortEdit->setText(QStringLiteral("21"));
    m.WriteConfig(m.ShownProject, false);
    m.ReadConfig(QStringLiteral("P"));
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("21"));
}

TEST_F(ManagerFixture, NewHomepageFolderAsksBeforeTheFileListGoes)
{
    AddProjectEntry(*registry, QStringLiteral("Offen"));
    const QString list = GetConfigFolder(QStringLiteral("Offen")) + QStringLiteral("dateien.zip");
    archives.ClearZipBuffer();
    archives.ZipBuffer.write("die Liste");
    ASSERT_TRUE(archives.WriteFileListArchive(QStringLiteral("Offen")));
    // The lambda returns the decrypted list, or "<fehlt>" if the archive cannot be read, so that a
    // missing list shows as a clear mismatch.
    const auto listHolds = [](const QString& path) {
        QByteArray content;
        QString error;
        return ProjectArchives::ReadArchiveFile(path, QStringLiteral("Offen"), content, error) ? content : QByteArray("<fehlt>");
    };

    // No to dropping the list; Yes to it, then No to storing the change;
    // Yes to both.
    ScriptedAnswers answers({mres::No, mres::Yes, mres::No, mres::Yes, mres::Yes}, mres::No);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open(QStringLiteral("Offen"));
    // The label shows the homepage folder that is stored now. Both refused changes must bring it
    // back.
    const QString before = m.JamPathLabel1->text();
    m.SpeedButton1Click(); // No: nothing changes
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_TRUE(answers.asked()[0].message.startsWith(QStringLiteral("Wenn Sie einen neuen Homepage-Ordner wählen")));
    EXPECT_EQ(listHolds(list), QByteArray("die Liste"));
    EXPECT_EQ(m.JamPathLabel1->text(), before);
    EXPECT_FALSE(m.OpenProjectChanged);

    // Yes: the folder is shown, but the list stays until the change is stored.
    m.SpeedButton1Click();
    EXPECT_EQ(m.JamPathLabel1->text(), siteFolder() + QLatin1Char('/'));
    EXPECT_EQ(listHolds(list), QByteArray("die Liste"));
    m.WriteConfig(m.ShownProject, false); // "Nein": the old folder and its list stay
    // The boxes so far are one per click plus this store question.
    ASSERT_EQ(answers.asked().size(), 3);
    EXPECT_TRUE(answers.asked()[2].message.startsWith(QStringLiteral("Die Angaben zum Projekt Offen wurden geändert")));
    EXPECT_EQ(listHolds(list), QByteArray("die Liste"));
    EXPECT_FALSE(m.OpenProjectChanged);
    // Reloading shows the stored folder again, since the change was declined.
    m.ReadConfig(QStringLiteral("Offen"));
    EXPECT_EQ(m.JamPathLabel1->text(), before);

    // Yes to both: the list goes once the new folder is stored. An empty
    // list takes its place, so that no load falls back to the old one,
    // which is kept as the backup.
    m.SpeedButton1Click();
    EXPECT_EQ(listHolds(list), QByteArray("die Liste"));
    m.WriteConfig(m.ShownProject, false);
    // The list archive now holds an empty list stream. The old list is found only in the ".bkk"
    // backup.
    EXPECT_EQ(listHolds(list), WriteFileListStream({}));
    EXPECT_EQ(listHolds(list + QStringLiteral(".bkk")), QByteArray("die Liste"));
    // The root line may come first in the archive, with no CRLF before it, so both positions are
    // accepted.
    EXPECT_TRUE(unzipSettings(QStringLiteral("Offen")).contains(QStringLiteral("\r\nroot=") + siteFolder() + QStringLiteral("/\r\n")) ||
                unzipSettings(QStringLiteral("Offen")).startsWith(QStringLiteral("root=") + siteFolder() + QStringLiteral("/\r\n")));
    // The stored folder change counts as a change to the opened project.
    EXPECT_TRUE(m.OpenProjectChanged);
}

TEST_F(ManagerFixture, ProjectCheckListsTheMissingValues)
{
    AddProjectEntry(*registry, QStringLiteral("P"));
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open(QStringLiteral("P"));
    m.edhost->setText(QStringLiteral("host:2121"));
    // Type 6 asks for a proxy or Socks address, and a Socks user and password.
    m.cbDirekt->setCurrentIndex(6);
    m.PruefenExecute();
    ASSERT_EQ(answers.asked().size(), 1);
    // The count of 7 is: homepage folder, the port in the address, server user, server password,
    // proxy address, Socks user and Socks password.
    EXPECT_EQ(answers.asked()[0].message,
              QStringLiteral("Es wird nur geprüft, ob die notwendigen Angaben vorhanden sind! Die Gültigkeit von "
                             "Adressen, Namen oder Passworten kann nur durch einen Verbindungstest geprüft werden.\r\r"
                             "Homepage Ordner wurde nicht angegeben!\r"
                             "Server Adresse : unerlaubte Zeichen ab: :2121\r"
                             "Server Username fehlt\rServer Passwort fehlt\rProxy/Socks Adresse fehlt\r"
                             "Socks Username fehlt\rSocks Passwort fehlt\r7 Fehler gefunden"));
    // A proxy project without proxy password passes the connection test's check.
    m.JamPathLabel1->setText(siteFolder());
    m.edhost->setText(QStringLiteral("host"));
    m.userEdit->setText(QStringLiteral("u"));
    m.UserPassword->setText(QStringLiteral("p"));
    m.cbDirekt->setCurrentIndex(2);
    m.edProxy->setText(QStringLiteral("proxy"));
    int count = 0;
    // For the connection test, CheckProblems(true) finds nothing missing. The full check with
    // false counts one missing value.
    m.CheckProblems(true, count);
    EXPECT_EQ(count, 0);
    m.CheckProblems(false, count);
    EXPECT_EQ(count, 1);
}

TEST_F(ManagerFixture, PermissionRowsTakeTheEditorsDigitsAndAreStored)
{
    AddProjectEntry(*registry, QStringLiteral("P"));
    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open(QStringLiteral("P"));
    // A project starts with three permission rows.
    ASSERT_EQ(m.ListView1->topLevelItemCount(), 3);

    m.ListView1->clearSelection();
    // With no row selected, the editor does not open. A box asks for a selection.
    m.btnlvAttributClick();
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.asked()[0].message, QStringLiteral("Es muss ein Eintrag markiert sein"));

    m.btnLVinsertClick(); // a new row "604", selected, in editing
    ASSERT_EQ(m.ListView1->topLevelItemCount(), 4);
    QTreeWidgetItem* added = m.ListView1->topLevelItem(3);
    EXPECT_EQ(added->text(1), QStringLiteral("604"));
    EXPECT_TRUE(added->isSelected());
    // The name editor that the insert opened is closed before the row's text and check state are
    // set directly.
    m.ListView1->closePersistentEditor(added, 0);
    added->setText(0, QStringLiteral("txt,md"));
    added->setCheckState(0, Qt::Checked);
    // Two rows are selected: the new one and "htm,html". The editor's result must reach both.
    m.ListView1->topLevelItem(0)->setSelected(true); // htm,html as well
    dialogs.push([](QDialog& d) {
        auto& editor = static_cast<TAttribute&>(d);
        EXPECT_EQ(editor.Edit1->text(), QStringLiteral("604"));
        EXPECT_EQ(editor.Button1->text(), QStringLiteral("Übernehmen"));
        editor.Edit1->setText(QStringLiteral("640"));
        // Edit1Change() runs the editor's reaction to the typed value before Button1 applies it.
        editor.Edit1Change();
        editor.Button1->click();
    });
    m.btnlvAttributClick();
    EXPECT_EQ(m.ListView1->topLevelItem(0)->text(1), QStringLiteral("640"));
    EXPECT_EQ(added->text(1), QStringLiteral("640"));

    // The folder permission through the editor in folder mode.
    m.acFattr->setText(QStringLiteral("7a"));
    dialogs.push([](QDialog& d) {
        auto& editor = static_cast<TAttribute&>(d);
        EXPECT_TRUE(editor.FolderMode);
        EXPECT_EQ(editor.Edit1->text(), QStringLiteral("705"));
        editor.Edit1->setText(QStringLiteral("750"));
        editor.Edit1Change();
        editor.Button1->click();
    });
    m.btnAttrClick();
    EXPECT_EQ(m.acFattr->text(), QStringLiteral("750"));

    m.WriteConfig(m.ShownProject, false);
    const QString stored = unzipSettings(QStringLiteral("P"));
    // The folder permission is stored as FAttr. The checked row is stored both as the quoted EAttr
    // value and as a quoted entry ending with '|' in the row list.
    EXPECT_TRUE(stored.contains(QStringLiteral("\r\nFAttr=750\r\n"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("\r\nEAttr=\"txt,md,640\"\r\n"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("\"True\",\"txt,md\",\"640\"|"))) << stored.toStdString();

    m.ReadConfig(QStringLiteral("P"));
    ASSERT_EQ(m.ListView1->topLevelItemCount(), 4);
    // The row's check state survives storing and loading.
    EXPECT_EQ(m.ListView1->topLevelItem(3)->checkState(0), Qt::Checked);
    m.ListView1->clearSelection();
    m.ListView1->topLevelItem(3)->setSelected(true);
    // Deleting the selected fourth row brings the list back to three rows.
    m.btnLVDeleteClick();
    EXPECT_EQ(m.ListView1->topLevelItemCount(), 3);
}

TEST_F(ManagerFixture, DialupEntryFillsItsParametersAndTheStoredOnesWin)
{
    AddProjectEntry(*registry, QStringLiteral("P"));
    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    // The manager is built by hand instead of through open(), so that the dial-up hooks and
    // entries are in place before FormCreate() reads them.
    manager = std::make_unique<TAccountmanager>();
    TAccountmanager& m = *manager;
    m.registry = registry.get();
    m.archives = &archives;
    m.projectNames = {QStringLiteral("P")};
    m.CurrentProject = QStringLiteral("P");
    m.hasDialupObject = true;
    m.dialupEntries = {QStringLiteral("Modem A"), QStringLiteral("Modem B")};
    QString entrySet;
    m.setDialupEntry = [&](const QString& entry) { entrySet = entry; };
    // The fake dial-up parameters turn each entry into "<entry> user" with password "pw".
    m.readDialParams = [](const QString& entry, QString& user, QString& password) {
        user = entry + QStringLiteral(" user");
        password = QStringLiteral("pw");
        return true;
    };
    m.FormCreate();
    m.show();
    settle();
    // A new project dials up: the LAN box is unchecked and the modem group enabled.
    EXPECT_FALSE(m.cbUseDUN->isChecked());
    EXPECT_TRUE(m.gbModem->isEnabled());
    EXPECT_EQ(m.connlist->currentIndex(), -1); // the project names no entry of this system
    // Choosing an entry passes it to setDialupEntry and fills the user from readDialParams.
    m.connlist->setCurrentIndex(1);
    EXPECT_EQ(entrySet, QStringLiteral("Modem B"));
    EXPECT_EQ(m.connUser->text(), QStringLiteral("Modem B user"));
    m.connUser->setText(QStringLiteral("eigener"));
    // The project stores its own user. Below, the selection is moved away and the project is
    // reloaded.
    m.WriteConfig(m.ShownProject, false);
    m.connlist->setCurrentIndex(0);
    m.ReadConfig(QStringLiteral("P"));
    // Loading brings back the stored entry and the stored user, not the parameters readDialParams
    // would give.
    EXPECT_EQ(m.connlist->currentText(), QStringLiteral("Modem B"));
    EXPECT_EQ(m.connUser->text(), QStringLiteral("eigener"));

    // With the LAN box unchecked the dial-up runs before the test, also for SFTP.
    int dialled = 0;
    m.modemConnect = [&dialled] { ++dialled; };
    m.edhost->setText(QStringLiteral("127.0.0.1"));
    m.userEdit->setText(QStringLiteral("u"));
    m.UserPassword->setText(QStringLiteral("p"));
    m.cbDirekt->setCurrentIndex(3);
    // Listening and then closing leaves a local port on which nothing accepts, so the SFTP test
    // connection fails.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    m.PortEdit->setText(QString::number(closed.serverPort()));
    closed.close();
    m.bVerbTestClick();
    // With the LAN box unchecked, the test dials once before connecting, even for SFTP.
    EXPECT_EQ(dialled, 1);
    EXPECT_TRUE(m.LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("SFTP Verbindungsfehler")));
    m.BitBtn1Click();
    // Checking the LAN box disables the modem group, and the next test does not dial.
    m.cbUseDUN->setChecked(true);
    EXPECT_FALSE(m.gbModem->isEnabled());
    m.bVerbTestClick();
    EXPECT_EQ(dialled, 1);
}

TEST_F(ManagerFixture, BrokenSettingsArchiveIsReportedAndKeptUntilTheUserStores)
{
    AddProjectEntry(*registry, QStringLiteral("P"));
    QDir().mkpath(GetConfigFolder(QStringLiteral("P")));
    QFile broken(GetConfigFolder(QStringLiteral("P")) + QStringLiteral("projekt.zip"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("kein zip");
    broken.close();
    // The default No means any store question would be declined.
    ScriptedAnswers answers({}, mres::No);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open(QStringLiteral("P"));
    // Opening a project whose archive cannot be read raises one error box naming the project.
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.asked()[0].kind, mkError);
    EXPECT_TRUE(answers.asked()[0].message.startsWith(QStringLiteral("Die Einstellungen des Projekts P")));
    m.WriteConfig(m.ShownProject, false); // nothing changed: nothing is asked or written
    EXPECT_EQ(answers.asked().size(), 1);
    QFile again(broken.fileName());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The unreadable archive is still on disk, byte for byte, because nothing was stored.
    EXPECT_EQ(again.readAll(), QByteArray("kein zip"));
}
