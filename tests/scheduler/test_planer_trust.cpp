// The built program as a new user meets it: in a fresh program folder the
// user checks three projects once in the project manager's connection test
// (explicit FTPS, implicit FTPS, SFTP) and accepts the host key there; the
// scheduler's "run once and end" then uploads the three nested sites with
// nothing set in the environment, without a box waiting. A certificate or
// host key that changed afterwards is refused by the next scheduled run
// with a "!" line, and nothing reaches that server.

#include "TempDir.h"
#include "../engine_connect/EngineFixture.h"
#include "../mainwindow/ProgramFolderRun.h"
#include "../ssh/SshTestSupport.h"

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectManagerLink.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"
#include "transfer/TransferEngine.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {


QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every protocol file of a project, joined.
QString protocols(const QString& project)
{
    QString text;
    const QString folder = GetConfigFolder(project);
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.ftplog")}, QDir::Files, QDir::Name))
        text += QString::fromUtf8(readAll(folder + name)) + QLatin1Char('\n');
    return text;
}

QString keygenType(const QString& keyType)
{
    if (keyType == QLatin1String("ssh-ed25519"))
        return QStringLiteral("ed25519");
    if (keyType.startsWith(QLatin1String("ecdsa")))
        return QStringLiteral("ecdsa");
    return QStringLiteral("rsa");
}

} // namespace

TEST(PlanerTrust, AcceptedOnceInTheConnectionTestThenScheduledRunsNeedNoOne)
{
    Servers ftp;
    if (!ReadServers(ftp) || ftp.explicitPort.isEmpty() || ftp.implicitPort.isEmpty())
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const SshServerInfo ssh = LoopbackSshd();
    if (!ssh.valid())
        GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";

    TempProgramFolder pf;
    // This process stands for the user's earlier program start: the same
    // program folder, registry and common data folder as the built program.
    qputenv("XDG_CONFIG_HOME", pf.config().toUtf8());
    qputenv("XDG_DATA_HOME", (pf.config() + QStringLiteral("/data")).toUtf8());
    SetProgramFolder(pf.prog() + QLatin1Char('/'));
    struct Reset {
        ~Reset() { SetProgramFolder(QString()); }
    } reset;
    ASSERT_EQ(GetCommonDataFolder(), pf.config() + QStringLiteral("/data/FTPFennoxer/"));

    const QString home = QFileInfo(ftp.home).canonicalFilePath();
    const QString tag = QStringLiteral("fx_trust_%1_").arg(QCoreApplication::applicationPid());
    struct Site {
        QString name;
        QString port;
        QString usever, tls;
        QString serverFolder;
    };
    const QList<Site> sites{
        {QStringLiteral("explizit"), ftp.explicitPort, QStringLiteral("1"), QStringLiteral("1"), home + QLatin1Char('/') + tag + QStringLiteral("x")},
        {QStringLiteral("implizit"), ftp.implicitPort, QStringLiteral("1"), QStringLiteral("3"), home + QLatin1Char('/') + tag + QStringLiteral("i")},
        {QStringLiteral("sicher"), QString::number(ssh.port), QStringLiteral("3"), QStringLiteral("0"), home + QLatin1Char('/') + tag + QStringLiteral("s")}};
    struct Cleanup {
        QList<Site> sites;
        ~Cleanup()
        {
            for (const Site& s : sites)
                QDir(s.serverFolder).removeRecursively();
        }
    } cleanup{sites};
    QByteArray picture(120 * 1024 + 3, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 73 + i / 251) & 0xff);
    const QMap<QString, QByteArray> files{{QStringLiteral("index.html"), "<html>Start</html>\r\n"},
                                          {QStringLiteral("css/site.css"), "body { color: red }\n"},
                                          {QStringLiteral("bilder/2026/logo.png"), picture},
                                          {QStringLiteral("a/b/c/tief.txt"), "ganz unten\n"}};

    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    {
        Registry reg(pf.registryFile());
        for (const Site& site : sites) {
            QDir(site.serverFolder).removeRecursively();
            QDir().mkpath(site.serverFolder);
            QProcess::execute(QStringLiteral("chown"), {ftp.user, site.serverFolder});
            const QString root = pf.root() + QStringLiteral("/sites/") + site.name;
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                ASSERT_TRUE(writeFile(root + QLatin1Char('/') + it.key(), it.value()));
            const QStringList settings{QStringLiteral("root=") + root,
                                       QStringLiteral("url=") + ftp.host,
                                       QStringLiteral("port=") + site.port,
                                       QStringLiteral("user=") + ftp.user,
                                       QStringLiteral("pw=") + Stored(ftp.password),
                                       QStringLiteral("usever=") + site.usever,
                                       QStringLiteral("SSLType=") + site.tls,
                                       QStringLiteral("dir=") + QFileInfo(site.serverFolder).fileName(),
                                       QStringLiteral("timeout=10")};
            ASSERT_TRUE(store.write(site.name, (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()));
            reg.writeString(kProjectListKey, site.name, QStringLiteral("true"));
        }
    }

    // The connection test of each project in the program's own project
    // manager; the questions are the engine's, answered by the window's
    // boxes (Yes to the host key).
    {
        ScriptedAnswers boxes({}, mres::Yes);
        TForm1 window;
        ASSERT_TRUE(window.FormCreate());
        AttachTransferEngine(window);
        LinkProjectManager(window);
        ASSERT_TRUE(window.engine);
        QList<QuestionKind> questions;
        QObject::connect(window.engine, &TransferEngine::questionAsked, &window,
                         [&](EngineQuestion* q) { questions << q->kind; });
        QStringList logs;
        ScriptedDialogs dialogs;
        for (const Site& site : sites)
            dialogs.push([&logs, name = site.name](QDialog& d) {
                auto& m = dynamic_cast<TAccountmanager&>(d);
                m.SelectProject(name);
                m.bVerbTestClick();
                logs << m.LogLines().join(QLatin1Char('\n'));
                m.BitBtn1Click();
                d.reject();
            });
        for (int i = 0; i < sites.size(); ++i)
            window.projectManager(&window);
        ASSERT_EQ(logs.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(logs[i].contains(QStringLiteral("Prüfung erfolgreich"))) << logs[i].toStdString();
        // The TLS lines of the test's log are German like the rest of it.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(logs[i].contains(QStringLiteral("+ SSL-Handshake erfolgreich"))) << logs[i].toStdString();
            EXPECT_FALSE(logs[i].contains(QStringLiteral("handshake OK"))) << logs[i].toStdString();
        }
        // The host key was asked about once; certificates are kept on first use.
        EXPECT_EQ(questions, QList<QuestionKind>{QuestionKind::HostKey});
        window.FormDestroy();
    }
    const QString data = pf.config() + QStringLiteral("/data/FTPFennoxer/");
    const QString certificates = QString::fromUtf8(readAll(data + QStringLiteral("known_certificates")));
    EXPECT_TRUE(certificates.contains(QStringLiteral(":%1 ").arg(ftp.explicitPort))) << certificates.toStdString();
    EXPECT_TRUE(certificates.contains(QStringLiteral(":%1 ").arg(ftp.implicitPort))) << certificates.toStdString();
    const QByteArray knownHosts = readAll(data + QStringLiteral("SSH/known_hosts"));
    ASSERT_TRUE(knownHosts.contains(QStringLiteral("]:%1 ").arg(ssh.port).toUtf8())) << knownHosts.constData();

    // The scheduler: the marked projects once, then the program ends.
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
    ASSERT_TRUE(ini.updateFile());

    QByteArray errors;
    ASSERT_EQ(pf.runAsTimer(&errors), 0) << errors.constData();
    for (const Site& site : sites) {
        SCOPED_TRACE(site.name.toStdString());
        const auto onServer = TreeOf(site.serverFolder);
        EXPECT_TRUE(onServer == TreeOf(pf.root() + QStringLiteral("/sites/") + site.name))
            << protocols(site.name).toStdString();
        EXPECT_EQ(onServer.size(), 4u);
    }

    // The explicit server shows another certificate, sshd another key.
    QString changed;
    for (const QString& line : certificates.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        changed += line.contains(QStringLiteral(":%1 ").arg(ftp.explicitPort))
                       ? line.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\n")
                       : line + QLatin1Char('\n');
    ASSERT_TRUE(writeFile(data + QStringLiteral("known_certificates"), changed.toUtf8()));
    const QList<QByteArray> keyLine = knownHosts.trimmed().split(' ');
    ASSERT_GE(keyLine.size(), 3);
    TestDir keys;
    const QString other = MakeKeyPair(keys, QStringLiteral("other"), keygenType(QString::fromLatin1(keyLine[1])));
    ASSERT_FALSE(other.isEmpty());
    const QList<QByteArray> pub = readAll(other + QStringLiteral(".pub")).trimmed().split(' ');
    ASSERT_TRUE(writeFile(data + QStringLiteral("SSH/known_hosts"), keyLine[0] + ' ' + pub[0] + ' ' + pub[1] + '\n'));
    for (const Site& site : sites)
        ASSERT_TRUE(writeFile(pf.root() + QStringLiteral("/sites/") + site.name + QStringLiteral("/neu.html"), "<p>neu</p>\n"));

    // Two projects were refused: the run ends with the exit code for errors.
    ASSERT_EQ(pf.runAsTimer(&errors), 2) << errors.constData();
    EXPECT_FALSE(QFile::exists(sites[0].serverFolder + QStringLiteral("/neu.html")));
    EXPECT_TRUE(QFile::exists(sites[1].serverFolder + QStringLiteral("/neu.html"))) << protocols(sites[1].name).toStdString();
    EXPECT_FALSE(QFile::exists(sites[2].serverFolder + QStringLiteral("/neu.html")));
    EXPECT_TRUE(protocols(sites[0].name).contains(
        QRegularExpression(QStringLiteral("Ge.ndertes Zertifikat von %1:%2 im unbeaufsichtigten Lauf abgelehnt")
                               .arg(QRegularExpression::escape(ftp.host.toLower()), ftp.explicitPort))))
        << protocols(sites[0].name).toStdString();
    EXPECT_TRUE(protocols(sites[2].name).contains(QStringLiteral("Ein automatischer Lauf lehnt ihn ohne")))
        << protocols(sites[2].name).toStdString();
    // The refusal is the program's: no reply the server never sent, no lost
    // connection, one line that the connection ends.
    const QString refused = protocols(sites[0].name);
    for (const char* never : {"535 SSL", "handshake failed", "verloren", "certificate refused"})
        EXPECT_FALSE(refused.contains(QString::fromUtf8(never))) << never << "\n" << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("Das Zertifikat des Servers wurde nicht angenommen; die Verbindung "
                                                "wird beendet")))
        << refused.toStdString();
}
