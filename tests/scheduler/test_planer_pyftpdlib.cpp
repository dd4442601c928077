// The built program's "run once and end" against pyftpdlib, which in active
// mode connects to the client's port as soon as it gets PORT and answers
// the transfer command with "125 Data connection already open": every file
// of a site whose names hold blanks, brackets and umlauts arrives, in
// active as in passive mode, and the run ends with exit code 0.
#include "ScheduledProject.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Runs one unattended round of the built program against a pyftpdlib server, in active mode and in
// passive mode. For each mode it creates a server folder owned by the test user and a project
// pointing at it. The site holds unusual names, a large file and an empty file. It then checks
// that the program exits with code 0, that every file arrived byte for byte, and what the protocol
// shows. readAll's "<missing>" keeps a file that never arrived apart from the empty leer.txt.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The parameter is true for active mode and false for passive mode.
class PlanerPyftpdlib : public ::testing::TestWithParam<bool> {};

TEST_P(PlanerPyftpdlib, EveryFileArrives)
{
    const bool active = GetParam();
    const auto env = ReadServerEnv(QStringLiteral("pyftpdlib"));
    const QString port = env.value(QStringLiteral("PYFTPDLIB_PORT"));
    const auto user = TestUser();
    if (port.isEmpty() || user.isEmpty())
        GTEST_SKIP() << "pyftpdlib not started (fixture pyftpdlib_server)";

    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    // The process id and the mode in the folder name keep the two parameter runs and concurrent
    // test processes apart.
    const QString serverFolder = QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath()
                                 + QStringLiteral("/fx_planer_pyftpdlib_%1_%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(active ? QStringLiteral("active") : QStringLiteral("passive"));
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{serverFolder};
    QDir(serverFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(serverFolder));
    QProcess::execute(QStringLiteral("chown"), {user.value(QStringLiteral("FENNOXER_TEST_USER")), serverFolder});

    // usever 0 gives active mode and 1 gives passive mode; the protocol check below confirms which
    // command was sent.
    addProject(pf, QStringLiteral("web"), port,
               {QStringLiteral("user=") + user.value(QStringLiteral("FENNOXER_TEST_USER")),
                QStringLiteral("pw=") + Stored(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"))),
                QStringLiteral("dir=") + serverFolder, QStringLiteral("timeout=10"),
                QStringLiteral("usever=") + (active ? QStringLiteral("0") : QStringLiteral("1"))});
    const QMap<QString, QByteArray> files{{QStringLiteral("index.html"), "<html>Start</html>\r\n"},
                                          {QStringLiteral("über uns/Größe & Maß.htm"), "<p>Maß</p>\n"},
                                          {QStringLiteral("a[1]/b]2[ c.txt"), "klammern\n"},
                                          {QStringLiteral("bilder/logo.png"), QByteArray(300000, '\x89')},
                                          {QStringLiteral("leer.txt"), QByteArray()}};
    writeSite(pf, QStringLiteral("web"), files);
    armScheduler(pf);

    QByteArray errors;
    // A code of -1 stops the test here, before the checks on files and the protocol.
    const int exitCode = pf.run({}, &errors);
    ASSERT_NE(exitCode, -1) << errors.constData();
    const QString log = protocolText(QStringLiteral("web"));
    EXPECT_EQ(exitCode, 0) << errors.constData() << log.toStdString();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(readAll(serverFolder + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(log.contains(active ? QStringLiteral("Sende    PORT") : QStringLiteral("Sende    PASV")))
        << log.toStdString();
    if (active) {
        EXPECT_TRUE(log.contains(QStringLiteral("125 Data connection already open"))) << log.toStdString();
    }
    // After a successful round, no stored file state is still pending upload.
    for (FileState state : savedFileStates(QStringLiteral("web")))
        EXPECT_FALSE(isPendingUpload(state)) << int(state);
}

// Names the two instances "active" and "passive".
INSTANTIATE_TEST_SUITE_P(Pyftpdlib, PlanerPyftpdlib, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "active" : "passive"); });

} // namespace
