// Sizes of the main window that follow the screen and the font: the window
// and its minimum size stay inside the screen's free area, the left panel
// and the protocol pane start at their designed sizes as far as the window
// allows and can then be resized, the file list's columns are as wide as
// their texts while the name keeps a readable width, and the protocol's
// column is as wide as its longest line.
#include "mainwindow/MainWindow.h"

#include "projects/FileListModel.h"
#include "transfer/Protocol.h"
#include "uikit/ScreenFit.h"

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QListView>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>

namespace {

// The widest of the texts in the font, with room for the cell's margins.
int textWidth(const QFontMetrics& fm, std::initializer_list<QString> texts, int margin)
{
    int width = 0;
    for (const QString& t : texts)
        width = std::max(width, fm.horizontalAdvance(t));
    return width + margin;
}

} // namespace

int TForm1::protocolPanelHeight() const
{
    // 58 pixels, grown by 3 until the protocol view shows three rows, also
    // with the horizontal scroll bar of a long line.
    const int row = std::max({1, LVProtokoll->fontMetrics().height() + 2,
                              protocol_->LineCount() > 0 ? LVProtokoll->sizeHintForRow(0) : 0});
    const int frame = 2 * LVProtokoll->frameWidth() + LVProtokoll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int height = 58;
    while (height - frame < 3 * row)
        height += 3;
    return height;
}

void TForm1::layoutProtocolPanel()
{
    // The pane may be made as small as one row, so that small screens
    // keep room for the file list.
    const int row = LVProtokoll->fontMetrics().height() + 2;
    pnlLogBuffer->setMinimumHeight(row + 2 * LVProtokoll->frameWidth()
                                   + LVProtokoll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    const QFontMetrics fm(font());
    Panel2->setMinimumWidth(fm.averageCharWidth() * 16);
    if (splittersPlaced_ || !isVisible() || LogSplitter->height() <= 0 || PanelSplitter->width() <= 0)
        return;
    splittersPlaced_ = true;
    // The designed sizes, as far as the window has room: the protocol pane
    // at most a third of the height, the left panel at most a fourth of
    // the width.
    const int logHeight = std::clamp(protocolPanelHeight(), pnlLogBuffer->minimumHeight(),
                                     std::max(pnlLogBuffer->minimumHeight(), LogSplitter->height() / 3));
    LogSplitter->setSizes({LogSplitter->height() - logHeight - LogSplitter->handleWidth(), logHeight});
    const int panel = std::clamp(settings_.Panel2Width, Panel2->minimumWidth(),
                                 std::max(Panel2->minimumWidth(), PanelSplitter->width() / 4));
    PanelSplitter->setSizes({panel, PanelSplitter->width() - panel - PanelSplitter->handleWidth()});
}

void TForm1::fitToScreen()
{
    if (!screen())
        return;
    const QSize room = (AvailableAreaFor(*this).size() - FrameExtentOf(*this)).expandedTo(QSize(1, 1));
    // The stored minimum stays in the settings; the screen may lower it.
    setMinimumSize(std::min(settings_.MinWidth, room.width()), std::min(settings_.MinHeight, room.height()));
    // The rule of every window: inside the free area.
    FitWindowToScreen(*this);
}

void TForm1::fitFileListColumns()
{
    QHeaderView* header = Dateien->header();
    const QFontMetrics fm(Dateien->font());
    const QFontMetrics hm(header->font());
    const int margin = 2 * fm.averageCharWidth() + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
    // The header's caption with room for the sort mark.
    const auto caption = [&](int c) {
        return hm.horizontalAdvance(fileModel_->headerData(c, Qt::Horizontal).toString()) + margin
               + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
    };
    const int status = std::max(caption(1), textWidth(fm, {QStringLiteral("Wird vom Server gelöscht")}, margin));
    const int size = std::max(caption(3), textWidth(fm, {QStringLiteral("99.999.999.999")}, margin));
    const int date = std::max({caption(4), caption(6), textWidth(fm, {QStringLiteral("31.12.2002-18:43:55")}, margin)});
    const int widths[FileListModel::kColumnCount] = {0, status, 0, size, date, 0, date};
    int others = 0;
    for (int c = 1; c < FileListModel::kColumnCount; ++c) {
        header->setSectionHidden(c, widths[c] == 0);
        header->resizeSection(c, widths[c]);
        others += widths[c];
    }
    // The name takes the rest, but never less than a path of about forty
    // characters; the horizontal scroll bar shows the other columns then.
    const int readable = std::max(caption(0), fm.averageCharWidth() * 40);
    header->resizeSection(0, std::max(readable, Dateien->viewport()->width() - others));
}

void TForm1::fitProtocolColumn()
{
    // One row of the protocol's font, as the item delegate sizes a line.
    QStyleOptionViewItem option;
    option.initFrom(LVProtokoll);
    option.font = LVProtokoll->font();
    option.fontMetrics = LVProtokoll->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("X");
    const int row = LVProtokoll->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), LVProtokoll).height();
    const QSize cell(std::max(LVProtokoll->viewport()->width(), longestProtocolLine_), std::max(1, row));
    if (LVProtokoll->gridSize() != cell)
        LVProtokoll->setGridSize(cell);
}

void TForm1::protocolLineAdded(int row)
{
    // Measuring a line costs no layout; the column widens only for a line
    // longer than all before it.
    const int margin = 2 * (LVProtokoll->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 4;
    const QFontMetrics fm = LVProtokoll->fontMetrics();
    const QString line = protocol_->ProtokollLine(row);
    // A line of printable Latin-1 characters, all of them in the protocol's
    // font, is at most as wide as its count of the font's widest character:
    // most lines of a run are shorter than the longest so far by that bound
    // already and need no measuring (which shapes the text).
    const bool inFont = std::all_of(line.cbegin(), line.cend(), [](QChar c) {
        return (c.unicode() >= 0x20 && c.unicode() < 0x7f) || (c.unicode() >= 0xa0 && c.unicode() <= 0xff);
    });
    if (inFont && qint64(line.size()) * fm.maxWidth() + margin <= longestProtocolLine_)
        return;
    const int width = fm.horizontalAdvance(line) + margin;
    if (width > longestProtocolLine_) {
        longestProtocolLine_ = width;
        protocolColumnGrew_ = true;
        fitProtocolColumn();
    }
}

void TForm1::showLastProtocolLine()
{
    // To the last line shown, without moving a long line read to its end
    // back.
    const auto showLine = [this] {
        const int across = LVProtokoll->horizontalScrollBar()->value();
        LVProtokoll->scrollToBottom();
        LVProtokoll->horizontalScrollBar()->setValue(across);
    };
    showLine();
    if (protocolColumnGrew_) {
        protocolColumnGrew_ = false;
        // Once more when the view has laid out the scroll bar that the
        // wider column may bring.
        QMetaObject::invokeMethod(LVProtokoll, showLine, Qt::QueuedConnection);
    }
}
