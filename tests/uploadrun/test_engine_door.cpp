// The transfer engine's door against the loopback servers: a run request
// goes through connect and upload; a project without a stored password asks
// once per run through the engine's question objects and sends nothing when
// the question is cancelled; unattended, no question waits for a user.

#include "UploadRunKit.h"

#include "projects/BoxText.h"
#include "transfer/TransferEngine.h"
#include "transfer/TrustStores.h"

namespace {

class EngineDoor : public UploadFixture {
protected:
    void TearDown() override
    {
        engine.reset();
        stores.reset();
        UploadFixture::TearDown();
    }
    bool openEngine(Kind kind, const ServerAccess& a)
    {
        if (!open(kind, a))
            return false;
        stores = std::make_unique<TrustStores>(keys.path());
        engine = std::make_unique<TransferEngine>(*project, *protocolObj, *list, services, *stores);
        QObject::connect(engine.get(), &TransferEngine::questionAsked, [this](EngineQuestion* q) {
            asked << *q;
            if (answer)
                answer(*q);
        });
        QObject::connect(engine.get(), &TransferEngine::runFinished, [this](const RunResult& r) { results << r; });
        return true;
    }
    void checkAndRun(bool attended = true)
    {
        services.abort = false;
        list->ActionDateiListeAktualisierenExecute();
        RunRequest request;
        request.attended = attended;
        engine->run(request);
    }

    std::unique_ptr<TrustStores> stores;
    std::unique_ptr<TransferEngine> engine;
    QList<EngineQuestion> asked;
    QList<RunResult> results;
    std::function<void(EngineQuestion&)> answer;
};

} // namespace

TEST_F(EngineDoor, MissingPasswordIsAskedOncePerRunAndCancelSendsNothing)
{
    const ServerAccess a = AccessFor(Kind::Ftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback vsftpd not started";
    storePassword = false;
    writeSite();
    ASSERT_TRUE(openEngine(Kind::Ftp, a));

    // Cancelled: nothing connects, nothing is sent.
    answer = [](EngineQuestion& q) { q.answer = mres::Cancel; };
    checkAndRun();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, QuestionKind::Password);
    EXPECT_EQ(asked[0].text, QStringLiteral("Geben Sie bitte das Passwort für den Server ein."));
    EXPECT_TRUE(TreeOf(serverDir).empty());
    EXPECT_EQ(countLines(QStringLiteral("Server Name     :")), 0) << text().toStdString();
    EXPECT_EQ(list->FilesSent, 0);

    // Typed in: the run sends the site, asking once.
    answer = [&a](EngineQuestion& q) {
        q.answer = mres::OK;
        q.input = a.password;
    };
    checkAndRun();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(TreeOf(root) == TreeOf(serverDir)) << text().toStdString();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[1].filesSent, 7);
    EXPECT_EQ(results[1].errors, 0);

    // The next run asks again (the typed password lives for one run only).
    QFile f(root + QStringLiteral("index.htm"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("<!-- neu -->\n");
    f.close();
    answer = [](EngineQuestion& q) { q.answer = mres::Cancel; };
    checkAndRun();
    EXPECT_EQ(asked.size(), 3);
    EXPECT_NE(TreeOf(serverDir)[QStringLiteral("index.htm")], TreeOf(root)[QStringLiteral("index.htm")]);
}

// A run that is not attended (the scheduler's) asks nobody: the password
// question gets no answer and a "!" line, a message box answers its default
// at once with its text in the protocol, a new host key is refused.
TEST_F(EngineDoor, UnattendedRunAnswersEveryQuestionItself)
{
    const ServerAccess a = AccessFor(Kind::Sftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback sshd not started";
    writeSite();
    ASSERT_TRUE(openEngine(Kind::Sftp, a));
    ScriptedAnswers boxes({}, mres::Yes); // would say Yes to anything: must not be asked

    checkAndRun(false);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(boxes.asked().empty());
    EXPECT_TRUE(TreeOf(serverDir).empty());
    EXPECT_GT(countLines(QStringLiteral("ist unbekannt")), 0) << text().toStdString();
    EXPECT_FALSE(engine->isUnattended());

    struct Case {
        EngineQuestion question;
        int answer;
        QString line; // the text of the protocol line that must follow; empty: none
        bool error;   // a "!" line (counted as an error), else a status line
    };
    const QList<Case> cases{
        {EngineQuestion::password(QStringLiteral("Passwort?")), mres::Cancel, QStringLiteral("Kein Passwort"), true},
        {EngineQuestion::trust(QuestionKind::Certificate, QStringLiteral("Zertifikat?"), mkWarning, mbtn::YesNo),
         mres::No, QString(), false},
        {EngineQuestion::trust(QuestionKind::Message, QStringLiteral("Weiter?"), mkConfirmation, mbtn::YesNo), mres::No,
         QStringLiteral("Weiter?"), false},
        {EngineQuestion::trust(QuestionKind::Message, QStringLiteral("<b>Fehler</b>\rbeim Senden"), mkError,
                               mbtn::OK | mbtn::Cancel),
         mres::OK, QStringLiteral("Fehler beim Senden"), true},
        {EngineQuestion::trust(QuestionKind::Message,
                               QStringLiteral("Der Ordner <b>") + BoxName(QStringLiteral("x</b>y <i>&amp;"))
                                   + QStringLiteral("</b> fehlt"),
                               mkWarning, mbtn::OK),
         mres::OK, QStringLiteral("Der Ordner x</b>y <i>&amp; fehlt"), true},
    };
    engine->setUnattended(true);
    for (Case c : cases) {
        SCOPED_TRACE(c.question.text.toStdString());
        const int before = protocolObj->ProtokollLines().size();
        const int errors = protocolObj->ErrorCount();
        engine->ask(c.question);
        EXPECT_EQ(c.question.answer, c.answer);
        const QStringList added = protocolObj->ProtokollLines().mid(before);
        if (c.line.isEmpty())
            EXPECT_TRUE(added.isEmpty()) << added.join('\n').toStdString();
        else
            EXPECT_EQ(added.filter(c.line).size(), 1) << added.join('\n').toStdString();
        EXPECT_EQ(protocolObj->ErrorCount() - errors, c.error && !c.line.isEmpty() ? 1 : 0);
        // Information carries the status label, not the dial-up one.
        EXPECT_EQ(added.filter(QStringLiteral("Status ")).size(), !c.error && !c.line.isEmpty() ? 1 : 0)
            << added.join('\n').toStdString();
    }
    // Any box shown while unattended takes the same way.
    EXPECT_FALSE(AskConfirmation(QStringLiteral("Dateiliste speichern?")));
    EXPECT_EQ(countLines(QStringLiteral("Dateiliste speichern?")), 1);
    engine->setUnattended(false);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(boxes.asked().empty());
    EXPECT_TRUE(AskConfirmation(QStringLiteral("Jetzt wieder gefragt?")));
    EXPECT_EQ(boxes.asked().size(), 1u);
}
