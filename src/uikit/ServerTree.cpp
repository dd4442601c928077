/*
 * Builds a one-column, headerless tree whose added items are TMyTreeNode objects tagged with
 * NodeType, so that Node() can turn any item back into a node after checking that tag.
 */
#include "uikit/ServerTree.h"

TMyTreeNode::TMyTreeNode(const QString& caption)
    : QTreeWidgetItem(QStringList{caption}, NodeType)
{
}

int TMyTreeNode::IndexOfFile(const QString& row) const
{
    // A linear scan where the first match wins, so among rows that differ only in case the
    // earliest index is returned.
    for (int i = 0; i < Files.size(); ++i)
        if (Files.at(i).compare(row, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TMyTreeView::TMyTreeView(QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
}

TMyTreeNode* TMyTreeView::AddRoot(const QString& caption)
{
    auto* node = new TMyTreeNode(caption);
    addTopLevelItem(node);
    return node;
}

TMyTreeNode* TMyTreeView::AddChild(TMyTreeNode* parent, const QString& caption)
{
    if (!parent)
        return AddRoot(caption);
    auto* node = new TMyTreeNode(caption);
    parent->addChild(node);
    return node;
}

TMyTreeNode* TMyTreeView::Node(QTreeWidgetItem* item)
{
    if (!item || item->type() != TMyTreeNode::NodeType)
        return nullptr;
    return static_cast<TMyTreeNode*>(item);
}

TMyTreeNode* TMyTreeView::SelectedNode() const
{
    return Node(currentItem());
}
