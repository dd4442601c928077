#pragma once
// The project selector: a drop-down list without typing, sorted without
// regard to case, showing at most 30 rows. With more names the drop-down is
// handed to the main window, which asks with the project chooser instead.

#include <QComboBox>
#include <functional>

class TProjectCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TProjectCombo(QWidget* parent = nullptr);
    // Replaces the entries (sorted without case).
    void setProjects(const QStringList& names);
    // The index of the name (exact), -1 when it is not there.
    int indexOfProject(const QString& name) const;
    // Called instead of the drop-down list when there are more than maxVisibleItems() names.
    std::function<void()> onLongDropDown;

    void showPopup() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
