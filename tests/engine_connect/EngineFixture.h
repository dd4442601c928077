/*
 * Builds a headless connect engine for tests from a plain map of settings. Engine writes the map
 * into Windows-1252 settings text, which the store's read function returns for any name, so the
 * Project loads it as the project "Testprojekt". The Protocol and Connection share that Project
 * and the headless services. TypedPassword answers engine questions. RecordingProgress replaces
 * the progress backend for its lifetime and records what the connect shows. ReadServers and
 * REQUIRE_SERVERS fetch the loopback server settings from the environment, or skip the test when
 * they are absent.
 */
#pragma once
// A headless engine around one project held in memory: the settings go
// through the Project class and its SettingsStore seam, the protocol and the
// connection are the real ones, the window's services are headless.

#include "TempDir.h"
#include "TestServers.h"

#include "platform/Cp1252.h"
#include "projects/PasswordScrambler.h"
#include "projects/Project.h"
#include "projects/SettingsList.h"
#include "projects/SettingsStore.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/EngineQuestion.h"
#include "transfer/Protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTcpServer>
#include <QStringList>

#include <memory>
#include <optional>

// A port on loopback that nobody listens on.
inline QString ClosedPort()
{
    // The probe listens on a free loopback port and returns its number. The probe closes when it
    // goes out of scope, so nothing listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QString::number(probe.serverPort());
}

// Returns the password in the encoded form that the settings store.
inline QString Stored(const QString& password)
{
    QString out;
    EncodeStoredPassword(password, out);
    return out;
}

// Answers password questions with one text (OK) or, without one, cancels
// them; records the instructions asked. Other questions answer No.
struct TypedPassword : QuestionSink {
    explicit TypedPassword(std::optional<QString> text = std::nullopt) : text(std::move(text)) {}
    // Every question's text is recorded. A question that is not about a password gets No. A
    // password question gets OK with the given text, or Cancel with empty input when no text was
    // given.
    void ask(EngineQuestion& q) override
    {
        asked << q.text;
        if (q.kind != QuestionKind::Password) {
            q.answer = mres::No;
            return;
        }
        q.answer = text ? mres::OK : mres::Cancel;
        q.input = text.value_or(QString());
    }
    std::optional<QString> text;
    QStringList asked;
};

struct Engine {
    // The store's read function returns the text member for any name, and its write function
    // accepts and drops everything. Members are built in declaration order, so store and services
    // exist before the project, protocol and connection that use them.
    explicit Engine(const QMap<QString, QString>& settings)
        : store([this](const QString&) -> std::optional<QByteArray> { return text; },
                [](const QString&, const QByteArray&) { return true; }),
          project(store, &services), protocol(&services), connection(project, protocol, &services)
    {
        SettingsList list;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            WriteSettingStr(list, it.key(), it.value());
        // Without a "root" setting, the project's local root is the fixture's temporary folder.
        if (!settings.contains(QStringLiteral("root")))
            WriteSettingStr(list, QStringLiteral("root"), local.path());
        // The text must be ready before ReadProjektFile, because the store's read function returns
        // it at that point.
        cp1252::encode(SettingsToText(list), text);
        project.ReadProjektFile(QStringLiteral("Testprojekt"));
        protocol.SetProject(QStringLiteral("Testprojekt"), local.path());
        // The connection always sees the project at position (2, 5).
        connection.ProjectPosition = [] { return std::pair<int, int>(2, 5); };
    }

    // The protocol's lines without their time stamp ("hh:nn:ss " plus the label).
    QStringList Lines() const { return protocol.ProtokollLines(); }
    bool HasLine(const QString& part) const
    {
        for (const QString& l : protocol.ProtokollLines())
            if (l.contains(part))
                return true;
        return false;
    }
    // Returns the index of the first line at or after `from` that contains `part`, or -1. Calling
    // it again with `from` set to a found index plus one checks that lines appear in order.
    int IndexOf(const QString& part, int from = 0) const
    {
        const QStringList& lines = protocol.ProtokollLines();
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].contains(part))
                return i;
        return -1;
    }
    QString Text() const { return protocol.ProtokollLines().join(QLatin1Char('\n')); }

    TestDir local;
    QByteArray text;
    SettingsStoreFunctions store;
    HeadlessServices services;
    Project project;
    Protocol protocol;
    Connection connection;
};

// Records what the connect does with the progress window. The user "presses"
// the button when the button reads `pressOn`, or after `pressAfterMs`.
class RecordingProgress : public ProgressBackend {
public:
    // Installs itself as the progress backend and restores the previous one on destruction, so
    // nested instances must end in reverse order.
    RecordingProgress() { previous_ = SetProgressBackend(this); }
    ~RecordingProgress() override { SetProgressBackend(previous_); }

    // Opening starts the clock that pressAfterMs is measured from.
    void OpenProgress() override { open = true; ++opened; clock.start(); }
    void CloseProgress() override { open = false; }
    bool ProgressIsOpen() override { return open; }
    bool ProgressAbortRequested() override
    {
        // Abort is reported once a button press set it, or once pressAfterMs has passed since the
        // window opened. Its default of -1 turns the timed press off, and the clock is invalid
        // until the first open.
        return abort || (pressAfterMs >= 0 && clock.isValid() && clock.elapsed() >= pressAfterMs);
    }
    void SetProgressCaption(const QString&) override {}
    // Each row adds its task and an empty text. SetProgressRowText ignores the index and writes
    // the newest row's text.
    void AddProgressRow(const QString& task, const QString&) override { rows << task; texts << QString(); }
    void SetProgressRowText(int, const QString& text) override
    {
        if (!texts.isEmpty())
            texts.last() = text;
    }
    void StartProgressCountdown(int seconds) override { countdown = seconds; }
    // When the button shows pressOn, abort is set and stays set for the rest of the connect.
    void SetProgressButton(const QString& text) override
    {
        button = text;
        if (!pressOn.isEmpty() && text == pressOn)
            abort = true;
    }
    void ShowProgressBar() override {}
    void SetProgressPosition(int percent) override { position = percent; }
    void SetProgressTasks(const QString&) override {}
    void SetProgressRemaining(const QString&) override {}
    void SetProgressThroughput(const QString& text) override { throughput = text; }
    void SetProgressBarFormat(const QString& text) override { barFormat = text; }
    void RaiseProgress() override {}

    bool open = false;
    int opened = 0;
    bool abort = false;
    int pressAfterMs = -1;
    QString pressOn;
    QStringList rows;
    QStringList texts;
    // -1 in countdown and position means the matching call never happened.
    int countdown = -1;
    QString button;
    int position = -1;
    QString throughput;
    QString barFormat;
    QElapsedTimer clock;

private:
    ProgressBackend* previous_;
};

// The loopback servers of the kit.
struct Servers {
    QString host, port, explicitPort, implicitPort, user, password, home, socksHost, socksAuthPort;
};

// Returns false when the vsftpd settings or the test user are missing, or when the port or
// password is empty. The dante settings are optional, so the SOCKS fields may stay empty.
inline bool ReadServers(Servers& s)
{
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto user = TestUser();
    const auto dante = ReadServerEnv(QStringLiteral("dante"));
    if (ftp.isEmpty() || user.isEmpty())
        return false;
    s.host = ftp.value(QStringLiteral("FTP_HOST"));
    s.port = ftp.value(QStringLiteral("FTP_PORT"));
    s.explicitPort = ftp.value(QStringLiteral("FTPS_EXPLICIT_PORT"));
    s.implicitPort = ftp.value(QStringLiteral("FTPS_IMPLICIT_PORT"));
    s.user = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    s.password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    s.home = user.value(QStringLiteral("FENNOXER_TEST_HOME"));
    s.socksHost = dante.value(QStringLiteral("SOCKS_HOST"));
    s.socksAuthPort = dante.value(QStringLiteral("SOCKS_AUTH_PORT"));
    return !s.port.isEmpty() && !s.password.isEmpty();
}

// Declares the Servers variable in the calling test's scope and skips the test when the loopback
// servers are not available.
#define REQUIRE_SERVERS(s)                                                                   \
    Servers s;                                                                               \
    if (!ReadServers(s))                                                                     \
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
