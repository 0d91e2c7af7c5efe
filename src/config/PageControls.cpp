/*
 * Creates and styles the widgets that several configuration pages share, so that they look alike.
 * The factories hand the new widget to the given parent, which deletes it in the usual Qt way, and
 * the returned pointer is for further set-up.
 */
#include "config/PageControls.h"

#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QStyledItemDelegate>

#include "config/BGComboBox.h"
#include "config/GradientHelper.h"

namespace {

constexpr int HintPause = 10000;  // ms

// Row painting without the focus rectangle.
class TNoFocusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The option is const, so the focus flag is cleared in a copy; selection and the other states
    // still reach the normal painting.
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override
    {
        QStyleOptionViewItem Plain(Option);
        Plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(Painter, Plain, Index);
    }
};

}  // namespace

void SetDisabledTextGrey(QWidget* Widget)
{
    QPalette Palette = Widget->palette();
    // Both roles are set because widgets differ in which one they draw their text with. Only the
    // disabled group changes.
    for (const QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text})
        Palette.setColor(QPalette::Disabled, Role, QColor(128, 128, 128));
    Widget->setPalette(Palette);
}

QLabel* NewPageLabel(QWidget* Parent, const QString& Caption, int X, int Y, int W, int H)
{
    auto* Label = new QLabel(Caption, Parent);
    Label->setFont(DialogFont(11));
    SetDisabledTextGrey(Label);
    // Both W and H must be positive to count as a size; the defaults of 0 make the label fit its
    // caption.
    if (W > 0 && H > 0) {
        Label->setGeometry(X, Y, W, H);
        Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        Label->adjustSize();
        Label->move(X, Y);
    }
    return Label;
}

TBGComboBox* NewPageCombo(QWidget* Parent, int X, int Y, int W, int H)
{
    auto* Combo = new TBGComboBox(Parent);
    Combo->setGeometry(X, Y, W, H);
    Combo->ItemHeight = 16;
    return Combo;
}

QListWidget* NewPageListView(QWidget* Parent, int X, int Y, int W, int H)
{
    auto* List = new QListWidget(Parent);
    List->setGeometry(X, Y, W, H);
    List->setFont(DialogFont(11));
    List->setFrameShape(QFrame::NoFrame);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    // setItemDelegate does not take ownership, so the list is made the delegate's parent to have
    // it deleted with the list.
    List->setItemDelegate(new TNoFocusDelegate(List));
    QPalette Palette = List->palette();
    // Qt draws the selection of an unfocused window from the inactive group; copying the active
    // colours there keeps the highlight unchanged.
    for (const QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText})
        Palette.setColor(QPalette::Inactive, Role, Palette.color(QPalette::Active, Role));
    List->setPalette(Palette);
    return List;
}

void SetPageHint(QWidget* Widget, const QString& Hint)
{
    Widget->setToolTip(Hint);
    Widget->setToolTipDuration(HintPause);
}
