#pragma once
// The server folder tree of the two-pane client and of the server folder
// browser. Every node added through TMyTreeView is a TMyTreeNode that
// carries what the program knows about one server folder.

#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

class TMyTreeNode : public QTreeWidgetItem {
public:
    static constexpr int NodeType = QTreeWidgetItem::UserType + 1;

    explicit TMyTreeNode(const QString& caption);

    // The folder name.
    QString Caption() const { return text(0); }

    // Index of a file row, compared without regard to case (-1: none).
    int IndexOfFile(const QString& row) const;

    qint32 FileCount = 0;  // files counted in the folder
    qint64 TotalSize = 0;  // sum of their sizes in bytes
    QString Path;          // full server path of the folder
    QString Rights;        // permission text as the listing gives it ("rwx r-x r-x")
    QString Date;          // "dd.mm.yyyy-hh:nn" as the listing gives it
    QStringList Files;     // the folder's file rows, in the form its user chooses
    bool Loaded = false;   // the listing has been read from the server
};

class TMyTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TMyTreeView(QWidget* parent = nullptr);

    // Adds a node at the top level.
    TMyTreeNode* AddRoot(const QString& caption);
    // Adds a node below `parent` (nullptr: at the top level).
    TMyTreeNode* AddChild(TMyTreeNode* parent, const QString& caption);

    // The node behind an item of this tree (nullptr for anything else).
    static TMyTreeNode* Node(QTreeWidgetItem* item);
    TMyTreeNode* SelectedNode() const;
};
