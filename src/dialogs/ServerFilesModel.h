#pragma once
// The files of one server folder as rows of a list, produced on demand from
// the folder node's row texts (TMyTreeNode::Files): name, size, date and
// permissions. The list holds nothing of its own, so a folder with many
// files shows at once.

#include <QAbstractTableModel>
#include <QFileIconProvider>

class TMyTreeNode;

class ServerFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ServerFilesModel(QObject* parent = nullptr);

    void setNode(TMyTreeNode* node);
    TMyTreeNode* node() const { return node_; }
    // Sorts the node's rows by the column's comparer (0 name, 1 size, 2 date,
    // 3 permissions); descending reverses every result.
    void sortRows(int column, bool descending);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TMyTreeNode* node_ = nullptr;
    QFileIconProvider icons_;
};

// The comparers of the four columns (fields of ServerFileFields).
int CompareFileNames(const QString& a, const QString& b);
int CompareFileSizes(const QString& a, const QString& b);
int CompareFileDates(const QString& a, const QString& b);
int CompareFileAttributes(const QString& a, const QString& b);
