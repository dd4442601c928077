#pragma once
// The list view "Dateien" as a Qt model: one row per entry of the file
// list, seven columns as the view shows them. The model holds no copy of
// the entries; the view asks for each visible row (owner data).

#include "projects/FileList.h"

#include <QAbstractTableModel>

class FileListModel : public QAbstractTableModel, public FileListObserver {
    Q_OBJECT
public:
    // The state (0 to 6): the index of the row's state icon.
    static constexpr int StateImageRole = Qt::UserRole + 1;
    // `Data` of the entry (StackMarker while on the stack).
    static constexpr int EntryDataRole = Qt::UserRole + 2;
    // The entry's group in the list's current view (FileList::GroupIdOf).
    static constexpr int GroupRole = Qt::UserRole + 0x100;
    static constexpr int kColumnCount = 7;

    explicit FileListModel(FileList& list, QObject* parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // FileListObserver
    void fileListAboutToReset() override;
    void fileListReset() override;
    void fileListRowChanged(int row) override;
    void fileListRowAboutToBeRemoved(int row) override;
    void fileListRowRemoved() override;

private:
    FileList& list_;
    int rows_ = 0; // the row count the view knows
};
