#pragma once
// The dialog's flat combo box: a drop-down list whose closed box the control paints
// entirely itself (grey frame, white field, gradient button face, arrow, item text), with
// two replaceable item painters. The item's object (a texture index, say) is kept in
// Qt::UserRole; a sorted box keeps its items in the order of their text. The pages hear
// of the user's choices through OnChange.
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QStyledItemDelegate>
#include <functional>
#include <utility>
#include <vector>

class QPainter;

// What an item painter is told about the item (a combination of the flags).
using TOwnerDrawState = unsigned;
inline constexpr TOwnerDrawState odSelected = 1;  // the highlighted item of the open list
inline constexpr TOwnerDrawState odDisabled = 2;
inline constexpr TOwnerDrawState odFocus = 4;

class TBGComboBox;

// Paints item Index into Rect on Canvas (widget coordinates of the closed box, or of the
// open list's viewport).
using TDrawItemEvent = std::function<void(TBGComboBox* Control, QPainter& Canvas, int Index,
                                          const QRect& Rect, TOwnerDrawState State)>;

class TBGComboBox : public QComboBox {
public:
    explicit TBGComboBox(QWidget* Parent = nullptr);

    // The button's width; the system's scroll bar width, which the field leaves free.
    static constexpr int ButtonWidth = 17;
    // Items shown at once in the dropped-down list; more scroll.
    static constexpr int DroppedDownItems = 20;

    // Paints the selected item in the closed box; also the list items while OnDrawItem
    // is empty.
    TDrawItemEvent OnDrawIndexItem;
    // Paints the items of the open list (and the closed box while OnDrawIndexItem is
    // empty).
    TDrawItemEvent OnDrawItem;

    // Runs when a choice of the user changed the selected item: a key or a wheel turn
    // over the closed box, or a pick in the open list of an item other than the selected
    // one. Picking the selected item again (a click or Return in the open list) is no
    // change and runs nothing; neither do the program's own selections.
    std::function<void(TBGComboBox* Sender)> OnChange;

    // Text colour of the items (grey (128, 128, 128) while disabled).
    QColor FontColour{0, 0, 0};
    // Height of every item of the open list.
    int ItemHeight = 16;

    // The rectangle of the selected item inside the closed box.
    QRect ItemRect() const;

    // Sorted: items are kept in the order of their text (ASCII case ignored), and
    // AddItem inserts at the item's place. Switching it on sorts the present items.
    void SetSorted(bool Sorted);
    bool Sorted() const { return FSorted; }
    // Adds an item with its object and returns its index.
    int AddItem(const QString& Text, const QVariant& Object = {});
    // An item's text and object.
    using TItem = std::pair<QString, QVariant>;
    // Adds the items in one step, in the order AddItem would give them one by one (a
    // sorted box puts each after the items whose text is not above its own), in
    // n log n rather than the n * n of one sorted insertion after another.
    void AddItems(const std::vector<TItem>& Items);
    // The object of item Index (an invalid QVariant when out of range).
    QVariant ItemObject(int Index) const { return itemData(Index, Qt::UserRole); }

    // The control's own drawing of one item of the open list: fills Rect with Fill and
    // writes the text vertically centred at Rect's left edge.
    void DrawListItem(QPainter& Canvas, int Index, const QRect& Rect, const QColor& Fill,
                      TOwnerDrawState State);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

private:
    // Inserts the items before item At in one step.
    void InsertItems(int At, const std::vector<TItem>& Items);

    QImage FBitmap;  // the closed box is composed here and copied in one piece
    bool FSorted = false;
    // The selected item changed since the user's input began. Qt reports a pick in the
    // open list as a choice even when it selected the item already selected.
    bool FSelectionChanged = false;
};

// What the editors' "All" buttons do: selects From's item in each box of To that shows
// another one and runs Change for it. A box that already shows it is left alone, so what
// stands behind it is not written again.
void CopySelection(TBGComboBox* From, const std::vector<TBGComboBox*>& To,
                   const std::function<void(TBGComboBox*)>& Change);

// Draws the items of the open list through the combo box's painters.
class TBGComboDelegate : public QStyledItemDelegate {
public:
    explicit TBGComboDelegate(TBGComboBox* Combo);
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

private:
    TBGComboBox* FCombo;
};
