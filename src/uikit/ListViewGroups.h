#pragma once
// Groups for list views: a list holds groups (an id and a header text), every
// entry carries a group id, and with group view on the list shows its entries
// under their group headers; an entry whose group id names no group is not
// shown. Qt's item views have no groups, so TListGroupProxy puts the header
// rows between the entries of a flat source model, and TGroupListView shows
// that proxy in one of the five views (large icons, small icons, list,
// details, tiles).

#include <QAbstractProxyModel>
#include <QElapsedTimer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractItemView;
class QListView;
class QStackedLayout;
class QTreeView;

// The entry's group id lives in its first column under this role.
constexpr int GroupIdRole = Qt::UserRole + 0x100;
// True on the header row of a group (proxy rows only).
constexpr int GroupHeaderRole = Qt::UserRole + 0x101;
// The group id of an entry that was never given one.
constexpr int kGroupIdNone = -2;

class TListGroupProxy : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit TListGroupProxy(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;

    bool hasGroup(int id) const;
    void removeAllGroups();
    // Appends a group at the end of the group order (an id that exists already is refused).
    void insertGroup(const QString& header, int id);
    void setGroupView(bool on);
    bool groupView() const { return groupView_; }
    // Orders the groups by a comparison of two group ids (<0: a before b).
    void sortGroups(const std::function<int(int, int)>& compare);
    QList<int> groupIds() const;

    // True when the source row is shown (always with group view off).
    bool isShown(int sourceRow);
    bool isHeaderRow(int proxyRow) const;
    // The proxy rows of the group headers, in order.
    const std::vector<int>& headerRows() const { return headerRows_; }
    // Applies group-id changes of entries now (otherwise they are applied
    // once the event loop runs).
    void flush();

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Group {
        int id;
        QString header;
    };
    struct Row {
        int group;     // index into groups_ for a header row, -1 for an entry
        int sourceRow; // -1 for a header row
    };

    void rebuild();
    void regroup();
    void scheduleRebuild();
    // True when a source row from first to last has another group id than
    // at the last regroup.
    bool groupsChanged(int first, int last) const;
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    std::vector<Group> groups_;
    std::vector<Row> rows_;
    std::vector<int> sourceToProxy_; // -1: not shown
    std::vector<int> groupOf_;       // the group id of each source row at the last regroup (group view)
    std::vector<int> headerRows_;
    QSet<int> groupIds_;
    bool groupView_ = false;
    bool dirty_ = false;
    bool rebuildPending_ = false;
    QElapsedTimer sinceRegroup_; // since the last regroup that followed changed entries
    QList<QMetaObject::Connection> connections_;
};

class TGroupListView : public QWidget {
    Q_OBJECT
public:
    explicit TGroupListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* source);
    TListGroupProxy* proxy() const { return proxy_; }

    // 0 large icons, 1 small icons, 2 list, 3 details, 4 tiles.
    int view() const { return view_; }
    // The list's own view style (0 to 3); tiles leave it as it was.
    int viewStyle() const { return viewStyle_; }
    void setView(int mode);

    QTreeView* detailsView() const { return details_; }
    QListView* iconView() const { return icons_; }
    // The item view that is shown for the current view.
    QAbstractItemView* currentView() const;

private:
    void spanHeaders();

    TListGroupProxy* proxy_;
    QStackedLayout* stack_;
    QTreeView* details_;
    QListView* icons_;
    int view_ = 3;
    int viewStyle_ = 3;
};

bool ListViewHasGroup(TGroupListView* list, int groupId);
void ListViewRemoveAllGroups(TGroupListView* list);
void ListViewInsertGroup(TGroupListView* list, const QString& header, int groupId);
void ListViewEnableGroupView(TGroupListView* list, bool on);
void ListViewSetView(TGroupListView* list, int mode);
void ListViewSortGroups(TGroupListView* list, const std::function<int(int, int)>& compare);
int ListItemGetGroupId(const QModelIndex& entry);
void ListItemSetGroupId(const QModelIndex& entry, int groupId);
