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
        : QObject(&list), list_(&list), name_(nameColumn), chars_(readableChars)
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
        if ((watched == list_->viewport() && t == QEvent::Resize) || t == QEvent::FontChange || t == QEvent::StyleChange
            || t == QEvent::Show)
            fit();
        return false;
    }

private:
    // The caption's width with the header's margins and the sort mark.
    int captionWidth(int section) const
    {
        QHeaderView* header = list_->header();
        const QString caption = list_->model()->headerData(section, Qt::Horizontal).toString();
        const QStyle* style = header->style();
        return header->fontMetrics().horizontalAdvance(caption) + 4 * style->pixelMetric(QStyle::PM_HeaderMargin)
               + style->pixelMetric(QStyle::PM_HeaderMarkSize);
    }

    void fit()
    {
        if (fitting_ || !list_->model())
            return;
        fitting_ = true;
        QHeaderView* header = list_->header();
        int others = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (c == name_ || header->isSectionHidden(c))
                continue;
            if (header->sectionSize(c) < captionWidth(c))
                header->resizeSection(c, captionWidth(c));
            others += header->sectionSize(c);
        }
        const int readable = std::max(captionWidth(name_), list_->fontMetrics().averageCharWidth() * chars_);
        const int width = std::max(readable, list_->viewport()->width() - others);
        if (header->sectionSize(name_) != width)
            header->resizeSection(name_, width);
        fitting_ = false;
    }

    QPointer<QTreeView> list_;
    int name_;
    int chars_;
    bool fitting_ = false;
};

} // namespace

void KeepNameColumnReadable(QTreeView& list, int nameColumn, int readableChars)
{
    new NameColumnKeeper(list, nameColumn, readableChars);
}
