#include "config/BGEdit.h"

#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>

#include "config/GradientHelper.h"

namespace {

// The text as a whole number; false for anything else (also an empty text).
bool ParseInteger(const QString& Text, int& Value)
{
    bool ok = false;
    Value = Text.toInt(&ok);
    return ok;
}

}  // namespace

TBGEdit::TBGEdit(QWidget* Parent) : QLineEdit(Parent)
{
    setFont(DialogFont());
    setFrame(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Keep the text clear of the frame painted over the edges.
    setTextMargins(2, 0, 1, 0);
    // Room for the longest name or path of the data files (65,535 bytes), so that showing
    // one never cuts it (the change handler would store the cut text).
    setMaxLength(0xFFFF);
    setAutoFillBackground(true);
    connect(this, &QLineEdit::textChanged, this, [this] {
        UpdateColour();
        if (OnChange)
            OnChange(this);
    });
    UpdateColour();
}

void TBGEdit::SetEditType(TEditType Type)
{
    FEditType = Type;
    if (Type == TEditType::etInteger)
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), this));
    else
        setValidator(nullptr);
    UpdateColour();
}

void TBGEdit::SetLimits(int Min, int Max, bool LimitCheck)
{
    FMin = Min;
    FMax = Max;
    FLimitCheck = LimitCheck;
    UpdateColour();
}

bool TBGEdit::InError() const
{
    if (!FLimitCheck || FEditType != TEditType::etInteger)
        return false;
    int value = 0;
    return !ParseInteger(text(), value) || value < FMin || value > FMax;
}

int TBGEdit::AsInteger() const
{
    int value = 0;
    return ParseInteger(text(), value) ? value : 0;
}

void TBGEdit::UpdateColour()
{
    const QColor base = InError() ? ErrorColor : (hasFocus() ? FocusColor : NoFocusColor);
    QPalette colours = palette();
    if (colours.color(QPalette::Base) == base && colours.color(QPalette::Window) == base)
        return;
    colours.setColor(QPalette::Base, base);
    colours.setColor(QPalette::Window, base);
    setPalette(colours);
}

void TBGEdit::paintEvent(QPaintEvent* Event)
{
    QLineEdit::paintEvent(Event);
    QPainter canvas(this);
    canvas.setPen(QColor(133, 133, 133));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(0, 0, width() - 1, height() - 1);
}

void TBGEdit::keyPressEvent(QKeyEvent* Event)
{
    const int key = Event->key();
    if (NextDialogOnEnter && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        focusNextPrevChild(true);
        return;
    }
    if (DialogOnCursorKeys && (key == Qt::Key_Down || key == Qt::Key_Up)) {
        focusNextPrevChild(key == Qt::Key_Down);
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

void TBGEdit::focusInEvent(QFocusEvent* Event)
{
    QLineEdit::focusInEvent(Event);
    UpdateColour();
}

void TBGEdit::focusOutEvent(QFocusEvent* Event)
{
    QLineEdit::focusOutEvent(Event);
    UpdateColour();
}
