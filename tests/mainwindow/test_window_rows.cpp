// The file list's rows show the marks on capitals whole: "Ölwechsel" is
// not shown as "Olwechsel", at 100 % and at 200 %, also with the shaded
// sort column. Measured on the pixels: the row of "Ö..." holds the ink of
// the two dots more than the row of "O...".
#include "FileListWindowKit.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTreeView>
#include <QtTest/QTest>

namespace {

class WindowRows : public WindowFileList {
protected:
    std::vector<SiteFile> siteFiles() const override
    {
        return {{"Olwechsel.html", 1}, {"Ölwechsel.html", 1}, {"Ärger.html", 1}};
    }

    // The dark pixels of the row that shows `caption`, drawn at `scale`.
    int inkOfRow(const QString& caption, qreal scale) const
    {
        QTreeView* list = window->Dateien;
        const QAbstractItemModel* model = list->model();
        QModelIndex index;
        for (int r = 0; r < model->rowCount() && !index.isValid(); ++r)
            if (model->index(r, 0).data().toString() == caption)
                index = model->index(r, 0);
        EXPECT_TRUE(index.isValid()) << caption.toStdString();
        const QRect row = list->visualRect(index);
        QImage image(list->viewport()->size() * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        list->viewport()->render(&image);
        return inkIn(image, QRect(row.topLeft() * scale, row.size() * scale));
    }
    // The dark pixels of `text` drawn freely in the list's font at `scale`.
    int inkOfText(const QString& text, qreal scale) const
    {
        QImage image(QSize(400, 80) * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(window->Dateien->font());
        painter.setPen(Qt::black);
        painter.drawText(QPoint(10, 40), text);
        painter.end();
        return inkIn(image, image.rect());
    }
    static int inkIn(const QImage& image, const QRect& pixels)
    {
        int ink = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                ink += qGray(image.pixel(x, y)) < 160;
        return ink;
    }
};

} // namespace

TEST_F(WindowRows, MarksOnCapitalsStayInsideTheirRows)
{
    const QString plain = QStringLiteral("..\\Olwechsel.html");
    const QString umlaut = QStringLiteral("..\\Ölwechsel.html");
    for (const bool shaded : {false, true}) {
        if (shaded) // a click on the name column's header shades it
            window->Dateien->header()->sectionClicked(0);
        for (const qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (shaded ? ", shaded column" : ""));
            // The two dots as the font draws them, all of them in the row.
            const int dots = inkOfText(umlaut, scale) - inkOfText(plain, scale);
            EXPECT_GE(dots, int(2 * scale * scale));
            EXPECT_GE(inkOfRow(umlaut, scale) - inkOfRow(plain, scale), dots - 1);
        }
    }
}
