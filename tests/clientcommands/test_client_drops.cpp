// The drop rules of the two-pane client, driven through the controller's
// drag-over and drop and through real Qt drag events on list views: which
// source each target takes, and that a drop runs the target's command.
#include "ClientFixture.h"

#include "mainwindow/ClientDragController.h"
#include "projects/BoxText.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>

namespace {

// A window without a server: the drop rules and the commands that need no
// connection (the explanations and confirmations).
class ClientDrops : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        window = std::make_unique<TForm1>();
        ASSERT_TRUE(window->FormCreate());
        AttachTransferEngine(*window);
        window->clientCommands().panes = &panes;
        panes.localFolder = prog.path();
        panes.serverFolder = QStringLiteral("/www");
        panes.rootCaption = QStringLiteral("/www");
    }
    void TearDown() override
    {
        window.reset();
        SetProgramFolder(QString());
    }
    TestDir prog, cfg;
    DiskPanes panes;
    std::unique_ptr<TForm1> window;
};

} // namespace

TEST_F(ClientDrops, EachTargetTakesItsSources)
{
    ClientCommands& c = window->clientCommands();
    using P = ClientPane;
    struct Case {
        P target, source;
        bool accepted;
    };
    panes.serverFolders = {QStringLiteral("/www/a")};
    // The view's commands are on while the client is shown.
    window->action(QStringLiteral("ActionClientDownload"))->setEnabled(true);
    const Case cases[] = {
        {P::ServerList, P::LocalList, true},   {P::ServerList, P::ServerTree, false},
        {P::ServerList, P::LocalTree, false},  {P::LocalList, P::ServerList, true},
        {P::LocalList, P::LocalList, false},   {P::ServerTree, P::LocalTree, true},
        {P::ServerTree, P::LocalList, true},   {P::ServerTree, P::ServerList, false},
        {P::LocalTree, P::ServerList, true},   {P::LocalTree, P::ServerTree, true},
        {P::LocalTree, P::LocalList, false},   {P::Trash, P::ServerList, true},
        {P::Trash, P::LocalList, true},        {P::Trash, P::ServerTree, true},
        {P::Trash, P::LocalTree, false},       {P::ServerList, P::None, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.target) << " <- " << int(k.source));
        EXPECT_EQ(c.acceptsDrop(k.target, k.source), k.accepted);
    }
    // Two server folders selected: no folder download; the root selected: no trash.
    panes.serverFolders = {QStringLiteral("/www/a"), QStringLiteral("/www/b")};
    EXPECT_FALSE(c.acceptsDrop(P::LocalTree, P::ServerTree));
    panes.serverFolders = {QStringLiteral("/www")};
    EXPECT_FALSE(c.acceptsDrop(P::Trash, P::ServerTree));
    // The local list takes server files only while the download is enabled.
    window->action(QStringLiteral("ActionClientDownload"))->setEnabled(false);
    EXPECT_FALSE(c.acceptsDrop(P::LocalList, P::ServerList));
}

TEST_F(ClientDrops, DropsRunTheCommandOfTheirTarget)
{
    ClientDragController drags(window->clientCommands());
    QDir().mkpath(prog.path() + QStringLiteral("/bilder"));
    WriteBytes(prog.path() + QStringLiteral("/bilder/a.png"), "a");
    panes.serverFoldersAtY[40] = QStringLiteral("/www/unten");
    panes.localFoldersAtY[60] = prog.path() + QStringLiteral("/ziel");
    panes.serverSelected = {QStringLiteral("x.htm")};
    panes.extraServerItems = {{QStringLiteral("x.htm"), QStringLiteral("3"), QStringLiteral("rw- r-- r--"), true}};
    struct Case {
        ClientPane target, source;
        int y;
        const char* asks; // the start of the question the drop asks; empty: none
    };
    const Case cases[] = {
        {ClientPane::Trash, ClientPane::ServerList, 0, "Sollen die Dateien auf dem Server wirklich gelöscht werden ?"},
        {ClientPane::Trash, ClientPane::ServerTree, 0, "Gelöschte Dateien/Ordner können nicht wieder hergestellt werden"},
        {ClientPane::ServerTree, ClientPane::LocalTree, 40, "Es sollen 1 Dateien gesendet"},
        {ClientPane::LocalTree, ClientPane::ServerTree, 60, "<b>/www/unten</b>\r\rwird nach"},
        {ClientPane::LocalTree, ClientPane::LocalList, 60, ""},   // refused
        {ClientPane::ServerList, ClientPane::ServerTree, 0, ""},  // refused
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.asks);
        panes.localFolder = prog.path() + QStringLiteral("/bilder");
        panes.serverFolders = {QStringLiteral("/www/unten")};
        panes.serverFolder = QStringLiteral("/www/unten");
        panes.added.clear();
        ScriptedAnswers no({}, mres::No);
        drags.drop(k.target, k.source, QPoint(0, k.y));
        if (*k.asks == 0) {
            EXPECT_TRUE(no.asked().empty());
            continue;
        }
        ASSERT_EQ(no.asked().size(), 1u);
        EXPECT_TRUE(no.asked()[0].message.startsWith(QString::fromUtf8(k.asks))) << no.asked()[0].message.toStdString();
    }
    // The folder upload names the dragged folder below the folder under the
    // mouse, and the tree is refreshed there although the user declined.
    ScriptedAnswers no({}, mres::No);
    drags.drop(ClientPane::ServerTree, ClientPane::LocalTree, QPoint(0, 40));
    ASSERT_EQ(no.asked().size(), 1u);
    EXPECT_TRUE(no.asked()[0].message.contains(QStringLiteral("Ziel :  /www/unten/bilder")));
    EXPECT_EQ(panes.added, QStringList{QStringLiteral("/www/unten")});
    EXPECT_TRUE(window->engine->queue().SendList.empty());
}

TEST(ClientTexts, DownloadQuestionAndNameRulesText)
{
    EXPECT_EQ(BuildDownloadQuestion(QStringLiteral("/www/img"), QStringLiteral("/home/u/site/img"), false),
              QStringLiteral("<b>") + BoxName(QStringLiteral("/www/img")) + QStringLiteral("</b>\r\rwird nach\r\r<b>")
                  + BoxName(QStringLiteral("/home/u/site/img/"))
                  + QStringLiteral("</b>\r\rgedownloadet.\r\rSoll das jetzt erledigt werden?"));
    EXPECT_TRUE(BuildDownloadQuestion(QStringLiteral("/"), QStringLiteral("/x/"), true)
                    .contains(QStringLiteral("wird mit seinen Unterordnern nach\r\r<b>")
                              + BoxName(QStringLiteral("/x/")) + QStringLiteral("</b>")));
    EXPECT_EQ(UnixNameRulesText().count(QLatin1Char('\r')), 10);
    EXPECT_TRUE(UnixNameRulesText().endsWith(QStringLiteral("ß</b>")));
}

TEST(ClientTexts, TempFileLikeIsEmptyHiddenAndKeepsTheExtension)
{
    TestDir dir;
    const QString made = CreateTempFileLike(dir.path() + QStringLiteral("/temp/index.htm"));
    const QFileInfo fi(made);
    EXPECT_TRUE(fi.isFile());
    EXPECT_EQ(fi.size(), 0);
    EXPECT_TRUE(fi.fileName().startsWith(QStringLiteral("~db")));
    EXPECT_EQ(fi.suffix(), QStringLiteral("htm"));
    EXPECT_EQ(fi.absolutePath(), dir.path() + QStringLiteral("/temp"));
    EXPECT_NE(CreateTempFileLike(dir.path() + QStringLiteral("/temp/index.htm")), made);
}
