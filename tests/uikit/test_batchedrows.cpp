// The batching list model between a fast-growing list and its view.
#include "uikit/BatchedRowsModel.h"

#include "Waits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>

namespace {

void append(QStringListModel& source, const QString& text)
{
    const int row = source.rowCount();
    source.insertRows(row, 1);
    source.setData(source.index(row), text);
}

// Handles events until the model shows `rows` rows (or the wait's ceiling
// passed).
bool waitForRows(const BatchedRowsModel& model, int rows)
{
    WaitUntil([&] { return model.rowCount() >= rows; });
    return model.rowCount() == rows;
}

} // namespace

TEST(BatchedRowsModel, AppendedRowsReachTheViewInOneBatchOnALaterPass)
{
    QStringListModel source({QStringLiteral("erste")});
    BatchedRowsModel shown(&source, nullptr, 50);
    EXPECT_EQ(shown.rowCount(), 1);
    EXPECT_EQ(shown.data(shown.index(0, 0)).toString(), QStringLiteral("erste"));
    QSignalSpy inserted(&shown, &QAbstractItemModel::rowsInserted);
    QSignalSpy batches(&shown, &BatchedRowsModel::rowsShown);

    for (int i = 0; i < 500; ++i)
        append(source, QStringLiteral("Zeile %1").arg(i));
    // Nothing reaches the view inside the writing code.
    EXPECT_EQ(shown.rowCount(), 1);
    EXPECT_FALSE(shown.index(1, 0).isValid());
    EXPECT_FALSE(shown.data(source.index(1)).isValid()); // not a row of this model yet

    ASSERT_TRUE(waitForRows(shown, 501));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 500);
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0][0].toInt(), 500);
    EXPECT_EQ(shown.data(shown.index(500, 0)).toString(), QStringLiteral("Zeile 499"));

    // Changes of shown rows pass at once; flush passes the pending rows.
    source.setData(source.index(0), QStringLiteral("geändert"));
    EXPECT_EQ(shown.data(shown.index(0, 0)).toString(), QStringLiteral("geändert"));
    append(source, QStringLiteral("noch eine"));
    shown.flush();
    EXPECT_EQ(shown.rowCount(), 502);
    EXPECT_EQ(batches.size(), 2);
}

TEST(BatchedRowsModel, ResetsRemovalsAndInsertionsAboveTheShownRowsPassAtOnce)
{
    QStringListModel source({QStringLiteral("a"), QStringLiteral("b")});
    BatchedRowsModel shown(&source, nullptr, 50);
    QTreeView view;
    view.setModel(&shown);
    append(source, QStringLiteral("c"));

    // An insertion above the shown rows shows everything, pending rows too.
    source.insertRows(0, 1);
    EXPECT_EQ(shown.rowCount(), 4);
    source.removeRows(0, 2);
    EXPECT_EQ(shown.rowCount(), 2);
    EXPECT_EQ(shown.data(shown.index(1, 0)).toString(), QStringLiteral("c"));
    append(source, QStringLiteral("d"));
    source.setStringList({QStringLiteral("neu")});
    EXPECT_EQ(shown.rowCount(), 1);
    EXPECT_EQ(view.model()->rowCount(), 1);
    // The rows pending before the reset do not come back later.
    QApplication::processEvents();
    EXPECT_TRUE(waitForRows(shown, 1));
}

// The pause between batches grows with the list (1 ms per 100 rows), so that
// laying out a long list takes the same share of the time as a short one.
TEST(BatchedRowsModel, PauseGrowsWithTheList)
{
    const struct {
        int base, rows, pause;
    } cases[] = {{100, 0, 100}, {100, 9'999, 100}, {100, 20'000, 200}, {100, 120'000, 1'200}, {50, 6'000, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(BatchIntervalMs(c.base, c.rows), c.pause) << c.rows;

    QStringListModel source(QStringList(30'000, QStringLiteral("alt")));
    BatchedRowsModel shown(&source, nullptr, 10);
    append(source, QStringLiteral("erste"));
    QElapsedTimer clock;
    clock.start();
    shown.flush(); // the pause counts from here: 300 ms for 30,001 rows
    append(source, QStringLiteral("zweite"));
    while (clock.elapsed() < 150)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(shown.rowCount(), 30'001);
    EXPECT_TRUE(waitForRows(shown, 30'002));
}

// A table passes its columns, header and changed cells of any column.
TEST(BatchedRowsModel, TableColumnsAndHeaderAreTheSources)
{
    QStandardItemModel source(1, 2);
    source.setHorizontalHeaderLabels({QStringLiteral("Aufgabe"), QStringLiteral("Aktion")});
    source.setItem(0, 1, new QStandardItem(QStringLiteral("alt")));
    BatchedRowsModel shown(&source, nullptr, 50);
    EXPECT_EQ(shown.columnCount(), 2);
    EXPECT_EQ(shown.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Aktion"));
    QSignalSpy changed(&shown, &QAbstractItemModel::dataChanged);
    source.item(0, 1)->setText(QStringLiteral("neu"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), shown.index(0, 1));
    EXPECT_EQ(shown.data(shown.index(0, 1)).toString(), QStringLiteral("neu"));
}
