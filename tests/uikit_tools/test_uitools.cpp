/*
 * Checks the widget helpers: saved enabling, where re-enabling brings back only the controls that
 * were enabled before; plain enabling over a list; the marked column of a list view; and a
 * synthetic key press with the modifier queries.
 */
#include "uikit/UiTools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

TEST(UiTools, SavedEnablingRestoresExactlyWhatWasEnabled)
{
    QWidget panel;
    auto* box = new QGroupBox(&panel);
    auto* a = new QCheckBox(box);
    auto* b = new QLineEdit(box);
    auto* c = new QCheckBox(&panel);
    b->setEnabled(false);

    // Disabling the panel reaches every nested control, including those inside the group box.
    SetControlsEnabledSaved({&panel}, false);
    for (QWidget* w : {static_cast<QWidget*>(&panel), static_cast<QWidget*>(box), static_cast<QWidget*>(a),
                       static_cast<QWidget*>(b), static_cast<QWidget*>(c)})
        EXPECT_FALSE(w->isEnabled());

    SetControlsEnabledSaved({&panel}, true);
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled()); // was disabled before: stays so
    EXPECT_TRUE(c->isEnabled());

    // The plain form ignores saved state and only acts on the given widget's subtree, so the line
    // edit comes on while the checkbox outside the box is untouched.
    SetControlsEnabled({box}, true);
    EXPECT_TRUE(b->isEnabled());
    // A null entry in the list is passed over and the other widgets still change.
    SetControlsEnabled({box, nullptr}, false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(c->isEnabled());
}

TEST(UiTools, ShadedColumnAndKeys)
{
    QTreeView view;
    // -1 means no column is marked yet.
    EXPECT_EQ(HighlightedListColumn(&view), -1);
    HighlightListColumn(&view, 2);
    EXPECT_EQ(HighlightedListColumn(&view), 2);
    HighlightListColumn(&view, 0);
    EXPECT_EQ(HighlightedListColumn(&view), 0);

    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    PressKey(Qt::Key_A); // a key event with no text: nothing typed, nothing breaks
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_FALSE(IsShiftDown());
    EXPECT_FALSE(IsCtrlDown());
}
