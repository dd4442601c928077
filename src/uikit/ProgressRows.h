#pragma once
// The rows of the progress window's task list: two texts per row (task and
// current action), kept packed (PackedTexts), since a run adds a row for
// every file. Rows are appended; the texts of any row can change.

#include "platform/PackedTexts.h"

#include <QAbstractTableModel>

class ProgressRows : public QAbstractTableModel {
public:
    static constexpr int kColumns = 2;

    explicit ProgressRows(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void append(const QString& task, const QString& action);
    // The text of one cell (column 0: the task, 1: the action).
    QString text(int row, int column) const { return cells_.at(row * kColumns + column); }
    void setText(int row, int column, const QString& text);
    // Removes every row and gives the memory back.
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    PackedTexts cells_; // row by row, column by column
};
