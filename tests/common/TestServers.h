#pragma once
// Reads what the loopback test-server scripts wrote: <state>/<name>.env with
// KEY=VALUE lines. The state folder is $FENNOXER_TESTSERVERS, else
// $FENNOXER_BINARY_DIR/testservers (CTest sets FENNOXER_BINARY_DIR).

#include <QFile>
#include <QMap>
#include <QString>

inline QString TestServersDir()
{
    const QString dir = qEnvironmentVariable("FENNOXER_TESTSERVERS");
    if (!dir.isEmpty())
        return dir;
    return qEnvironmentVariable("FENNOXER_BINARY_DIR") + QStringLiteral("/testservers");
}

// Empty when the server was not started.
inline QMap<QString, QString> ReadServerEnv(const QString& name)
{
    QMap<QString, QString> out;
    QFile f(TestServersDir() + QLatin1Char('/') + name + QStringLiteral(".env"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// The test user of the loopback servers: FENNOXER_TEST_USER,
// FENNOXER_TEST_PASSWORD, FENNOXER_TEST_HOME. Empty when no server script ran.
inline QMap<QString, QString> TestUser()
{
    return ReadServerEnv(QStringLiteral("user"));
}

// For a test: skips it with a clear text when the server's script did not run.
#define FENNOXER_REQUIRE_SERVER(env, name)                                                    \
    do {                                                                                      \
        if ((env).isEmpty())                                                                  \
            GTEST_SKIP() << "loopback server '" << (name) << "' not started (CTest fixture)"; \
    } while (0)
