// The two-pane client's commands that need a selection, reached with none
// (or with one they cannot take) as a user reaches them in the program's
// window: a button, a key, an item of a menu that is on. Each says in one
// box what is missing, asks nothing and starts nothing: no request to the
// server, no file changed on either side.
#include "ClientFixture.h"
#include "../uikit/BoxDriver.h"

#include "dialogs/FennoxerEditor.h"
#include "mainwindow/ClientView.h"
#include "uikit/ServerTree.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace {

// Expected text for commands that need at least one server folder when none is selected. Each row
// compares a box's message with it exactly, so the wording must match the program's text character
// for character, including the "\r\r" between the two sentences.
const QString kNoFolder = QStringLiteral("Für diese Aktion muss ein Ordner markiert sein!\r\rMarkieren Sie bitte zuerst "
                                         "mit der linken Maustaste einen oder mehrere Ordner und rufen die Aktion "
                                         "bitte erneut auf.");
// Expected text for commands that take exactly one server folder; the Downloader row with "eins"
// and "zwei" both selected must produce it instead of kNoFolder.
const QString kOneFolder = QStringLiteral("Für diese Aktion darf nur ein Ordner markiert sein!\r\rMarkieren Sie bitte "
                                          "mit der linken Maustaste genau einen Ordner und rufen die Aktion bitte "
                                          "erneut auf.");
// Expected text for the local rename command, which wants exactly one file. In this test it is
// reached with no local file selected.
const QString kOneFile = QStringLiteral("Es muß bzw. darf nur eine Datei markiert sein.");

// Builds the message for the server list: the caller gives the tail naming what cannot happen, and
// a period is appended. For example, "keine Dateien gelöscht werden" gives "...Es können also
// keine Dateien gelöscht werden.". The <b> tags are part of the compared text.
QString noServerFile(const char* outcome)
{
    return QStringLiteral("Sie haben <b>rechts</b> in der Liste der <b>Server Dateien</b> keine Datei markiert. "
                          "Es können also ")
           + QString::fromUtf8(outcome) + QLatin1Char('.');
}

// Same construction as noServerFile, but with the wording for the local list, "links" and "lokalen
// Dateien".
QString noLocalFile(const char* outcome)
{
    return QStringLiteral("Sie haben <b>links</b> in der Liste der <b>lokalen Dateien</b> keine Datei markiert. "
                          "Es können also ")
           + QString::fromUtf8(outcome) + QLatin1Char('.');
}

// One way of reaching one command, together with the selection state it is reached in. An empty
// list means nothing is selected in that pane.
struct Row {
    // Passed to SCOPED_TRACE so that a failure names the row that produced it.
    const char* what;
    QStringList folders;     // selected server folders ("." the root)
    QStringList serverFiles; // selected in the server list (the root's files)
    QStringList localFiles;  // selected in the local list
    // Reaches the command as a user would: a mouse click on a button, a key in a list, or
    // triggering an action. It gets the main window for actions and the view for its widgets.
    std::function<void(TForm1&, TClientView&)> press;
    // The only message expected. No box, a different text or a second box all fail the row.
    QString says;
};

// Looks the action up by its object name in the main window.
void trigger(TForm1& window, const char* action)
{
    QAction* a = window.action(QLatin1String(action));
    // An ASSERT in a void helper returns only from the helper. So a missing action is reported
    // here, and the row then still runs its checks, which fail on the empty list of boxes.
    ASSERT_NE(a, nullptr) << action;
    // A disabled QAction ignores trigger(). Without this check a switched-off command would show
    // up only as "no box", hiding the cause.
    ASSERT_TRUE(a->isEnabled()) << action; // a key or menu item reaches it
    a->trigger();
}

// Parameterised over the server kind; the suite is instantiated for FTP and SFTP at the end of the
// file.
class ClientNoSelection : public ::testing::TestWithParam<ServerKind> {
protected:
    // Selects the top-level items whose first column is in names and deselects all others. Names
    // not in the list are silently ignored, unlike in selectFolders.
    void select(QTreeWidget* list, const QStringList& names) const
    {
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(names.contains(list->topLevelItem(i)->text(0)));
    }
    // "." selects the tree's root item; any other name must match a direct child of that root, or
    // the helper fails. Deeper folders cannot be chosen this way.
    void selectFolders(TClientView& view, const QStringList& folders)
    {
        QTreeWidget* tree = view.tvServer;
        // Cleared first so that an empty list leaves no folder selected, which is the state the
        // rows with {} folders need.
        tree->clearSelection();
        // The root is taken to be the first top-level item. The ASSERT stops the helper if the
        // tree has not been filled.
        QTreeWidgetItem* root = tree->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        for (const QString& folder : folders) {
            if (folder == QLatin1String(".")) {
                root->setSelected(true);
                continue;
            }
            bool found = false;
            for (int i = 0; i < root->childCount(); ++i)
                if (root->child(i)->text(0) == folder) {
                    root->child(i)->setSelected(true);
                    found = true;
                }
            ASSERT_TRUE(found) << folder.toStdString();
        }
        // Lets the window handle the selection change before the caller selects files in the
        // lists.
        w.settle();
    }
    ClientWindow w;
};

} // namespace

TEST_P(ClientNoSelection, EachCommandSaysWhatIsMissingAndStartsNothing)
{
    // Written before the window opens, so the local list shows l.htm for the Senden row to select.
    WriteBytes(w.localPath(QStringLiteral("l.htm")), "lokal\n");
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView& view = *w.window->Client;
    // The text editor, as the program joins it: no command here may open it.
    int editors = 0;
    // Replaces the editor hook with a counter. Every row then checks that the counter is still
    // zero.
    w.window->textEditor = [&editors](QWidget*, const EditorInput&) { ++editors; };
    // Two sub-folders and a file on the server, the tree read afresh.
    for (const char* folder : {"eins", "zwei"})
        QDir().mkpath(w.serverPath(QLatin1String(folder)));
    WriteBytes(w.serverPath(QStringLiteral("s.htm")), "server\n");
    WriteBytes(w.serverPath(QStringLiteral("eins/e.htm")), "eins\n");
    w.giveToUser();
    // Reads the server tree again after the folders were created, so "eins" and "zwei" exist as
    // children of the root for selectFolders.
    view.ActionGetServerFirstDirExecute();
    w.settle();
    // The snapshots are taken once for all rows. A change by any row therefore also fails every
    // later row, not only its own.
    const auto serverBefore = TreeOf(w.serverDir);
    const auto localBefore = TreeOf(w.root());

    const Row rows[] = {
        {"&Downloader without a server folder", {}, {}, {},
         [](TForm1&, TClientView& v) { QTest::mouseClick(v.btnDownloader, Qt::LeftButton); }, kNoFolder},
        {"&Downloader with two server folders", {QStringLiteral("eins"), QStringLiteral("zwei")}, {}, {},
         [](TForm1&, TClientView& v) { QTest::mouseClick(v.btnDownloader, Qt::LeftButton); }, kOneFolder},
        {"Neuen Ordner erstellen (Strg+O)", {}, {}, {}, [](TForm1& f, TClientView&) { trigger(f, "ActionmkDir"); },
         kNoFolder},
        {"Ascii Directory anzeigen (Strg+D)", {}, {}, {},
         [](TForm1& f, TClientView&) { trigger(f, "ActionShowAsciiDir"); }, kNoFolder},
        {"Neue, leere Datei erstellen", {}, {}, {},
         [](TForm1& f, TClientView&) { trigger(f, "ActionClientCreateFile"); }, kNoFolder},
        {"Eigenschaften of the folder menu", {}, {}, {},
         [](TForm1&, TClientView& v) { v.iServerEigenschaft->trigger(); }, kNoFolder},
        {"&Senden with local files but no server folder", {}, {}, {QStringLiteral("l.htm")},
         [](TForm1&, TClientView& v) { QTest::mouseClick(v.BitBtnSenden, Qt::LeftButton); }, kNoFolder},
        {"&Empfangen with server files but no server folder", {}, {QStringLiteral("s.htm")}, {},
         [](TForm1&, TClientView& v) { QTest::mouseClick(v.BitBtnEmpfangen, Qt::LeftButton); }, kNoFolder},
        {"Del in the server list without a file", {QStringLiteral(".")}, {}, {},
         [](TForm1&, TClientView& v) {
             // Focus goes to the list first so that the Delete key reaches that list and not
             // another widget.
             v.lvRemoteFiles->setFocus();
             QTest::keyClick(v.lvRemoteFiles, Qt::Key_Delete);
         },
         noServerFile("keine Dateien gelöscht werden")},
        {"Dateinamen in Kleinbuchstaben without a file", {QStringLiteral(".")}, {}, {},
         [](TForm1& f, TClientView&) { trigger(f, "ActionRemoteLower"); },
         noServerFile("keine Dateinamen geändert werden")},
        {"Del in the local list without a file", {QStringLiteral(".")}, {}, {},
         [](TForm1&, TClientView& v) {
             v.lvLokalFiles->setFocus();
             QTest::keyClick(v.lvLokalFiles, Qt::Key_Delete);
         },
         noLocalFile("keine Dateien gelöscht werden")},
        {"Datei umbenennen of the local list without a file", {QStringLiteral(".")}, {}, {},
         [](TForm1& f, TClientView&) { trigger(f, "ActionLokalFileRename"); }, kOneFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The root's files in the server list, then the row's selections.
        selectFolders(view, {QStringLiteral(".")});
        selectFolders(view, row.folders);
        select(view.lvRemoteFiles, row.serverFiles);
        select(view.lvLokalFiles, row.localFiles);
        w.settle();
        const int linesBefore = int(w.window->protocol().ProtokollLines().size());
        // A question box would be answered "Ja", so a command that asks instead of refusing would
        // go on and be caught by the later checks.
        ScriptedAnswers boxes({}, mres::Yes); // a question would be answered "Ja"
        row.press(*w.window, view);
        w.settle();

        QStringList said;
        for (const ScriptedAnswers::Asked& box : boxes.asked())
            said << box.message;
        // The list of messages must be exactly the one expected text: one box, this wording.
        EXPECT_EQ(said, QStringList{row.says});
        // Only an OK button on every box means no box asked a question.
        EXPECT_TRUE(std::all_of(boxes.asked().begin(), boxes.asked().end(),
                                [](const ScriptedAnswers::Asked& box) { return box.buttons == mbtn::OK; }));
        EXPECT_EQ(int(w.window->protocol().ProtokollLines().size()), linesBefore) << w.protocolText().toStdString();
        // No transfer was started by the engine.
        EXPECT_FALSE(w.window->engine->isRunning());
        EXPECT_EQ(editors, 0);
        // Neither side's files changed, compared with the snapshots taken before the first row.
        EXPECT_TRUE(TreeOf(w.serverDir) == serverBefore);
        EXPECT_TRUE(TreeOf(w.root()) == localBefore);
    }
}

// Each instance is named after its server kind through KindName.
INSTANTIATE_TEST_SUITE_P(Servers, ClientNoSelection, ::testing::Values(ServerKind::Ftp, ServerKind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// "In den Papierkorb" with nothing selected explains the drag in a real box:
// its bold and italic words are shown as such, never as their tags.
TEST(ClientTrashHelp, TheBoxShowsItsBoldAndItalicWords)
{
    // This test uses its own window rather than the fixture's, and only the FTP server.
    ClientWindow w;
    if (!w.open(ServerKind::Ftp, {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView& view = *w.window->Client;
    // Both lists are emptied so that the click finds nothing to act on.
    view.lvRemoteFiles->clearSelection();
    view.lvLokalFiles->clearSelection();
    w.settle();
    // The box must really be built here, since the check is on the format of its labels.
    RealBoxes real;
    QString message, details;
    // The formats start as PlainText, so a box that never appears, or one without a details label,
    // fails the RichText expectations.
    Qt::TextFormat messageFormat = Qt::PlainText, detailsFormat = Qt::PlainText;
    bool shown = false;
    // The handler reads the labels before clicking OK. The click closes the box, so the test does
    // not hang on it.
    OnNextBox([&](TTaskDialog* box) {
        shown = true;
        message = box->messageLabel()->text();
        messageFormat = box->messageLabel()->textFormat();
        if (box->detailsLabel()) {
            details = box->detailsLabel()->text();
            detailsFormat = box->detailsLabel()->textFormat();
        }
        box->button(mres::OK)->click();
    });
    QTest::mouseClick(view.BitBtn1, Qt::LeftButton);
    w.settle();
    // Stops here, so the following checks do not run on empty strings when no box appeared.
    ASSERT_TRUE(shown);
    EXPECT_EQ(messageFormat, Qt::RichText);
    // The tags must be in the label text as tags; with RichText they are drawn as bold and italic.
    for (const char* part : {"<i>(Drag)</i>", "<i>(Drop)</i>", "<b>Kontext-Menü</b>"})
        EXPECT_TRUE(message.contains(QString::fromUtf8(part))) << part << "\n" << message.toStdString();
    EXPECT_EQ(detailsFormat, Qt::RichText);
    EXPECT_TRUE(details.contains(QStringLiteral("<b>mehrere Dateien bzw. Ordner auswählen</b>"))) << details.toStdString();
    // "&lt;" in the text would mean the tags were escaped, and the user would see them literally.
    for (const QString& text : {message, details})
        EXPECT_FALSE(text.contains(QStringLiteral("&lt;"))) << text.toStdString();
}
