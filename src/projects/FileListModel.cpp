/*
 * Presents a FileList to Qt views as a seven-column table without copying entries; data reads the
 * entry from the list on every call. The model is the list's observer for its whole lifetime and
 * turns the list's notices into Qt's begin and end calls for a reset or a row removal. rows_ is
 * the count the view was last told. It changes only at the end of a reset or removal, so rowCount
 * keeps the old count between the begin and the end notice.
 */
#include "projects/FileListModel.h"

#include "projects/BoxText.h"

namespace {

// Column captions and alignments of the view; columns 2 and 5 are hidden.
struct Column {
    const char* caption;
    Qt::Alignment alignment;
};
// Indexed by view column: column 0 is the caption, and column c shows column text c - 1.
const Column kColumns[FileListModel::kColumnCount] = {
    {"Name", Qt::AlignLeft | Qt::AlignVCenter},
    {"Status", Qt::AlignRight | Qt::AlignVCenter},
    {"", Qt::AlignLeft | Qt::AlignVCenter},
    {"Größe", Qt::AlignRight | Qt::AlignVCenter},
    {"Änderungsdatum", Qt::AlignRight | Qt::AlignVCenter},
    {"", Qt::AlignLeft | Qt::AlignVCenter},
    {"Transfer", Qt::AlignRight | Qt::AlignVCenter},
};

} // namespace

FileListModel::FileListModel(FileList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), rows_(list.Count())
{
    list_.SetObserver(this);
}

FileListModel::~FileListModel()
{
    list_.SetObserver(nullptr);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // Takes the smaller count, so a row the list has already dropped is never reported.
    return parent.isValid() ? 0 : qMin(rows_, list_.Count());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount)
        return {};
    // The row is within the list because it was checked against rowCount above.
    const FileListEntry& e = list_.Entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Column 0 is the caption, columns 1 to 6 are the column texts 0 to 5.
        return index.column() == 0 ? e.Caption : e.columnText(index.column() - 1);
    case Qt::ToolTipRole:
        return PlainToolTip(index.column() == 0 ? e.Caption : e.columnText(index.column() - 1));
    case Qt::TextAlignmentRole:
        return int(kColumns[index.column()].alignment);
    case StateImageRole:
        return e.State;
    case EntryDataRole:
        return e.Data;
    case GroupRole:
        return list_.GroupIdOf(index.row());
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kColumns[section].caption);
    if (role == Qt::TextAlignmentRole)
        return int(kColumns[section].alignment);
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Read-only: captions are not edited in place.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void FileListModel::fileListAboutToReset()
{
    beginResetModel();
}

void FileListModel::fileListReset()
{
    // Updated before endResetModel, so the view reads the new count when the reset ends.
    rows_ = list_.Count();
    endResetModel();
}

void FileListModel::fileListRowAboutToBeRemoved(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
}

void FileListModel::fileListRowRemoved()
{
    rows_ = list_.Count();
    endRemoveRows();
}

void FileListModel::fileListRowChanged(int row)
{
    // Rows the view has not been told of get no signal.
    if (row < rows_)
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}
