// The connection test against proftpd's TLS server, which asks every client
// for a certificate: the log says so and that none was sent, and the login
// goes on over the TLS of the program's own control connection.

#include "ManagerFixture.h"

#include "TestServers.h"

#include "projects/UiServices.h"

#include <QComboBox>
#include <QLineEdit>

TEST_F(ManagerFixture, ConnectionTestAnswersTheClientCertificateRequest)
{
    const auto env = ReadServerEnv(QStringLiteral("proftpd"));
    const auto user = TestUser();
    if (env.value(QStringLiteral("PROFTPD_TLS_PORT")).isEmpty() || user.isEmpty())
        GTEST_SKIP() << "proftpd with its TLS module is not running (fixture deflate_server)";
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    AddProjectEntry(*registry, QStringLiteral("T"));
    TAccountmanager& m = open(QStringLiteral("T"));
    m.edhost->setText(QStringLiteral("127.0.0.1"));
    m.userEdit->setText(user.value(QStringLiteral("FENNOXER_TEST_USER")));
    m.UserPassword->setText(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")));
    m.cbDirekt->setCurrentIndex(1);
    m.cbSSL->setCurrentIndex(1); // explicit TLS
    m.PortEdit->setText(env.value(QStringLiteral("PROFTPD_TLS_PORT")));
    m.edTimeOut->setText(QStringLiteral("10"));
    m.bVerbTestClick();
    const QStringList log = m.LogLines();
    const QString text = log.join(QLatin1Char('\n'));
    const auto at = [&](const QString& part) {
        for (qsizetype i = 0; i < log.size(); ++i)
            if (log[i].contains(part))
                return i;
        return qsizetype(-1);
    };
    const qsizetype asked = at(QStringLiteral("+ Der Server fragt nach einem Client-Zertifikat"));
    const qsizetype none = at(QStringLiteral("+ Kein Client-Zertifikat gesendet"));
    const qsizetype handshake = at(QStringLiteral("+ SSL-Handshake erfolgreich"));
    ASSERT_GE(asked, 0) << text.toStdString();
    EXPECT_GT(none, asked) << text.toStdString();
    EXPECT_GT(handshake, none) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Prüfung erfolgreich"))) << text.toStdString();
    m.BitBtn1Click();
}
