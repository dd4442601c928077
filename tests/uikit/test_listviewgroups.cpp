#include "uikit/ListViewGroups.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// A file list of `count` entries "e0".."eN" with two columns; entry i is in group i
// unless `ids` says otherwise.
std::unique_ptr<QStandardItemModel> makeEntries(int count)
{
    auto model = std::make_unique<QStandardItemModel>(0, 2);
    model->setHorizontalHeaderLabels({QStringLiteral("Datei"), QStringLiteral("Status")});
    for (int i = 0; i < count; ++i) {
        auto* name = new QStandardItem(QStringLiteral("e%1").arg(i));
        name->setData(i, GroupIdRole);
        model->appendRow({name, new QStandardItem(QStringLiteral("s%1").arg(i))});
    }
    return model;
}

// The rows as the view gets them: headers as "[text]", entries by name.
QStringList shown(TGroupListView& list)
{
    list.proxy()->flush();
    QStringList rows;
    TListGroupProxy* proxy = list.proxy();
    for (int r = 0; r < proxy->rowCount(); ++r) {
        const QString text = proxy->index(r, 0).data().toString();
        rows << (proxy->isHeaderRow(r) ? QLatin1Char('[') + text + QLatin1Char(']') : text);
    }
    return rows;
}

} // namespace

TEST(ListViewGroups, EntryOfAMissingGroupIsHiddenOnlyInGroupView)
{
    auto model = makeEntries(8);
    TGroupListView list;
    list.setModel(model.get());
    for (int id = 0; id <= 6; ++id)
        ListViewInsertGroup(&list, QStringLiteral("Gruppe %1").arg(id), id);
    EXPECT_EQ(shown(list).size(), 8); // group view is off: the plain list

    ListViewEnableGroupView(&list, true);
    EXPECT_FALSE(list.proxy()->isShown(7));
    EXPECT_TRUE(list.proxy()->isShown(6));
    const QStringList rows = shown(list);
    EXPECT_EQ(rows.size(), 14);
    EXPECT_EQ(rows.mid(0, 4), (QStringList{"[Gruppe 0]", "e0", "[Gruppe 1]", "e1"}));
    EXPECT_FALSE(rows.contains(QStringLiteral("e7")));

    // Mapping both ways skips the header rows.
    TListGroupProxy* proxy = list.proxy();
    EXPECT_EQ(proxy->mapToSource(proxy->index(1, 1)), model->index(0, 1));
    EXPECT_FALSE(proxy->mapToSource(proxy->index(0, 0)).isValid());
    EXPECT_EQ(proxy->mapFromSource(model->index(3, 0)).row(), 7);
    EXPECT_FALSE(proxy->mapFromSource(model->index(7, 0)).isValid());
    EXPECT_FALSE(proxy->index(0, 0).flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(proxy->index(1, 0).flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(proxy->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Status"));
    // In the details view a header spans the row.
    EXPECT_TRUE(list.detailsView()->isFirstColumnSpanned(0, {}));
    EXPECT_FALSE(list.detailsView()->isFirstColumnSpanned(1, {}));

    ListViewEnableGroupView(&list, false);
    EXPECT_TRUE(list.proxy()->isShown(7));
    EXPECT_EQ(shown(list).size(), 8);
}

TEST(ListViewGroups, RemoveAllGroupsAndGroupIds)
{
    auto model = makeEntries(3);
    TGroupListView list;
    list.setModel(model.get());
    ListViewInsertGroup(&list, QStringLiteral("Neu"), 0);
    ListViewInsertGroup(&list, QStringLiteral("Geändert"), 1);
    EXPECT_TRUE(ListViewHasGroup(&list, 0));
    EXPECT_TRUE(ListViewHasGroup(&list, 1));
    EXPECT_FALSE(ListViewHasGroup(&list, 2));
    ListViewInsertGroup(&list, QStringLiteral("Doppelt"), 1);
    EXPECT_EQ(list.proxy()->groupIds(), (QList<int>{0, 1}));

    ListViewRemoveAllGroups(&list);
    EXPECT_FALSE(ListViewHasGroup(&list, 0));
    // Entries keep their group ids.
    EXPECT_EQ(ListItemGetGroupId(model->index(2, 1)), 2);
    ListViewEnableGroupView(&list, true);
    EXPECT_TRUE(shown(list).isEmpty());

    // The stack view: only entries put into group 0 are shown; a group
    // without entries shows no header.
    ListViewInsertGroup(&list, QStringLiteral("Stapel"), 0);
    ListViewInsertGroup(&list, QStringLiteral("Leer"), 5);
    for (int r = 0; r < 3; ++r)
        ListItemSetGroupId(model->index(r, 1), r == 1 ? 0 : -1);
    EXPECT_EQ(ListItemGetGroupId(model->index(1, 0)), 0);
    QCoreApplication::processEvents(); // group changes apply once the loop runs
    EXPECT_EQ(list.proxy()->rowCount(), 2);
    EXPECT_EQ(shown(list), (QStringList{"[Stapel]", "e1"}));

    // An entry that never got a group id is in no group.
    model->appendRow(new QStandardItem(QStringLiteral("neu")));
    EXPECT_EQ(ListItemGetGroupId(model->index(3, 0)), kGroupIdNone);
    EXPECT_EQ(shown(list), (QStringList{"[Stapel]", "e1"}));
    model->removeRow(1);
    EXPECT_TRUE(shown(list).isEmpty());
}

TEST(ListViewGroups, GroupOrderByTheCallersComparison)
{
    auto model = makeEntries(4);
    TGroupListView list;
    list.setModel(model.get());
    for (int id : {2, 0, 3, 1})
        ListViewInsertGroup(&list, QStringLiteral("G%1").arg(id), id);
    ListViewEnableGroupView(&list, true);
    EXPECT_EQ(shown(list), (QStringList{"[G2]", "e2", "[G0]", "e0", "[G3]", "e3", "[G1]", "e1"}));

    ListViewSortGroups(&list, [](int a, int b) { return b - a; }); // state groups: descending
    EXPECT_EQ(list.proxy()->groupIds(), (QList<int>{3, 2, 1, 0}));
    ListViewSortGroups(&list, [](int a, int b) { return a - b; }); // folder groups: ascending
    EXPECT_EQ(shown(list), (QStringList{"[G0]", "e0", "[G1]", "e1", "[G2]", "e2", "[G3]", "e3"}));

    // Entries keep the source order inside their group.
    ListItemSetGroupId(model->index(3, 0), 1);
    EXPECT_EQ(shown(list), (QStringList{"[G0]", "e0", "[G1]", "e1", "e3", "[G2]", "e2"}));
}

TEST(ListViewGroups, FiveViews)
{
    TGroupListView list;
    EXPECT_EQ(list.view(), 3);
    struct Step {
        int mode;
        int view;
        int style;
        bool details;
        QListView::ViewMode listMode;
        QListView::Flow flow;
    };
    const Step steps[] = {
        {0, 0, 0, false, QListView::IconMode, QListView::LeftToRight},
        {4, 4, 0, false, QListView::ListMode, QListView::LeftToRight},
        {1, 1, 1, false, QListView::ListMode, QListView::LeftToRight},
        {2, 2, 2, false, QListView::ListMode, QListView::TopToBottom},
        {4, 4, 2, false, QListView::ListMode, QListView::LeftToRight},
        {3, 3, 3, true, QListView::ListMode, QListView::LeftToRight},
        {9, 3, 3, true, QListView::ListMode, QListView::LeftToRight},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        ListViewSetView(&list, s.mode);
        EXPECT_EQ(list.view(), s.view);
        EXPECT_EQ(list.viewStyle(), s.style);
        EXPECT_EQ(list.currentView() == list.detailsView(), s.details);
        if (!s.details) {
            EXPECT_EQ(list.iconView()->viewMode(), s.listMode);
            EXPECT_EQ(list.iconView()->flow(), s.flow);
        }
    }
    EXPECT_EQ(list.iconView()->iconSize(), QSize(32, 32)); // tiles before details
}

// A changed entry that keeps its group leaves the grouping as it is (a
// regroup resets the view); one that moves to another group is regrouped.
TEST(ListViewGroups, OnlyAChangedGroupIdRegroups)
{
    auto model = makeEntries(4);
    TGroupListView list;
    list.setModel(model.get());
    for (int id = 0; id < 4; ++id)
        ListViewInsertGroup(&list, QStringLiteral("G%1").arg(id), id);
    ListViewEnableGroupView(&list, true);
    QSignalSpy resets(list.proxy(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(list.proxy(), &QAbstractItemModel::dataChanged);

    model->item(1, 1)->setText(QStringLiteral("neu"));
    emit model->dataChanged(model->index(2, 0), model->index(2, 1)); // every role, as the file list sends it
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(shown(list), (QStringList{"[G0]", "e0", "[G1]", "e1", "[G2]", "e2", "[G3]", "e3"}));

    model->item(2, 0)->setData(0, GroupIdRole);
    emit model->dataChanged(model->index(2, 0), model->index(2, 1));
    EXPECT_EQ(shown(list), (QStringList{"[G0]", "e0", "e2", "[G1]", "e1", "[G3]", "e3"}));
    EXPECT_EQ(resets.size(), 1);
}
