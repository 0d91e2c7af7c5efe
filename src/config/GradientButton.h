#pragma once
// The dialog's flat push button: a 1-pixel border around a vertical gradient, a second
// gradient while a mouse button is held down on it, and a font of its own while disabled.
// Clicks arrive through QAbstractButton::clicked; the caption is QAbstractButton::text.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <functional>

class QMouseEvent;

class TGradientButton : public QAbstractButton {
public:
    explicit TGradientButton(QWidget* Parent = nullptr);

    // Assigning repaints nothing by itself; call update() when changing a shown button.
    QColor BorderColour{31, 31, 31};
    QColor GradColour1{71, 71, 71};
    QColor GradColour2{44, 44, 44};
    QColor HighlightGradColour1{113, 113, 113};
    QColor HighlightGradColour2{70, 70, 70};
    // Caption font and colour while enabled (the widget's font is kept in step).
    QColor FontColour{0, 0, 0};
    // Caption font and colour while disabled.
    QFont DisabledFont;
    QColor DisabledFontColour{131, 138, 139};

    void SetFont(const QFont& Font, const QColor& Colour);
    void SetDisabledFont(const QFont& Font, const QColor& Colour);

    // True between a mouse button going down on the button and coming up again.
    bool Pressed() const { return FPressed; }

    // Fired after the pressed state changed, with the button that went down or up.
    std::function<void(TGradientButton* Sender, Qt::MouseButton Button)> OnMouseDown;
    std::function<void(TGradientButton* Sender, Qt::MouseButton Button)> OnMouseUp;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    bool FPressed = false;
};
