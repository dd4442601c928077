#pragma once
// Answers Qt's file box (shown through the dialogs' answer source) with a
// file typed into its name field, once the box has listed its folder (and
// selected its preset file).

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>

inline void ChooseFileInBox(QDialog& d, const QString& path)
{
    auto& box = static_cast<QFileDialog&>(d);
    QTest::qWait(150);
    for (QAbstractItemView* view : box.findChildren<QAbstractItemView*>())
        if (view->selectionModel())
            view->selectionModel()->clearSelection();
    auto* name = box.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    EXPECT_EQ(box.selectedFiles().value(0), path);
    d.accept();
}
