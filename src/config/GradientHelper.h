#pragma once
// The vertical two-colour gradient of the dialog's flat controls.
#include <QColor>
#include <QFont>

class QPainter;

// Fills the rectangle (X, Y)-(X + Width, Y + Height), right and bottom edges excluded,
// one pixel row at a time: row r gets FromColour + trunc((r - Y) / Height * (ToColour -
// FromColour)) per channel, so the last row stops one step short of ToColour and a
// colour to itself is a solid fill. Nothing for a height of 0 or less.
void DrawGradient(QPainter& Canvas, int X, int Y, int Width, int Height, const QColor& FromColour,
                  const QColor& ToColour);

// The colour of row r (0-based) of a gradient of Height rows.
QColor GradientRowColour(int Row, int Height, const QColor& FromColour, const QColor& ToColour);

// The dialog's fonts: "DejaVu Sans" (or "DejaVu Sans Mono") at a pixel size.
QFont DialogFont(int PixelSize = 11, bool Bold = false);
QFont DialogMonoFont(int PixelSize = 11);
