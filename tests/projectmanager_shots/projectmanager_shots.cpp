// Walks a new user through the project manager: the wizard's steps, the
// four settings pages of the new project and a connection test, saving a
// picture of each into the folder given as the first argument.

#include "TestServers.h"

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/UiServices.h"
#include "transfer/TrustStores.h"
#include "uikit/ScreenFit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>

#include "ShotTools.h"

namespace {

using shots::save;
using shots::settle;

} // namespace

// Runs with or without the loopback servers: without them the wizard gets placeholder host and
// account data, and only the plain connection test is pictured.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ScreenFit::installOnApplication(); // windows open as the program sizes them
    // Pictures go into the first argument or the current folder, made absolute and created before
    // any save writes there.
    shots::folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    QDir().mkpath(shots::folder);

    QTemporaryDir program;
    SetProgramFolder(program.path() + QLatin1Char('/'));
    // Pointing XDG_CONFIG_HOME into the temporary folder keeps the run away from the user's own
    // configuration.
    qputenv("XDG_CONFIG_HOME", (program.path() + QStringLiteral("/xdg")).toUtf8());
    const QString site = program.path() + QStringLiteral("/homepage");
    QDir().mkpath(site);
    Registry registry(program.path() + QStringLiteral("/registry.reg"));
    ProjectArchives archives;
    // The program's own stores, as the window gives them to the manager.
    TrustStores stores(program.path() + QStringLiteral("/data"));

    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto user = TestUser();
    // Server-specific steps all check this flag, which needs both the vsftpd environment and the
    // test user.
    const bool servers = !ftp.isEmpty() && !user.isEmpty();

    // No answers are queued, so every message box gets the default Yes, including the SFTP
    // host-key question.
    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    dialogs.push([&](QDialog& d) {
        auto& w = static_cast<TfrmFirstProject&>(d);
        save(w, QStringLiteral("wizard-1-start.png"));
        w.Edit2->setText(QStringLiteral("Meine Homepage"));
        w.BitBtn1->click();
        save(w, QStringLiteral("wizard-2-folder.png"));
        // With servers the wizard's host, user and password must be real, since the later
        // connection tests use what the wizard stores.
        w.host->setText(servers ? QStringLiteral("127.0.0.1") : QStringLiteral("ftp.example.org"));
        w.userEdit->setText(servers ? user.value(QStringLiteral("FENNOXER_TEST_USER")) : QStringLiteral("web123"));
        w.UserPassword->setText(servers ? user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")) : QStringLiteral("geheim"));
        w.host->setFocus();
        save(w, QStringLiteral("wizard-3-server.png"));
        w.Button3->click();
    });

    TAccountmanager manager;
    manager.registry = &registry;
    manager.archives = &archives;
    manager.hostKeyStore = &stores.hostKeys();
    manager.certificates = &stores.certificates();
    manager.browseFolder = [&](const QString&, const QString&) { return site; };
    // The registry, archives, trust stores and folder picker are all set before FormCreate runs.
    manager.FormCreate();
    manager.show();
    settle();
    save(manager, QStringLiteral("pm-1-after-wizard.png"));
    static const char* pages[] = {"pm-2-page-fennoxer.png", "pm-3-page-server.png", "pm-4-page-modem.png",
                                  "pm-5-page-expert.png"};
    // The port is set before the page loop, so the page pictures already show the test server's
    // port.
    if (servers)
        manager.PortEdit->setText(ftp.value(QStringLiteral("FTP_PORT")));
    // Indexes 0 to 3 follow the order of the file names in pages.
    for (int i = 0; i < 4; ++i) {
        manager.PageControl1->setCurrentIndex(i);
        save(manager, QString::fromLatin1(pages[i]));
    }
    // Each connection test starts from page 1, the server page.
    manager.PageControl1->setCurrentIndex(1);
    manager.bVerbTestClick();
    save(manager, QStringLiteral("pm-6-connection-test.png"));
    manager.BitBtn1Click();
    if (servers) {
        // Explicit TLS: the certificate is checked before the password goes out.
        manager.cbSSL->setCurrentIndex(1);
        manager.PortEdit->setText(ftp.value(QStringLiteral("FTPS_EXPLICIT_PORT")));
        manager.bVerbTestClick();
        save(manager, QStringLiteral("pm-7-connection-test-ftps.png"));
        manager.BitBtn1Click();
        // Switching back to index 0 leaves the following tests and the stored project on plain
        // FTP.
        manager.cbSSL->setCurrentIndex(0);
    }
    const auto ssh = ReadServerEnv(QStringLiteral("sshd"));
    if (servers && !ssh.isEmpty()) {
        // SFTP: the unknown host key is asked about (answered Yes here).
        manager.cbDirekt->setCurrentIndex(3);
        manager.PortEdit->setText(ssh.value(QStringLiteral("SSH_PORT")));
        manager.bVerbTestClick();
        save(manager, QStringLiteral("pm-8-connection-test-sftp.png"));
        manager.BitBtn1Click();
        // cbDirekt and the port return to the plain FTP setup before WriteConfig stores the
        // project.
        manager.cbDirekt->setCurrentIndex(1);
        manager.PortEdit->setText(ftp.value(QStringLiteral("FTP_PORT")));
    }
    manager.WriteConfig(manager.ShownProject, false);
    manager.close();
    // The program folder is cleared before the temporary folder is removed on return.
    SetProgramFolder(QString());
    // The exit code is 1 when any save counted a failure in shots::failures.
    return shots::failures == 0 ? 0 : 1;
}
