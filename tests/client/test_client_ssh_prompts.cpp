// The prompt window of keyboard-interactive SSH logins, joined to the
// program's window: a server that asks two questions (here a small server on
// libssh's server API with OpenSSH's sftp-server behind it) gets them
// answered in the window when a user is there, the hidden answer masked; an
// unattended run answers as the SSH client does by itself and says so in
// the protocol, without a window.
#include "ClientFixture.h"
#include "KbdintSshd.h"

#include "dialogs/ModalAnswers.h"
#include "dialogs/SshPromptForm.h"
#include "transfer/SshClient.h"
#include "transfer/TrustStores.h"

#include <QLabel>
#include <QPushButton>
#include <QLineEdit>

namespace {

const QList<KbdintPrompt> kTwoQuestions{{QStringLiteral("Passwort: "), QStringLiteral("geheim"), false},
                                        {QStringLiteral("Bestätigungscode: "), QStringLiteral("4711"), true}};
const QString kUnattendedLine = QStringLiteral("Fragen des Servers ohne Anwender beantwortet (verdeckte mit dem "
                                               "Passwort, die anderen leer): Passwort: | Bestätigungscode:");

// A project "Kunde" on the two-question server, whose SFTP root is the
// project's server folder.
class PromptServer {
public:
    explicit PromptServer(ClientFixture& f)
        : server(logs.file(QStringLiteral("log")), serverRoot.path(), kTwoQuestions, QStringLiteral("Anmeldung"),
                 QStringLiteral("Bitte beantworten Sie beide Fragen"))
    {
        ClientFixture::put(serverRoot.file(QStringLiteral("index.htm")), "<html>\n");
        f.serverDir = QFileInfo(serverRoot.path()).canonicalFilePath();
        f.useAccount(QStringLiteral("kunde"), QStringLiteral("geheim"));
        stored = server.running()
                 && f.storeProject({QStringLiteral("url=127.0.0.1"),
                                    QStringLiteral("port=") + QString::number(server.port()),
                                    QStringLiteral("usever=3")});
    }
    TestDir logs, serverRoot;
    KbdintSshd server;
    bool stored = false;
};

} // namespace

TEST(ClientSshPrompts, F9AsksBothQuestionsInThePromptWindowAndLogsIn)
{
    ClientFixture f;
    PromptServer s(f);
    ASSERT_TRUE(s.stored) << s.server.output().toStdString();
    f.createWindow();
    QString caption, name, instruction;
    QStringList labels;
    QList<QLineEdit::EchoMode> modes;
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto* form = qobject_cast<TfmPrompt*>(&d);
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        name = form->lbName->text();
        instruction = form->lbInstr->text();
        for (QLabel* label : form->PromptLabels())
            labels << label->text();
        for (QLineEdit* edit : form->PromptEdits())
            modes << edit->echoMode();
        ASSERT_EQ(form->PromptEdits().size(), 2);
        QTest::keyClicks(form->PromptEdits()[0], QStringLiteral("geheim"));
        QTest::keyClicks(form->PromptEdits()[1], QStringLiteral("4711"));
        QTest::mouseClick(form->OkButton, Qt::LeftButton);
    }});
    ASSERT_TRUE(f.startWithF9()) << f.window->protocol().ProtokollText().toStdString()
                                 << s.server.output().toStdString();
    EXPECT_EQ(dialogs.asked(), QStringList{QStringLiteral("Benutzer-Eingabe erforderlich")});
    EXPECT_EQ(caption, QStringLiteral("Benutzer-Eingabe erforderlich"));
    EXPECT_EQ(name, QStringLiteral("Anmeldung"));
    EXPECT_EQ(instruction, QStringLiteral("Bitte beantworten Sie beide Fragen"));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Passwort: "), QStringLiteral("Bestätigungscode: ")}));
    EXPECT_EQ(modes, (QList<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Normal}));
    EXPECT_EQ(s.server.answers(), (QList<QStringList>{{QStringLiteral("geheim"), QStringLiteral("4711")}}));
    // Logged in, the client shows the server folder through the SFTP channel.
    EXPECT_EQ(f.captions(f.client->lvRemoteFiles), QStringList{QStringLiteral("index.htm")});
    EXPECT_FALSE(f.window->protocol().ProtokollText().contains(kUnattendedLine));
}

// The scheduler's way (a run without a user) and a program started with
// FENNOXER_UNATTENDED=1: no window, the hidden question gets the stored
// password, the shown one nothing, and the protocol says so.
TEST(ClientSshPrompts, UnattendedRunsAnswerWithoutTheWindowAndSaySo)
{
    for (const bool environment : {false, true}) {
        SCOPED_TRACE(environment ? "FENNOXER_UNATTENDED" : "scheduler run");
        ClientFixture f;
        PromptServer s(f);
        ASSERT_TRUE(s.stored) << s.server.output().toStdString();
        if (environment)
            qputenv("FENNOXER_UNATTENDED", "1");
        f.createWindow(); // the window joins the prompt window (or not) here
        qunsetenv("FENNOXER_UNATTENDED");
        ScriptedDialogs dialogs;
        if (environment) {
            QTest::keyClick(f.window.get(), Qt::Key_F9);
            f.settle();
            EXPECT_EQ(f.window->ViewMode(), 0);
        } else {
            // The host key is known from an attended connect before (its
            // login fails here as the run's does: only the key is kept).
            KnownHostStore& store = f.window->engine->stores().hostKeys();
            SshClient probe;
            probe.host = QStringLiteral("127.0.0.1");
            probe.port = s.server.port();
            probe.user = QStringLiteral("kunde");
            probe.password = QStringLiteral("geheim");
            probe.keyStore = &store;
            probe.onServerKeyValidate = [&store](const ServerKeyCheck& c) { return store.replace(c.itemName, c.key); };
            EXPECT_FALSE(probe.connect());
            probe.disconnect();
            RunRequest r{RunKind::SingleUpload};
            r.attended = false;
            f.putLocal(QStringLiteral("neu.htm"), "neu\n");
            r.localFile = f.root() + QStringLiteral("/neu.htm");
            r.serverPath = f.serverDir + QStringLiteral("/neu.htm");
            f.window->engine->run(r);
        }
        EXPECT_TRUE(dialogs.asked().isEmpty()) << dialogs.asked().join(QLatin1Char(',')).toStdString();
        const QString protocol = f.window->protocol().ProtokollText();
        EXPECT_TRUE(protocol.contains(kUnattendedLine)) << protocol.toStdString();
        const QList<QStringList> answers = s.server.answers();
        ASSERT_FALSE(answers.isEmpty()) << protocol.toStdString();
        for (const QStringList& round : answers)
            EXPECT_EQ(round, (QStringList{QStringLiteral("geheim"), QString()}));
        EXPECT_EQ(s.server.logins(), 0);
        f.window.reset();
    }
}

// Control bytes that a server puts into its banner, its prompts' name and
// instruction and the prompts themselves never reach the protocol raw: they
// show as "\xNN", as in the FTP reply lines, one banner line per line.
TEST(ClientSshPrompts, ControlBytesOfTheServersTextsAreEscapedInTheProtocol)
{
    const QChar esc(0x1b);
    const QChar bell(0x07);
    const QList<KbdintPrompt> prompts{
        {esc + QStringLiteral("[31mPasswort: ") + esc + QStringLiteral("[0m"), QStringLiteral("geheim"), false},
        {QStringLiteral("Code") + esc + QStringLiteral("]0;Titel") + bell + QStringLiteral(": "), QStringLiteral("4711"),
         true}};
    ClientFixture f;
    TestDir logs, serverRoot;
    KbdintSshd server(logs.file(QStringLiteral("log")), serverRoot.path(), prompts,
                      QStringLiteral("Anmel") + esc + QStringLiteral("[1mdung"),
                      QStringLiteral("Bitte") + esc + QStringLiteral("[5m antworten"),
                      QStringLiteral("Willkommen") + esc + QStringLiteral("[2J\r\nZweite Zeile") + bell
                          + QStringLiteral("\r\n"));
    f.serverDir = QFileInfo(serverRoot.path()).canonicalFilePath();
    f.useAccount(QStringLiteral("kunde"), QStringLiteral("geheim"));
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(f.storeProject({QStringLiteral("url=127.0.0.1"), QStringLiteral("port=") + QString::number(server.port()),
                                QStringLiteral("usever=3")}));
    qputenv("FENNOXER_UNATTENDED", "1");
    f.createWindow();
    qunsetenv("FENNOXER_UNATTENDED");
    ScriptedDialogs dialogs;
    QTest::keyClick(f.window.get(), Qt::Key_F9);
    f.settle();

    const QString protocol = f.window->protocol().ProtokollText();
    ASSERT_FALSE(server.answers().isEmpty()) << protocol.toStdString();
    EXPECT_FALSE(protocol.contains(esc)) << protocol.toStdString();
    EXPECT_FALSE(protocol.contains(bell)) << protocol.toStdString();
    EXPECT_TRUE(protocol.contains(QStringLiteral("SFTP    Server Info-Banner = Willkommen\\x1b[2J\r\n")))
        << protocol.toStdString();
    EXPECT_TRUE(protocol.contains(QStringLiteral("SFTP    Server Info-Banner = Zweite Zeile\\x07\r\n")))
        << protocol.toStdString();
    EXPECT_TRUE(protocol.contains(QStringLiteral("die anderen leer): \\x1b[31mPasswort: \\x1b[0m | Code\\x1b]0;Titel\\x07:")))
        << protocol.toStdString();
    f.window.reset();
}
