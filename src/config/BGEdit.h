#pragma once
// The dialog's validating edit: text or integer entry with optional limits, the error
// colour as its background while the text is outside them, Enter and the up and down
// keys moving the focus on, and a grey 1-pixel frame painted over its own painting.
#include <QColor>
#include <QLineEdit>
#include <functional>

enum class TEditType { etString, etInteger };

class TBGEdit : public QLineEdit {
public:
    explicit TBGEdit(QWidget* Parent = nullptr);

    // An integer edit takes only an optional minus sign and digits.
    void SetEditType(TEditType Type);
    TEditType EditType() const { return FEditType; }

    // With LimitCheck set, an integer edit whose text is no number in Min..Max shows
    // ErrorColor as its background.
    void SetLimits(int Min, int Max, bool LimitCheck = true);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    bool LimitCheck() const { return FLimitCheck; }
    // True while the text fails the limit check.
    bool InError() const;

    // The text as an integer; 0 when it is none.
    int AsInteger() const;

    QColor FocusColor{255, 255, 255};
    QColor NoFocusColor{255, 255, 255};
    QColor ErrorColor{255, 0, 0};
    bool NextDialogOnEnter = true;
    bool DialogOnCursorKeys = true;

    // Fired after every change of the text, by the user or the program.
    std::function<void(TBGEdit* Sender)> OnChange;

    // Chooses the background for the present text and focus.
    void UpdateColour();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    TEditType FEditType = TEditType::etString;
    int FMin = 0;
    int FMax = 0;
    bool FLimitCheck = false;
};
