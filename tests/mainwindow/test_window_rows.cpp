// The file list's rows show the marks on capitals whole: "Ölwechsel" is
// not shown as "Olwechsel", at 100 % and at 200 %, also with the shaded
// sort column. Measured on the pixels: the row of "Ö..." holds the ink of
// the two dots more than the row of "O...".
#include "TempDir.h"

#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTreeView>
#include <QtTest/QTest>

namespace {

class WindowRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        const QString root = prog.path() + QStringLiteral("/site/");
        QDir().mkpath(root);
        for (const char* name : {"Olwechsel.html", "Ölwechsel.html", "Ärger.html"}) {
            QFile f(root + QString::fromUtf8(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ASSERT_TRUE(store.write(QStringLiteral("Alpha"), ("root=" + root + "\r\ncbPruefen=True\r\n").toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Alpha"), QStringLiteral("false"));
        window = std::make_unique<TForm1>();
        ASSERT_TRUE(window->FormCreate());
        window->resize(900, 600);
        window->show();
        window->ApplicationEvents1Idle(); // opens the project
        ASSERT_EQ(window->fileList().Count(), 3);
    }
    void TearDown() override
    {
        window.reset();
        SetProgramFolder(QString());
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

    TestDir prog;
    TestDir cfg;
    ScriptedAnswers boxes{{}, mres::OK};
    std::unique_ptr<TForm1> window;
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
