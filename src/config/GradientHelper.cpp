/*
 * Computes a vertical gradient row by row and builds the dialog's two fonts.
 */
#include "config/GradientHelper.h"

#include <QFont>
#include <QPainter>

QColor GradientRowColour(int Row, int Height, const QColor& FromColour, const QColor& ToColour)
{
    // Height must not be 0 here; DrawGradient returns early for that, a direct caller has to check
    // it.
    const double t = static_cast<double>(Row) / Height;
    auto channel = [t](int from, int to) {
        // The cast cuts toward zero: from 71 to 44 over 23 rows, row 22 gets 71 - 25 = 46, not 44.
        return (from + static_cast<int>(t * (to - from))) & 0xFF;
    };
    return QColor(channel(FromColour.red(), ToColour.red()),
                  channel(FromColour.green(), ToColour.green()),
                  channel(FromColour.blue(), ToColour.blue()));
}

void DrawGradient(QPainter& Canvas, int X, int Y, int Width, int Height, const QColor& FromColour,
                  const QColor& ToColour)
{
    if (Height <= 0 || Width <= 0)
        return;
    for (int r = 0; r < Height; ++r)
        Canvas.fillRect(QRect(X, Y + r, Width, 1), GradientRowColour(r, Height, FromColour, ToColour));
}

QFont DialogFont(int PixelSize, bool Bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

QFont DialogMonoFont(int PixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(PixelSize);
    font.setStyleHint(QFont::Monospace);
    return font;
}
