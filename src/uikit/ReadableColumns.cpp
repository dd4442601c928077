#include "uikit/ReadableColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace {

class NameColumnKeeper : public QObject {
public:
    NameColumnKeeper(QTreeView& list, int nameColumn, int readableChars)
        : QObject(&list), view_(&list), name_(nameColumn), chars_(readableChars)
    {
        QHeaderView* header = list.header();
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setStretchLastSection(false);
        list.viewport()->installEventFilter(this);
        list.installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int section) {
            if (section != name_)
                fit();
        });
        if (QAbstractItemModel* model = list.model())
            connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { fit(); });
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::Resize && t != QEvent::FontChange && t != QEvent::StyleChange && t != QEvent::Show)
            return false;
        QTreeView* list = this->list();
        if (list && (t != QEvent::Resize || watched == list->viewport()))
            fit();
        return false;
    }

private:
    // The tree view, or nullptr once its destruction has begun: the filter
    // still sees the list's last events then (its children going one by
    // one), after the tree view's own parts are gone and only a QWidget is
    // left of it. The type check asks the object what it is now.
    QTreeView* list() const { return qobject_cast<QTreeView*>(view_.data()); }

    // The caption's width with the header's margins and the sort mark.
    int captionWidth(const QTreeView& list, int section) const
    {
        QHeaderView* header = list.header();
        const QString caption = list.model()->headerData(section, Qt::Horizontal).toString();
        const QStyle* style = header->style();
        return header->fontMetrics().horizontalAdvance(caption) + 4 * style->pixelMetric(QStyle::PM_HeaderMargin)
               + style->pixelMetric(QStyle::PM_HeaderMarkSize);
    }

    void fit()
    {
        QTreeView* list = this->list();
        if (fitting_ || !list || !list->model())
            return;
        fitting_ = true;
        QHeaderView* header = list->header();
        int others = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (c == name_ || header->isSectionHidden(c))
                continue;
            if (header->sectionSize(c) < captionWidth(*list, c))
                header->resizeSection(c, captionWidth(*list, c));
            others += header->sectionSize(c);
        }
        const int readable = std::max(captionWidth(*list, name_), list->fontMetrics().averageCharWidth() * chars_);
        const int width = std::max(readable, list->viewport()->width() - others);
        if (header->sectionSize(name_) != width)
            header->resizeSection(name_, width);
        fitting_ = false;
    }

    // Held as a QObject: a QPointer<QTreeView> would cast the dying view
    // down to a tree view that it no longer is.
    QPointer<QObject> view_;
    int name_;
    int chars_;
    bool fitting_ = false;
};

} // namespace

void KeepNameColumnReadable(QTreeView& list, int nameColumn, int readableChars)
{
    new NameColumnKeeper(list, nameColumn, readableChars);
}
