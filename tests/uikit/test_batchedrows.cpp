// The batching list model between a fast-growing list and its view.
#include "uikit/BatchedRowsModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTreeView>

namespace {

void append(QStringListModel& source, const QString& text)
{
    const int row = source.rowCount();
    source.insertRows(row, 1);
    source.setData(source.index(row), text);
}

// Handles events until the model shows `rows` rows or a second has passed.
bool waitForRows(const BatchedRowsModel& model, int rows)
{
    QElapsedTimer clock;
    clock.start();
    while (model.rowCount() < rows && clock.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return model.rowCount() == rows;
}

} // namespace

TEST(BatchedRowsModel, AppendedRowsReachTheViewInOneBatchOnALaterPass)
{
    QStringListModel source({QStringLiteral("erste")});
    BatchedRowsModel shown(&source, nullptr, 50);
    EXPECT_EQ(shown.rowCount(), 1);
    EXPECT_EQ(shown.data(shown.index(0)).toString(), QStringLiteral("erste"));
    QSignalSpy inserted(&shown, &QAbstractItemModel::rowsInserted);
    QSignalSpy batches(&shown, &BatchedRowsModel::rowsShown);

    for (int i = 0; i < 500; ++i)
        append(source, QStringLiteral("Zeile %1").arg(i));
    // Nothing reaches the view inside the writing code.
    EXPECT_EQ(shown.rowCount(), 1);
    EXPECT_FALSE(shown.index(1).isValid());
    EXPECT_FALSE(shown.data(source.index(1)).isValid()); // not a row of this model yet

    ASSERT_TRUE(waitForRows(shown, 501));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 500);
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0][0].toInt(), 500);
    EXPECT_EQ(shown.data(shown.index(500)).toString(), QStringLiteral("Zeile 499"));

    // Changes of shown rows pass at once; flush passes the pending rows.
    source.setData(source.index(0), QStringLiteral("geändert"));
    EXPECT_EQ(shown.data(shown.index(0)).toString(), QStringLiteral("geändert"));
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
    EXPECT_EQ(shown.data(shown.index(1)).toString(), QStringLiteral("c"));
    append(source, QStringLiteral("d"));
    source.setStringList({QStringLiteral("neu")});
    EXPECT_EQ(shown.rowCount(), 1);
    EXPECT_EQ(view.model()->rowCount(), 1);
    // The rows pending before the reset do not come back later.
    QApplication::processEvents();
    EXPECT_TRUE(waitForRows(shown, 1));
}
