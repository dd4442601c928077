/*
 * Switches a window's font to Segoe UI one point larger, asking the font database unless the
 * caller gives the answer; a window already in that family keeps its font, so repeated calls never
 * keep enlarging it.
 */
#include "uikit/VistaFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

namespace {
const QString kSegoe = QStringLiteral("Segoe UI");
}

bool IsFontInstalled(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

void ApplyVistaFont(QWidget* window)
{
    if (window)
        ApplyVistaFont(window, IsFontInstalled(kSegoe));
}

void ApplyVistaFont(QWidget* window, bool segoeInstalled)
{
    if (!window || !segoeInstalled)
        return;
    QFont font = window->font();
    if (font.family().compare(kSegoe, Qt::CaseInsensitive) == 0)
        return;
    // A font set in pixels has no point size, so the size is taken from the resolved font.
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    font.setFamily(kSegoe);
    font.setPointSizeF(points + 1);
    window->setFont(font);
}
