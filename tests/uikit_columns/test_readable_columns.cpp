// The name column keeper: the name column takes what the other columns
// leave, and a tree view destroyed with the keeper installed (alone, as a
// window's child, with its model or with a model that outlives it) is not
// reached by the keeper once its destruction has begun. The type check this
// test is compiled with ends the program at such a call.
#include "uikit/ReadableColumns.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace {

QStandardItemModel* filledModel(QObject* owner)
{
    auto* model = new QStandardItemModel(0, 3, owner);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Größe"), QStringLiteral("Datum")});
    for (int r = 0; r < 20; ++r)
        model->appendRow({new QStandardItem(QStringLiteral("datei%1.html").arg(r)), new QStandardItem(QStringLiteral("1.024")),
                          new QStandardItem(QStringLiteral("01.02.2026-10:11:12"))});
    return model;
}

} // namespace

TEST(ReadableColumns, NameColumnTakesWhatTheOthersLeave)
{
    QTreeView view;
    view.setModel(filledModel(&view));
    KeepNameColumnReadable(view);
    view.resize(900, 300);
    view.show();
    QApplication::processEvents();
    QHeaderView* header = view.header();
    const int others = header->sectionSize(1) + header->sectionSize(2);
    EXPECT_EQ(header->sectionSize(0), view.viewport()->width() - others);
    // Narrow: the name keeps a readable width and the others scroll.
    view.resize(120, 300);
    QApplication::processEvents();
    EXPECT_GE(header->sectionSize(0), view.fontMetrics().averageCharWidth() * 24);
}

TEST(ReadableColumns, ViewsDestroyedWithTheKeeperInstalled)
{
    enum class Owner { Alone, InWindow };
    struct Case {
        const char* name;
        Owner owner;
        bool shown;
        bool modelOutlives;
    } cases[] = {{"alone, shown", Owner::Alone, true, false},
                 {"alone, never shown", Owner::Alone, false, false},
                 {"model outlives the view", Owner::Alone, true, true},
                 {"child of a window closed with it", Owner::InWindow, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject modelOwner;
        auto window = std::make_unique<QWidget>();
        auto* view = new QTreeView(c.owner == Owner::InWindow ? window.get() : nullptr);
        if (c.owner == Owner::InWindow)
            (new QVBoxLayout(window.get()))->addWidget(view);
        view->setModel(filledModel(c.modelOutlives ? static_cast<QObject*>(&modelOwner) : view));
        KeepNameColumnReadable(*view);
        if (c.shown) {
            QWidget* top = c.owner == Owner::InWindow ? window.get() : view;
            top->resize(600, 200);
            top->show();
            QApplication::processEvents();
            EXPECT_GT(view->header()->sectionSize(0), view->header()->sectionSize(1));
        }
        if (c.owner == Owner::InWindow)
            window.reset();
        else
            delete view;
        QApplication::processEvents();
    }
}
