#pragma once
// Root deletes and renames in read-only folders, so a test about such a
// folder runs itself again as the user "nobody" when it runs as root: the
// parent starts this test program through setpriv with the test's filter
// and checks its exit code; the child runs the test body.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

// True when this process is the parent that ran the child (`exitCode` and
// `output` hold its result); false when the caller runs the body itself.
inline bool RunAsNobodyWhenRoot(int& exitCode, QByteArray& output)
{
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("FENNOXER_AS_NOBODY"))
        return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A copy of this program in a folder that "nobody" may enter (the build
    // folder may lie below a private home folder).
    QTemporaryDir copyDir(QStringLiteral("/tmp/fennoxer-nobody-XXXXXX"));
    const QString copy = copyDir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!copyDir.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy)) {
        exitCode = -3;
        output = "the test program could not be copied for the user nobody";
        return true;
    }
    QFile::setPermissions(copyDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                    QFile::ReadGroup | QFile::ExeGroup);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FENNOXER_AS_NOBODY"), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(QStringLiteral("/tmp"));
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                 copy,
                 QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    const bool ended = child.waitForFinished(120000);
    output = child.readAll();
    exitCode = ended && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // A filter that ran no test would also end with 0.
    if (exitCode == 0 && !output.contains("[  PASSED  ] 1 test"))
        exitCode = -2;
    return true;
}

#define RUN_AS_NOBODY_WHEN_ROOT()                                                                                      \
    do {                                                                                                               \
        int nobodyExit_ = 0;                                                                                           \
        QByteArray nobodyOutput_;                                                                                      \
        if (RunAsNobodyWhenRoot(nobodyExit_, nobodyOutput_)) {                                                         \
            EXPECT_EQ(nobodyExit_, 0) << nobodyOutput_.toStdString();                                                  \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)
