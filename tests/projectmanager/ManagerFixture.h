#pragma once
// A project manager on a temporary program folder and registry file; every
// box and dialog it shows is answered by the test.

#include "TempDir.h"

#include "dialogs/EditDialog.h"
#include "dialogs/FennoxerAccounts.h"
#include "dialogs/ModalAnswers.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "transfer/SshKeys.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(program.path() + QLatin1Char('/'));
        qputenv("XDG_CONFIG_HOME", program.file(QStringLiteral("xdg")).toUtf8());
        registry = std::make_unique<Registry>(program.file(QStringLiteral("registry.reg")));
        hostKeys.setFolder(program.file(QStringLiteral("data/SSH")));
        QDir().mkpath(homepage.file(QStringLiteral("site")));
    }
    void TearDown() override
    {
        manager.reset();
        SetProgramFolder(QString());
    }

    // Creates and shows the manager on the registry's projects.
    TAccountmanager& open(const QString& current = {})
    {
        manager = std::make_unique<TAccountmanager>();
        manager->registry = registry.get();
        manager->archives = &archives;
        manager->hostKeyStore = &hostKeys;
        manager->projectNames = ReadProjectList(*registry).projects;
        manager->CurrentProject = current;
        manager->browseFolder = [this](const QString&, const QString&) { return siteFolder(); };
        manager->FormCreate();
        manager->show();
        settle();
        return *manager;
    }

    QString siteFolder() const { return homepage.file(QStringLiteral("site")); }

    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }

    // The entry text of a settings archive, read back by unzip with the
    // project name as password; empty when unzip fails.
    QString unzipSettings(const QString& project) const
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-P"), project, QStringLiteral("-p"),
                                              GetConfigFolder(project) + QStringLiteral("projekt.zip"), project});
        if (!unzip.waitForFinished(10000) || unzip.exitCode() != 0)
            return {};
        return QString::fromLatin1(unzip.readAllStandardOutput());
    }

    bool folderExists(const QString& project) const { return QDir(GetConfigFolder(project)).exists(); }
    bool registered(const QString& project) const
    {
        return registry->valueExists(kProjectListKey, project);
    }

    TestDir program;
    TestDir homepage;
    std::unique_ptr<Registry> registry;
    ProjectArchives archives;
    KnownHostStore hostKeys;
    std::unique_ptr<TAccountmanager> manager;
};

// A handler that types a name into the name box and presses OK.
inline ScriptedDialogs::Handler TypeName(const QString& name)
{
    return [name](QDialog& d) {
        auto& box = static_cast<TEditDialog&>(d);
        qobject_cast<QLineEdit*>(box.EditControl())->setText(name);
        box.OkButton()->click();
    };
}
