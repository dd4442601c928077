// The first start in a fresh program folder, with "Nein" to the change
// question after the wizard: the wizard's project was stored when the
// wizard ended, so only the change made afterwards is dropped. No error
// box, the project opens, and the next start opens it again without one.
#include "LoopbackProject.h"

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/ProjectManagerLink.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/UiServices.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

// Every box recorded; "Nein" to every question.
class NoToAll : public MessageBoxBackend {
public:
    NoToAll() : previous_(SetMessageBoxBackend(this)) {}
    ~NoToAll() override { SetMessageBoxBackend(previous_); }
    int taskMessageDlg(const QString& message, int kind, int, int, const QString&) override
    {
        asked << BoxTextUnmarked(message); // the names without their marks
        if (kind == mkError)
            errors << BoxTextUnmarked(message);
        return mres::No;
    }
    QStringList asked, errors;

private:
    MessageBoxBackend* previous_;
};

} // namespace

TEST(WindowWizard, NeinAfterTheWizardKeepsTheWizardsProject)
{
    struct Env : LoopbackProject {
    } env;
    env.put(QStringLiteral("index.html"), "<html>Willkommen</html>\n");
    NoToAll boxes;
    ScriptedDialogs dialogs;
    dialogs.push([&](QDialog& d) {
        auto& w = static_cast<TfrmFirstProject&>(d);
        w.browseFolder = [&](const QString&, const QString&) { return env.root(); };
        w.BitBtn1->click();
        w.host->setText(QStringLiteral("sftp://127.0.0.1:2222/web"));
        w.userEdit->setText(QStringLiteral("web123"));
        w.UserPassword->setText(QStringLiteral("geheim"));
        w.Button3->click();
    });
    dialogs.push([&](QDialog& d) {
        auto& m = static_cast<TAccountmanager&>(d);
        // A real change after "Projekt einrichten", declined when closing.
        m.edTimeOut->setText(QStringLiteral("99"));
        m.Beenden->click();
    });

    {
        TForm1 w;
        LinkProjectManager(w);
        ASSERT_TRUE(w.FormCreate());
        w.show();
        w.ApplicationEvents1Idle(); // no project: the manager, then its wizard
        ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.asked().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(boxes.asked.filter(QStringLiteral("Die Angaben zum Projekt Projekt1 wurden geändert")).size(), 1)
            << boxes.asked.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(w.CurrentProject(), QStringLiteral("Projekt1"));
        const SettingsList& s = w.project().ProjectSettings();
        EXPECT_EQ(ReadSettingStr(s, QStringLiteral("url"), QString()), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(ReadSettingStr(s, QStringLiteral("usever"), QString()), QStringLiteral("3"));
        EXPECT_EQ(ReadSettingStr(s, QStringLiteral("port"), QString()), QStringLiteral("2222"));
        EXPECT_EQ(ReadSettingStr(s, QStringLiteral("dir"), QString()), QStringLiteral("web"));
        EXPECT_EQ(ReadSettingStr(s, QStringLiteral("user"), QString()), QStringLiteral("web123"));
        EXPECT_NE(ReadSettingStr(s, QStringLiteral("timeout"), QString()), QStringLiteral("99"));
        EXPECT_FALSE(ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("Projekt1")),
                                                      ProjectArchives::kSettingsArchive)
                         .isEmpty());
        w.close();
    }

    // The next start opens the project again, without an error box.
    boxes.asked.clear();
    TForm1 next;
    LinkProjectManager(next);
    ASSERT_TRUE(next.FormCreate());
    next.show();
    next.ApplicationEvents1Idle();
    EXPECT_EQ(next.CurrentProject(), QStringLiteral("Projekt1"));
    EXPECT_EQ(ReadSettingStr(next.project().ProjectSettings(), QStringLiteral("url"), QString()),
              QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs.asked().size(), 2u); // no manager, no wizard
}
