/*
 * Fills the whole area grey, then a light rectangle inset by 1 pixel, so the uncovered rim is the
 * frame.
 */
#include "config/BGPageControl.h"

#include <QPainter>

TBGPageControl::TBGPageControl(QWidget* Parent) : QStackedWidget(Parent)
{
    setFrameShape(QFrame::NoFrame);
}

void TBGPageControl::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    const QRect client = rect();
    canvas.fillRect(client, QColor(89, 89, 89));
    canvas.fillRect(client.adjusted(1, 1, -1, -1), QColor(220, 220, 221));
}
