// The built program with two marked projects and "run once and end":
// started offscreen in a temporary program folder, it loads and checks
// both projects, saves their file lists and ends by itself.
#include "../mainwindow/ProgramFolderRun.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(PlanerProgram, RunOnceAndEndGoesThroughBothProjectsAndEnds)
{
    TempProgramFolder pf;
    SetProgramFolder(pf.prog() + QLatin1Char('/'));
    struct Reset {
        ~Reset() { SetProgramFolder(QString()); }
    } reset;
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    Registry reg(pf.registryFile());
    const QStringList names{QStringLiteral("ftpweb"), QStringLiteral("sftpweb"), QStringLiteral("ohne")};
    for (const QString& name : names) {
        const QString root = pf.root() + QStringLiteral("/sites/") + name;
        QDir().mkpath(root + QStringLiteral("/bilder"));
        QFile(root + QStringLiteral("/index.html")).open(QIODevice::WriteOnly);
        QFile(root + QStringLiteral("/bilder/logo.png")).open(QIODevice::WriteOnly);
        const QByteArray usever = name == QStringLiteral("sftpweb") ? "3" : "1";
        ASSERT_TRUE(store.write(name, "root=" + root.toUtf8() + "\r\nurl=127.0.0.1\r\nusever=" + usever + "\r\n"));
        reg.writeString(kProjectListKey, name, name == QStringLiteral("ohne") ? QStringLiteral("false")
                                                                               : QStringLiteral("true"));
    }
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
    ini.writeBool(QStringLiteral("Form1"), QStringLiteral("DontReadProjekt"), true);
    ASSERT_TRUE(ini.updateFile());

    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData();
    EXPECT_TRUE(errors.contains("Projekt geöffnet: ftpweb")) << errors.constData();
    EXPECT_TRUE(errors.contains("Projekt geöffnet: sftpweb")) << errors.constData();
    EXPECT_FALSE(errors.contains("Projekt geöffnet: ohne")) << errors.constData();
    for (const char* name : {"ftpweb", "sftpweb"})
        EXPECT_TRUE(QFileInfo::exists(GetConfigFolder(QLatin1String(name)) + QStringLiteral("dateien.zip"))) << name;
    EXPECT_FALSE(QFileInfo::exists(GetConfigFolder(QStringLiteral("ohne")) + QStringLiteral("dateien.zip")));
}
