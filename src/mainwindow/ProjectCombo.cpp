/*
 * A non-editable project combo whose entries are replaced sorted, with no current item; a popup
 * with more names than visible rows goes to onLongDropDown instead, and the wheel is swallowed.
 */
#include "mainwindow/ProjectCombo.h"

#include "projects/ProjectList.h"

#include <QWheelEvent>

TProjectCombo::TProjectCombo(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("CBaccount"));
    setEditable(false);
    setMaxVisibleItems(30);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void TProjectCombo::setProjects(const QStringList& names)
{
    QStringList sorted = names;
    SortProjectNames(sorted);
    // Blocked so the clear, refill and reset to -1 send no index change signals.
    const QSignalBlocker block(this);
    clear();
    addItems(sorted);
    setCurrentIndex(-1);
}

int TProjectCombo::indexOfProject(const QString& name) const
{
    return findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TProjectCombo::showPopup()
{
    // With the limit of 30, a 31st name hands the popup off; with no handler set, the normal list
    // opens.
    if (count() > maxVisibleItems() && onLongDropDown) {
        onLongDropDown();
        return;
    }
    QComboBox::showPopup();
}

void TProjectCombo::wheelEvent(QWheelEvent* event)
{
    // Turning the wheel must not switch projects.
    event->accept();
}
