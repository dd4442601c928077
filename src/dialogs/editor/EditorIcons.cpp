/*
 * Draws each editor toolbar icon at run time into a transparent, antialiased 16 by 16 pixmap,
 * using the shared pen colours kInk and kAccent. EditorIcon chooses the drawing by kind. The
 * helpers magnifier, arrow and glyph draw the parts that several kinds share: Find and FindNext
 * use the same lens, the two word kinds differ only in the arrow's direction, and the three upload
 * kinds differ only in their letter.
 */
#include "dialogs/editor/EditorIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kInk(0x30, 0x40, 0x60);
const QColor kAccent(0x20, 0x70, 0xc0);

// Draws a filled lens with a handle that runs 4 pixels diagonally down and right from the rim. d =
// 0.72 × radius places the handle's start near the circle: radius 4.5 at centre 6.5 gives a handle
// from about (9.7, 9.7) to (13.7, 13.7), which stays inside the 16-pixel square.
void magnifier(QPainter& p, const QPointF& centre, qreal radius)
{
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(QColor(0xe8, 0xf2, 0xff));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap));
    const qreal d = radius * 0.72;
    p.drawLine(centre + QPointF(d, d), centre + QPointF(d + 4, d + 4));
}

// Draws a horizontal arrow from x 2 to x 14 at height y. Its two barbs go back 4 pixels from the
// tip and 3 pixels up or down, so a right arrow's barbs end at x 10 and a left arrow's at x 6.
void arrow(QPainter& p, qreal y, bool right)
{
    p.setPen(QPen(kAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal x1 = right ? 2 : 14, x2 = right ? 14 : 2, tip = right ? -4 : 4;
    p.drawLine(QPointF(x1, y), QPointF(x2, y));
    p.drawLine(QPointF(x2, y), QPointF(x2 + tip, y - 3));
    p.drawLine(QPointF(x2, y), QPointF(x2 + tip, y + 3));
}

// Centres bold text in the box at the given pixel size. The font set here stays on the painter for
// any later drawing in the same icon.
void glyph(QPainter& p, const QString& text, int pixels, const QRectF& box)
{
    QFont f = p.font();
    f.setPixelSize(pixels);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(box, Qt::AlignCenter, text);
}

} // namespace

QIcon EditorIcon(EditorIconKind kind)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case EditorIconKind::Cut:
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(4, 1), QPointF(10.5, 11));
        p.drawLine(QPointF(12, 1), QPointF(5.5, 11));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAccent, 1.6));
        p.drawEllipse(QPointF(4, 12.5), 2.5, 2.5);
        p.drawEllipse(QPointF(12, 12.5), 2.5, 2.5);
        break;
    case EditorIconKind::Copy:
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.setBrush(QColor(0xe8, 0xf2, 0xff));
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
        break;
    case EditorIconKind::Paste:
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(0xc8, 0xa0, 0x60));
        p.drawRoundedRect(QRectF(1.5, 2.5, 11, 12.5), 1.5, 1.5);
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(4.5, 1, 5, 3));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7.5, 6.5, 7.5, 9));
        break;
    case EditorIconKind::Find:
        magnifier(p, QPointF(6.5, 6.5), 4.5);
        break;
    case EditorIconKind::FindNext:
        magnifier(p, QPointF(5.5, 5.5), 4);
        glyph(p, QStringLiteral("»"), 9, QRectF(8, 7, 8, 9));
        break;
    case EditorIconKind::WordForward:
    case EditorIconKind::WordBackward:
        glyph(p, QStringLiteral("ab"), 8, QRectF(0, 0, 16, 8));
        arrow(p, 12, kind == EditorIconKind::WordForward);
        break;
    case EditorIconKind::ControlChars:
        glyph(p, QStringLiteral("¶"), 14, QRectF(0, 0, 16, 16));
        break;
    case EditorIconKind::WordWrap: {
        p.setPen(QPen(kInk, 1.4));
        p.drawLine(QPointF(1, 3), QPointF(15, 3));
        p.drawLine(QPointF(1, 13), QPointF(7, 13));
        QPainterPath hook;
        hook.moveTo(1, 8);
        hook.lineTo(12, 8);
        // The arc starts at the top of its 5-pixel box and sweeps 180 degrees clockwise. This
        // turns the line at y 8 back to y 13, where the arrowhead drawn below points left.
        hook.arcTo(QRectF(9, 8, 5, 5), 90, -180);
        hook.lineTo(10, 13);
        p.setPen(QPen(kAccent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hook);
        p.drawLine(QPointF(10, 13), QPointF(12.5, 10.5));
        p.drawLine(QPointF(10, 13), QPointF(12.5, 15.5));
        break;
    }
    case EditorIconKind::Fold:
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QPen(kInk, 1.6));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    case EditorIconKind::UploadAuto:
    case EditorIconKind::UploadBinary:
    case EditorIconKind::UploadAscii: {
        // An arrow up to the server, with the transfer mode's letter.
        QPainterPath up;
        // The outline runs from the tip at (5, 1) down the head's right side, along a shaft 4
        // pixels wide to y 10, and back up the left side. This leaves the lower right corner free
        // for the letter.
        up.moveTo(5, 1);
        up.lineTo(10, 6);
        up.lineTo(7, 6);
        up.lineTo(7, 10);
        up.lineTo(3, 10);
        up.lineTo(3, 6);
        up.lineTo(0, 6);
        up.closeSubpath();
        p.setPen(QPen(QColor(0x20, 0x80, 0x30), 1));
        p.setBrush(QColor(0x40, 0xb0, 0x50));
        p.drawPath(up);
        const QString letter = kind == EditorIconKind::UploadAuto     ? QStringLiteral("A")
                               : kind == EditorIconKind::UploadBinary ? QStringLiteral("B")
                                                                      : QStringLiteral("T");
        glyph(p, letter, 9, QRectF(8, 7, 8, 9));
        break;
    }
    }
    // Ends painting so that the icon is built from the finished picture.
    p.end();
    return QIcon(pixmap);
}
