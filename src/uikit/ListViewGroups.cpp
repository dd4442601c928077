/*
 * Puts group headers between the entries of a flat model. TListGroupProxy turns the source and its
 * list of groups into a table of proxy rows, each either a header row or an entry row. rebuild
 * fills rows_, sourceToProxy_, groupOf_ and headerRows_ together, and the mapping, data and span
 * code reads them. A change in the source's shape resets the proxy and rebuilds it at once. A
 * changed group id that arrives through dataChanged only marks the proxy dirty; it is applied on a
 * timer, or when flush or isShown is called. TGroupListView shows the proxy in a tree view or a
 * list view that share one selection, and the free functions forward to it and ignore a null list.
 */
#include "uikit/ListViewGroups.h"

#include "uikit/BatchedRowsModel.h"
#include "uikit/UiTools.h"

#include <QFont>
#include <QHeaderView>
#include <QListView>
#include <QStackedLayout>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// The shortest pause between two regroups that follow changed entries.
constexpr int kRegroupMs = 100;

} // namespace

// ---------------------------------------------------------------- proxy

TListGroupProxy::TListGroupProxy(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

// The old connections are dropped first, so a previous source no longer drives this proxy. Each
// "about to" signal opens a reset, and its matching signal rebuilds and closes it.
void TListGroupProxy::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    for (const auto& c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // Every change of the source's shape regroups the whole list.
        auto begin = [this] { beginResetModel(); };
        // rebuild has to run before endResetModel, so that views reading the model after the reset
        // find the new rows_.
        auto end = [this] { rebuild(); endResetModel(); };
        using M = QAbstractItemModel;
        // Data and header changes do not reset the model: dataChanged goes to sourceDataChanged,
        // which may only defer a regroup.
        connections_ << connect(source, &M::modelAboutToBeReset, this, begin)
                     << connect(source, &M::modelReset, this, end)
                     << connect(source, &M::rowsAboutToBeInserted, this, begin)
                     << connect(source, &M::rowsInserted, this, end)
                     << connect(source, &M::rowsAboutToBeRemoved, this, begin)
                     << connect(source, &M::rowsRemoved, this, end)
                     << connect(source, &M::rowsAboutToBeMoved, this, begin)
                     << connect(source, &M::rowsMoved, this, end)
                     << connect(source, &M::columnsAboutToBeInserted, this, begin)
                     << connect(source, &M::columnsInserted, this, end)
                     << connect(source, &M::columnsAboutToBeRemoved, this, begin)
                     << connect(source, &M::columnsRemoved, this, end)
                     << connect(source, &M::layoutAboutToBeChanged, this, begin)
                     << connect(source, &M::layoutChanged, this, end)
                     << connect(source, &QAbstractItemModel::dataChanged, this, &TListGroupProxy::sourceDataChanged)
                     << connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    }
    // With a null source, rebuild leaves the proxy with no rows.
    rebuild();
    endResetModel();
}

bool TListGroupProxy::hasGroup(int id) const
{
    return groupIds_.contains(id);
}

void TListGroupProxy::regroup()
{
    // Without group view the groups do not change what is shown.
    if (!groupView_)
        return;
    beginResetModel();
    rebuild();
    endResetModel();
}

void TListGroupProxy::removeAllGroups()
{
    // With group view on, this hides every entry, because an entry's id then names no group.
    groups_.clear();
    groupIds_.clear();
    regroup();
}

void TListGroupProxy::insertGroup(const QString& header, int id)
{
    if (hasGroup(id))
        return; // group ids are unique: a second group with an id is refused
    // Groups are shown in the order of groups_, so a new group appears last until sortGroups
    // reorders them. With group view off, regroup does nothing, but the group is still stored.
    groups_.push_back(Group{id, header});
    groupIds_.insert(id);
    regroup();
}

void TListGroupProxy::setGroupView(bool on)
{
    if (on == groupView_)
        return;
    beginResetModel();
    groupView_ = on;
    rebuild();
    endResetModel();
}

void TListGroupProxy::sortGroups(const std::function<int(int, int)>& compare)
{
    // A comparison that returns 0 for two groups keeps their current order.
    std::stable_sort(groups_.begin(), groups_.end(),
                     [&compare](const Group& a, const Group& b) { return compare(a.id, b.id) < 0; });
    regroup();
}

QList<int> TListGroupProxy::groupIds() const
{
    QList<int> ids;
    for (const Group& g : groups_)
        ids << g.id;
    return ids;
}

bool TListGroupProxy::isShown(int sourceRow)
{
    // Pending group-id changes are applied first, which is why this method is not const. For
    // example, an entry whose id was just set to one with no group gets -1 after the flush and
    // returns false.
    flush();
    return sourceRow >= 0 && sourceRow < int(sourceToProxy_.size()) && sourceToProxy_[sourceRow] >= 0;
}

bool TListGroupProxy::isHeaderRow(int proxyRow) const
{
    return proxyRow >= 0 && proxyRow < int(rows_.size()) && rows_[proxyRow].sourceRow < 0;
}

void TListGroupProxy::flush()
{
    // Without pending changes, no model reset is emitted.
    if (!dirty_)
        return;
    beginResetModel();
    rebuild();
    endResetModel();
}

void TListGroupProxy::rebuild()
{
    // Every rebuild applies the pending changes, so a timer that fires later finds nothing left to
    // do.
    dirty_ = false;
    rows_.clear();
    headerRows_.clear();
    QAbstractItemModel* source = sourceModel();
    const int count = source ? source->rowCount() : 0;
    // Each source row starts as not shown, and only the rows placed below overwrite this.
    sourceToProxy_.assign(count, -1);
    groupOf_.clear();
    // With group view off, proxy rows match source rows one to one, with no headers, and groupOf_
    // stays empty.
    if (!groupView_) {
        for (int r = 0; r < count; ++r) {
            sourceToProxy_[r] = int(rows_.size());
            rows_.push_back(Row{-1, r});
        }
        return;
    }
    // Entries by group id, in source order.
    QHash<int, std::vector<int>> members;
    groupOf_.resize(size_t(count));
    for (int r = 0; r < count; ++r) {
        // ListItemGetGroupId reads GroupIdRole from column 0. An entry without that role gets
        // kGroupIdNone and is shown only if a group has that id.
        groupOf_[size_t(r)] = ListItemGetGroupId(source->index(r, 0));
        members[groupOf_[size_t(r)]].push_back(r);
    }
    // Groups follow the order of groups_, and entries keep source order within their group.
    // Example: groups [A=1, B=2] and source ids [2, 1, 2] give the rows header A, source row 1,
    // header B, source rows 0 and 2. That makes sourceToProxy_ [3, 1, 4] and headerRows_ [0, 2].
    for (int g = 0; g < int(groups_.size()); ++g) {
        const auto it = members.constFind(groups_[g].id);
        if (it == members.constEnd() || it->empty())
            continue; // a group without entries shows no header
        headerRows_.push_back(int(rows_.size()));
        // Row stores the index into groups_, not the id, so any change to groups_ has to be
        // followed by rebuild before data() reads it.
        rows_.push_back(Row{g, -1});
        for (int r : *it) {
            sourceToProxy_[r] = int(rows_.size());
            rows_.push_back(Row{-1, r});
        }
    }
}

void TListGroupProxy::scheduleRebuild()
{
    // dirty_ is set even when a timer is already pending, so a flush in the meantime still applies
    // this change.
    dirty_ = true;
    if (rebuildPending_)
        return;
    // Only one timer is pending at a time, and any change during the wait is folded into it.
    rebuildPending_ = true;
    // Many entries change their group in one go: regroup once afterwards.
    // A run changes entries one by one, for thousands of files: regroup
    // then at most once per pause, which grows with the list (a regroup
    // lays out every row of the view again).
    const qint64 pause = BatchIntervalMs(kRegroupMs, int(rows_.size()));
    // The first deferred regroup waits 0 ms, that is, until the next event-loop pass. After that,
    // it waits the rest of the pause: with a pause of 200 ms and the last regroup 50 ms ago, it
    // waits 150 ms.
    const qint64 wait = sinceRegroup_.isValid() ? qMax<qint64>(0, pause - sinceRegroup_.elapsed()) : 0;
    QTimer::singleShot(int(wait), this, [this] {
        rebuildPending_ = false;
        // flush does nothing if a reset or an explicit flush has already cleared dirty_, but the
        // pause is measured from here either way.
        flush();
        sinceRegroup_.start();
    });
}

bool TListGroupProxy::groupsChanged(int first, int last) const
{
    const QAbstractItemModel* source = sourceModel();
    // A missing source, or rows past the recorded ids (groupOf_ is empty after a rebuild with
    // group view off), count as changed.
    if (!source || last >= int(groupOf_.size()))
        return true;
    for (int r = first; r <= last; ++r)
        if (ListItemGetGroupId(source->index(r, 0)) != groupOf_[size_t(r)])
            return true;
    return false;
}

void TListGroupProxy::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                        const QList<int>& roles)
{
    // An empty role list means any role may have changed, and a regroup is scheduled only when an
    // id differs from groupOf_.
    if (groupView_ && (roles.isEmpty() || roles.contains(GroupIdRole))
        && groupsChanged(topLeft.row(), bottomRight.row()))
        scheduleRebuild();
    if (rows_.empty())
        return;
    const int first = topLeft.row(), last = bottomRight.row();
    // A single row is forwarded only if it is shown. It is mapped through the current table,
    // before any scheduled regroup.
    if (first == last) {
        if (first < int(sourceToProxy_.size()) && sourceToProxy_[first] >= 0)
            emit dataChanged(index(sourceToProxy_[first], topLeft.column()),
                             index(sourceToProxy_[first], bottomRight.column()), roles);
        return;
    }
    // The shown rows of a source range need not be contiguous in the proxy, so a change of several
    // rows is reported over the whole proxy, header rows included.
    emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, columnCount() - 1), roles);
}

QModelIndex TListGroupProxy::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= int(rows_.size()))
        return {};
    const Row& row = rows_[proxyIndex.row()];
    if (row.sourceRow < 0)
        return {};
    return sourceModel()->index(row.sourceRow, proxyIndex.column());
}

QModelIndex TListGroupProxy::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.row() >= int(sourceToProxy_.size()))
        return {};
    const int row = sourceToProxy_[sourceIndex.row()];
    // An entry that is not shown maps to an invalid index.
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
}

QModelIndex TListGroupProxy::index(int row, int column, const QModelIndex& parent) const
{
    // The model is flat, so a valid parent gives no index, and columns are bounded by the source's
    // column count.
    if (parent.isValid() || row < 0 || row >= int(rows_.size()) || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TListGroupProxy::parent(const QModelIndex&) const
{
    return {};
}

int TListGroupProxy::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TListGroupProxy::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->columnCount();
}

QVariant TListGroupProxy::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Row& row = rows_[index.row()];
    // An entry row answers GroupHeaderRole with false and every other role from its source index.
    if (row.sourceRow >= 0)
        return role == GroupHeaderRole ? QVariant(false) : QAbstractProxyModel::data(index, role);
    const Group& group = groups_[row.group];
    switch (role) {
    case Qt::DisplayRole:
        // The header text is only in column 0, and spanHeaders spans that cell across the details
        // view.
        return index.column() == 0 ? QVariant(group.header) : QVariant();
    case Qt::FontRole: {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case GroupHeaderRole:
        return true;
    case GroupIdRole:
        return group.id;
    default:
        return {};
    }
}

Qt::ItemFlags TListGroupProxy::flags(const QModelIndex& index) const
{
    // Header rows are enabled only; without ItemIsSelectable they cannot be selected.
    if (index.isValid() && isHeaderRow(index.row()))
        return Qt::ItemIsEnabled;
    return QAbstractProxyModel::flags(index);
}

QVariant TListGroupProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    if (orientation == Qt::Horizontal)
        return sourceModel()->headerData(section, orientation, role);
    // Vertical header numbers count proxy rows from 1, header rows included.
    return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
}

// ---------------------------------------------------------------- view

TGroupListView::TGroupListView(QWidget* parent)
    : QWidget(parent)
    , proxy_(new TListGroupProxy(this))
    , stack_(new QStackedLayout(this))
    , details_(new QTreeView(this))
    , icons_(new QListView(this))
{
    stack_->setContentsMargins(0, 0, 0, 0);
    details_->setRootIsDecorated(false);
    details_->setItemsExpandable(false);
    details_->setUniformRowHeights(true);
    details_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FitListRowsToFont(details_);
    FitListRowsToFont(icons_);
    icons_->setResizeMode(QListView::Adjust);
    // Both views show the same proxy, so each group header appears in both.
    details_->setModel(proxy_);
    icons_->setModel(proxy_);
    // One selection for every view.
    icons_->setSelectionModel(details_->selectionModel());
    stack_->addWidget(details_);
    stack_->addWidget(icons_);
    // A reset clears every span, so spans are set again after each reset of the proxy.
    connect(proxy_, &QAbstractItemModel::modelReset, this, &TGroupListView::spanHeaders);
    setView(3);
}

void TGroupListView::setModel(QAbstractItemModel* source)
{
    proxy_->setSourceModel(source);
}

QAbstractItemView* TGroupListView::currentView() const
{
    return view_ == 3 ? static_cast<QAbstractItemView*>(details_) : static_cast<QAbstractItemView*>(icons_);
}

void TGroupListView::setView(int mode)
{
    // Modes outside 0 to 4 are ignored.
    if (mode < 0 || mode > 4)
        return;
    view_ = mode;
    // Tiles (4) do not change viewStyle_.
    if (mode <= 3)
        viewStyle_ = mode;
    switch (mode) {
    case 0: // large icons in rows
        icons_->setViewMode(QListView::IconMode);
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(32, 32));
        icons_->setGridSize(QSize(96, 64));
        break;
    case 1: // small icons in rows
        icons_->setViewMode(QListView::ListMode);
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(16, 16));
        icons_->setGridSize(QSize(180, 20));
        break;
    case 2: // small icons in columns
        icons_->setViewMode(QListView::ListMode);
        icons_->setFlow(QListView::TopToBottom);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(16, 16));
        icons_->setGridSize(QSize(180, 20));
        break;
    case 4: // large icons with the text beside them
        icons_->setViewMode(QListView::ListMode);
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(32, 32));
        icons_->setGridSize(QSize(240, 44));
        break;
    default:
        break;
    }
    // Only details (3) uses the tree view, and every other mode uses the list view as configured
    // above.
    stack_->setCurrentWidget(mode == 3 ? static_cast<QWidget*>(details_) : static_cast<QWidget*>(icons_));
}

// headerRows() gives the proxy rows from the latest rebuild, which the reset signal follows.
void TGroupListView::spanHeaders()
{
    // A reset forgets every span: only the header rows span the columns.
    for (int r : proxy_->headerRows())
        details_->setFirstColumnSpanned(r, QModelIndex(), true);
}

// ---------------------------------------------------------------- procedures

bool ListViewHasGroup(TGroupListView* list, int groupId)
{
    return list && list->proxy()->hasGroup(groupId);
}

void ListViewRemoveAllGroups(TGroupListView* list)
{
    if (list)
        list->proxy()->removeAllGroups();
}

void ListViewInsertGroup(TGroupListView* list, const QString& header, int groupId)
{
    if (list)
        list->proxy()->insertGroup(header, groupId);
}

void ListViewEnableGroupView(TGroupListView* list, bool on)
{
    if (list)
        list->proxy()->setGroupView(on);
}

void ListViewSetView(TGroupListView* list, int mode)
{
    if (list)
        list->setView(mode);
}

void ListViewSortGroups(TGroupListView* list, const std::function<int(int, int)>& compare)
{
    // An empty comparison function is ignored.
    if (list && compare)
        list->proxy()->sortGroups(compare);
}

int ListItemGetGroupId(const QModelIndex& entry)
{
    const QVariant id = entry.siblingAtColumn(0).data(GroupIdRole);
    // An entry without the role gets kGroupIdNone.
    return id.isValid() ? id.toInt() : kGroupIdNone;
}

void ListItemSetGroupId(const QModelIndex& entry, int groupId)
{
    if (!entry.isValid())
        return;
    const QModelIndex first = entry.siblingAtColumn(0);
    // This writes through the entry's own model. When that model reports the change with
    // dataChanged, a TListGroupProxy on it schedules a regroup.
    const_cast<QAbstractItemModel*>(first.model())->setData(first, groupId, GroupIdRole);
}
