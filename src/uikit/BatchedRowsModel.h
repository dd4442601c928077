#pragma once
// A flat list or table model that passes on the rows its source appends in
// batches (the columns and the header are the source's).
// A row appended to the source reaches the views on the next event-loop
// pass, and at most one batch per interval: a Qt list or tree view lays out
// every row again on each insertion, so a view of a long and fast-growing
// list (the protocol during a run of thousands of files) costs one layout
// per batch instead of one per row; the pause grows with the list
// (BatchIntervalMs). Every other change of the source
// (reset, removal, moves, changed data) passes at once, with the rows still
// pending.

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>

// The pause between two batches of rows for a view that shows `rows`
// rows: `baseMs`, longer as the list grows (1 ms per 100 rows). A Qt tree
// view lays out all its rows for each batch, so the pause keeps the share of
// time spent laying out the same however long the list grows.
inline int BatchIntervalMs(int baseMs, int rows)
{
    return rows / 100 > baseMs ? rows / 100 : baseMs;
}

class BatchedRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BatchedRowsModel(QAbstractItemModel* source, QObject* parent = nullptr, int intervalMs = 100);

    QAbstractItemModel* source() const { return source_; }
    // Passes the pending rows on now.
    void flush();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A batch reached the views; lastRow is its last row.
    void rowsShown(int lastRow);

private:
    void schedule();
    void resetFromSource();

    QAbstractItemModel* source_;
    int shown_ = 0;
    int intervalMs_;
    QTimer timer_;
    QElapsedTimer sinceFlush_;
};
