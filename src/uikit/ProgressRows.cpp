/*
 * A flat table model for the progress list. The cells are stored in one PackedTexts row by row, so
 * cell (r, c) sits at index r*kColumns+c; for example, the action of row 3 sits at 7. The row
 * count comes from the number of cells. append and clear wrap their changes in the model's insert
 * and reset signals, and setText sends dataChanged for a single cell.
 */
#include "uikit/ProgressRows.h"

void ProgressRows::append(const QString& task, const QString& action)
{
    // The new row's index is the current count, so both texts are appended inside one insertion.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    cells_.append(task);
    cells_.append(action);
    endInsertRows();
}

void ProgressRows::setText(int row, int column, const QString& text)
{
    // A cell out of range is ignored silently.
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns)
        return;
    cells_.replace(row * kColumns + column, text);
    emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

void ProgressRows::clear()
{
    beginResetModel();
    cells_.clear();
    endResetModel();
}

int ProgressRows::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : cells_.size() / kColumns;
}

int ProgressRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant ProgressRows::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= kColumns)
        return {};
    return text(index.row(), index.column());
}

QVariant ProgressRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("Aufgabe");
    if (section == 1)
        return QStringLiteral("Aktuelle Aktion");
    return {};
}

Qt::ItemFlags ProgressRows::flags(const QModelIndex& index) const
{
    // Cells can be selected but not edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
