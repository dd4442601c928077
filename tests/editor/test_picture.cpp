// The picture viewer: its window size from the picture's, a click and the
// Escape key close it, a file it cannot read closes it with a message.
#include "TempDir.h"

#include "dialogs/FennoxerPicture.h"
#include "dialogs/ModalAnswers.h"
#include "projects/UiServices.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>

// Each row pairs a picture size with the window size expected for it, and the rows fit one rule:
// the window is 8 wider and 32 taller than the picture, with no side under 100. So 640x480 gives
// 648x512, 92x68 gives exactly 100x100, 93x69 gives 101x101, and 10x300 gives 100 wide but 332
// tall.
TEST(PictureViewer, WindowSizeFollowsThePictureWithAFloorOf100)
{
    const struct {
        QSize picture, window;
    } rows[] = {{{40, 20}, {100, 100}}, {{640, 480}, {648, 512}}, {{92, 68}, {100, 100}}, {{93, 69}, {101, 101}},
                {{10, 300}, {100, 332}}};
    for (const auto& row : rows)
        EXPECT_EQ(TGrafik::WindowSizeFor(row.picture), row.window) << row.picture.width() << "x" << row.picture.height();
}

TEST(PictureViewer, ShowsAPictureAndClosesOnClickOrEscape)
{
    TestDir dir;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The small picture is 40x20, so its window stays at the 100x100 floor; the 640x480 one checks
    // the grown size.
    const QString png = dir.file(QStringLiteral("logo.png"));
    ASSERT_TRUE(image.save(png));
    QImage big(640, 480, QImage::Format_RGB32);
    big.fill(Qt::blue);
    const QString jpg = dir.file(QStringLiteral("foto.jpg"));
    ASSERT_TRUE(big.save(jpg));

    // The loop runs twice, once closing with a click and once with Escape. A click gives Accepted
    // and Escape gives Rejected.
    for (bool click : {true, false}) {
        TGrafik viewer;
        ScriptedDialogs dialogs({[&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("logo.png"));
            EXPECT_EQ(d.size(), QSize(100, 100));
            ASSERT_FALSE(viewer.Image1->pixmap().isNull());
            EXPECT_EQ(viewer.Image1->pixmap().size(), QSize(40, 20));
            if (click)
                QTest::mouseClick(viewer.Image1, Qt::LeftButton);
            else
                QTest::keyClick(&viewer, Qt::Key_Escape);
            // The close must take effect inside the handler, while Execute is still running the
            // dialog.
            EXPECT_FALSE(d.isVisible());
        }});
        EXPECT_EQ(viewer.Execute(png), click ? QDialog::Accepted : QDialog::Rejected);
    }
    TGrafik photo;
    ScriptedDialogs dialogs({[&](QDialog& d) { EXPECT_EQ(d.size(), QSize(648, 512)); }});
    photo.Execute(jpg);
    // The one entry shows the photo's viewer was shown exactly once.
    EXPECT_EQ(dialogs.asked(), QStringList{QStringLiteral("foto.jpg")});
}

TEST(PictureViewer, AFileItCannotReadClosesItWithAMessage)
{
    TestDir dir;
    // A file with a .png name whose content cannot be decoded as a picture.
    const QString broken = dir.write(QStringLiteral("kaputt.png"), "\x89PNG\r\n\x1a\nnur Text");
    // One OK is queued for the single message box the failed read should raise.
    ScriptedAnswers boxes({mres::OK});
    ScriptedDialogs dialogs;
    TGrafik viewer;
    EXPECT_EQ(viewer.Execute(broken), QDialog::Rejected);
    // Execute must return before any dialog appears, so the handler list records nothing.
    EXPECT_TRUE(dialogs.asked().isEmpty()); // never shown
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_TRUE(boxes.asked()[0].message.contains(broken));
}
