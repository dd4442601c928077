/*
 * Mirrors a flat source model but holds back rows the source appends, so that they reach the views
 * in batches; shown_ is the number of source rows the views know of, and rowCount, data and flags
 * only answer below it. An append at or past shown_ calls schedule, which starts a single-shot
 * timer for the rest of the interval since the last flush. flush then inserts rows shown_ to
 * count-1 in one go and emits rowsShown. Removals, moves, resets, layout changes and insertions
 * above shown_ stop the timer and reset to the source's full row count, which also shows any
 * pending rows.
 */
#include "uikit/BatchedRowsModel.h"

// shown_ starts at the source's row count, so rows the source holds at construction are shown at
// once.
BatchedRowsModel::BatchedRowsModel(QAbstractItemModel* source, QObject* parent, int intervalMs)
    : QAbstractTableModel(parent), source_(source), shown_(source->rowCount()), intervalMs_(intervalMs)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &BatchedRowsModel::flush);
    connect(source_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first) {
        if (parent.isValid())
            return;
        // Only appended rows wait; an insertion above them shifts what the
        // views already show.
        if (first >= shown_)
            schedule();
        else
            resetFromSource();
    });
    connect(source_, &QAbstractItemModel::rowsRemoved, this, &BatchedRowsModel::resetFromSource);
    connect(source_, &QAbstractItemModel::rowsMoved, this, &BatchedRowsModel::resetFromSource);
    connect(source_, &QAbstractItemModel::modelReset, this, &BatchedRowsModel::resetFromSource);
    connect(source_, &QAbstractItemModel::layoutChanged, this, &BatchedRowsModel::resetFromSource);
    connect(source_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // Pending rows are not in the views yet, so the range is clipped to shown rows:
                // with shown_ 10, a change of rows 8 to 15 goes out as 8 to 9, and a change of
                // rows 12 to 15 is dropped.
                const int last = qMin(bottomRight.row(), shown_ - 1);
                if (topLeft.parent().isValid() || topLeft.row() > last)
                    return;
                emit dataChanged(index(topLeft.row(), topLeft.column()), index(last, bottomRight.column()), roles);
            });
}

void BatchedRowsModel::schedule()
{
    // A running timer already covers this append, because flush reads the source's row count when
    // it fires.
    if (timer_.isActive())
        return;
    const int interval = BatchIntervalMs(intervalMs_, shown_);
    // Before the first flush, since equals interval, so the wait is 0 and the batch comes on the
    // next event-loop pass; with an interval of 100 and a flush 30 ms ago, the wait is 70 ms.
    const qint64 since = sinceFlush_.isValid() ? sinceFlush_.elapsed() : interval;
    timer_.start(int(qMax<qint64>(0, interval - since)));
}

void BatchedRowsModel::flush()
{
    timer_.stop();
    const int count = source_->rowCount();
    // When nothing is pending, for example on a direct call, no signal is emitted.
    if (count <= shown_)
        return;
    beginInsertRows(QModelIndex(), shown_, count - 1);
    shown_ = count;
    endInsertRows();
    sinceFlush_.start();
    emit rowsShown(count - 1);
}

void BatchedRowsModel::resetFromSource()
{
    // A pending batch is not needed once the reset shows every source row.
    timer_.stop();
    beginResetModel();
    shown_ = source_->rowCount();
    endResetModel();
}

int BatchedRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shown_;
}

int BatchedRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : source_->columnCount();
}

QVariant BatchedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return source_->headerData(section, orientation, role);
}

QVariant BatchedRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown_)
        return {};
    return source_->data(source_->index(index.row(), index.column()), role);
}

Qt::ItemFlags BatchedRowsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= shown_)
        return Qt::NoItemFlags;
    return source_->flags(source_->index(index.row(), index.column()));
}
