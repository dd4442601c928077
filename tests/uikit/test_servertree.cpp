/*
 * Checks two uikit helpers: the server folder tree, whose nodes made through AddRoot and AddChild
 * start with zero counts, empty texts and no file rows and can be found again from plain tree
 * items, and the font helper, which moves a window's font to Segoe UI one point larger only when
 * that font is installed and not already in use.
 */
#include "uikit/ServerTree.h"
#include "uikit/VistaFont.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPointer>
#include <QWidget>

TEST(ServerTree, NodesAddedThroughTheTreeCarryFolderFields)
{
    auto* tree = new TMyTreeView;
    TMyTreeNode* root = tree->AddRoot(QStringLiteral("/"));
    TMyTreeNode* www = tree->AddChild(root, QStringLiteral("www"));
    // A null parent makes the node a top-level item, which is why the tree then counts two
    // top-level items.
    TMyTreeNode* top = tree->AddChild(nullptr, QStringLiteral("backup"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(www->parent(), root);
    EXPECT_EQ(top->parent(), nullptr);
    EXPECT_EQ(www->Caption(), QStringLiteral("www"));

    // A new node: numbers 0, empty texts and rows, not loaded.
    for (TMyTreeNode* node : {root, www, top}) {
        EXPECT_EQ(node->FileCount, 0);
        EXPECT_EQ(node->TotalSize, 0);
        EXPECT_TRUE(node->Path.isEmpty());
        EXPECT_TRUE(node->Rights.isEmpty());
        EXPECT_TRUE(node->Date.isEmpty());
        EXPECT_TRUE(node->Files.isEmpty());
        EXPECT_FALSE(node->Loaded);
    }

    // Every item of the tree reads back as a node.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_NE(TMyTreeView::Node(tree->topLevelItem(i)), nullptr);
    EXPECT_EQ(TMyTreeView::Node(root->child(0)), www);
    // An item not made by the tree reads back as null, and so does a null pointer.
    QTreeWidgetItem plain(QStringList{QStringLiteral("fremd")});
    EXPECT_EQ(TMyTreeView::Node(&plain), nullptr);
    EXPECT_EQ(TMyTreeView::Node(nullptr), nullptr);

    // Five billion does not fit in 32 bits, so reading it back unchanged shows the field keeps the
    // full value.
    www->TotalSize = 5'000'000'000LL; // sizes are 64-bit
    www->Files << QStringLiteral("Index.htm;1.234;01.02.2024-10:00;rw- r-- r--") << QStringLiteral("b.css");
    EXPECT_EQ(www->TotalSize, 5'000'000'000LL);
    // Lookups ignore letter case, both for a bare name and for a whole row with its rights text.
    EXPECT_EQ(www->IndexOfFile(QStringLiteral("B.CSS")), 1);
    EXPECT_EQ(www->IndexOfFile(QStringLiteral("index.htm;1.234;01.02.2024-10:00;RW- R-- R--")), 0);
    EXPECT_EQ(www->IndexOfFile(QStringLiteral("c.css")), -1);

    tree->setCurrentItem(www);
    EXPECT_EQ(tree->SelectedNode(), www);

    // QPointer turns null once the QObject is destroyed, so this shows the delete really ran the
    // view's destructor.
    QPointer<TMyTreeView> guard(tree);
    delete tree; // frees the nodes with their rows
    EXPECT_TRUE(guard.isNull());
}

TEST(VistaFont, SegoeUiOnePointLarger)
{
    struct Case {
        const char* family;
        int points;
        bool installed;
        const char* expectFamily;
        int expectPoints;
    };
    const Case cases[] = {
        {"Tahoma", 8, true, "Segoe UI", 9},
        {"MS Shell Dlg 2", 10, true, "Segoe UI", 11},
        {"segoe ui", 8, true, "segoe ui", 8},
        {"Segoe UI", 9, true, "Segoe UI", 9},
        {"Tahoma", 8, false, "Tahoma", 8},
    };
    // Each case passes the installed flag itself, so the result does not depend on this machine's
    // fonts; a family already matching in any letter case keeps its size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        QWidget window;
        window.setFont(QFont(QString::fromUtf8(c.family), c.points));
        ApplyVistaFont(&window, c.installed);
        EXPECT_EQ(window.font().family(), QString::fromUtf8(c.expectFamily));
        EXPECT_EQ(window.font().pointSize(), c.expectPoints);
    }

    // On this machine: changes exactly when Segoe UI is installed here.
    QWidget window;
    window.setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Without the flag the helper checks the installed fonts itself, so the expected size follows
    // IsFontInstalled.
    ApplyVistaFont(&window);
    const bool installed = IsFontInstalled(QStringLiteral("Segoe UI"));
    EXPECT_EQ(window.font().pointSize(), installed ? 9 : 8);
    EXPECT_FALSE(IsFontInstalled(QStringLiteral("Keine Schrift dieses Namens")));
}
