/*
 * Paints a flat button by hand and keeps its own pressed state. A press or release first changes
 * FPressed and repaints, then runs the matching callback, and last hands a left-button event to
 * QAbstractButton, which turns it into clicked. The setters store a font and colour and ask for a
 * repaint; paintEvent picks the pair by the enabled state.
 */
#include "config/GradientButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "config/GradientHelper.h"

TGradientButton::TGradientButton(QWidget* Parent)
    : QAbstractButton(Parent), DisabledFont(DialogFont())
{
    setFont(DialogFont());
    setFocusPolicy(Qt::NoFocus);  // a windowless control: never takes the focus
}

void TGradientButton::SetFont(const QFont& Font, const QColor& Colour)
{
    setFont(Font);
    FontColour = Colour;
    update();
}

void TGradientButton::SetDisabledFont(const QFont& Font, const QColor& Colour)
{
    DisabledFont = Font;
    DisabledFontColour = Colour;
    update();
}

QSize TGradientButton::sizeHint() const
{
    return {75, 25};
}

void TGradientButton::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    const bool enabled = isEnabled();
    canvas.setFont(enabled ? font() : DisabledFont);
    // This fill covers the whole button; the gradient drawn next leaves its outermost pixel
    // uncovered, and that ring is the border.
    canvas.fillRect(QRect(0, 0, width(), height()), BorderColour);
    if (FPressed)
        DrawGradient(canvas, 1, 1, width() - 2, height() - 2, HighlightGradColour1,
                     HighlightGradColour2);
    else
        DrawGradient(canvas, 1, 1, width() - 2, height() - 2, GradColour1, GradColour2);
    const QFontMetrics metrics(canvas.font());
    const QString caption = text();
    const int x = width() / 2 - metrics.horizontalAdvance(caption) / 2;
    const int y = height() / 2 - metrics.height() / 2;
    canvas.setPen(enabled ? FontColour : DisabledFontColour);
    // drawText places the baseline, so the ascent is added to the top of the centred line.
    canvas.drawText(x, y + metrics.ascent(), caption);
}

void TGradientButton::mousePressEvent(QMouseEvent* Event)
{
    FPressed = true;
    // repaint() draws at once, unlike update(), so the new look is on screen before the callback
    // runs, however long that takes.
    repaint();
    if (OnMouseDown)
        OnMouseDown(this, Event->button());
    // Any button presses it; only the left one can click. Accepting the others keeps
    // the mouse grab here, so their release comes back to this button too.
    if (Event->button() == Qt::LeftButton)
        QAbstractButton::mousePressEvent(Event);
    else
        Event->accept();
}

void TGradientButton::mouseReleaseEvent(QMouseEvent* Event)
{
    FPressed = false;
    repaint();
    if (OnMouseUp)
        OnMouseUp(this, Event->button());
    if (Event->button() == Qt::LeftButton)
        QAbstractButton::mouseReleaseEvent(Event);
    else
        Event->accept();
}
