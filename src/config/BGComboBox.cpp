#include "config/BGComboBox.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <algorithm>

#include "config/GradientHelper.h"

namespace {

const QColor FrameColour(133, 133, 133);
const QColor GreyedColour(128, 128, 128);
const QString MeasureText = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Writes Text with its top at Top (the text height is that of the capital letters' line).
void WriteText(QPainter& Canvas, int Left, int Top, const QString& Text)
{
    Canvas.drawText(Left, Top + QFontMetrics(Canvas.font()).ascent(), Text);
}

// The height of a line of capitals, as the item text is centred by it.
int TextHeight(const QFont& Font)
{
    return QFontMetrics(Font).size(Qt::TextSingleLine, MeasureText).height();
}

// The application's style, except that a closed list drops its items down below itself
// as a list of at most the box's maximum number of visible items; styles that open a
// drop-down list as a menu over the box show every item at once.
class TDropDownListStyle : public QProxyStyle {
public:
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* ReturnData) const override
    {
        if (Hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(Hint, Option, Widget, ReturnData);
    }
};

QStyle* DropDownListStyle()
{
    // One for every box, living as long as the program (boxes may outlive any owner).
    static QStyle* const Style = new TDropDownListStyle;
    return Style;
}

}  // namespace

TBGComboBox::TBGComboBox(QWidget* Parent) : QComboBox(Parent)
{
    setFont(DialogFont());
    setStyle(DropDownListStyle());
    setMaxVisibleItems(DroppedDownItems);
    setEditable(false);
    setItemDelegate(new TBGComboDelegate(this));
    setFrame(false);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { FSelectionChanged = true; });
    connect(this, &QComboBox::activated, this, [this] {
        if (!FSelectionChanged)
            return;
        FSelectionChanged = false;
        if (OnChange)
            OnChange(this);
    });
}

// Each way the user chooses begins here; what the program selected before is no choice.
void TBGComboBox::showPopup()
{
    FSelectionChanged = false;
    QComboBox::showPopup();
}

void TBGComboBox::keyPressEvent(QKeyEvent* Event)
{
    FSelectionChanged = false;
    QComboBox::keyPressEvent(Event);
}

void TBGComboBox::wheelEvent(QWheelEvent* Event)
{
    FSelectionChanged = false;
    QComboBox::wheelEvent(Event);
}

void CopySelection(TBGComboBox* From, const std::vector<TBGComboBox*>& To,
                   const std::function<void(TBGComboBox*)>& Change)
{
    for (TBGComboBox* Box : To) {
        if (Box->currentIndex() == From->currentIndex())
            continue;
        Box->setCurrentIndex(From->currentIndex());
        Change(Box);
    }
}

QRect TBGComboBox::ItemRect() const
{
    return QRect(3, 3, width() - ButtonWidth - 6, height() - 6);
}

namespace {

// The sorted boxes' order: by text, ASCII case ignored.
bool TextBefore(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) < 0;
}

}  // namespace

void TBGComboBox::SetSorted(bool Sorted)
{
    FSorted = Sorted;
    if (!FSorted || count() < 2)
        return;
    AddItems({});
}

int TBGComboBox::AddItem(const QString& Text, const QVariant& Object)
{
    int index = count();
    if (FSorted) {
        // After every item whose text is not above Text.
        int low = 0, high = count();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (TextBefore(Text, itemText(middle)))
                high = middle;
            else
                low = middle + 1;
        }
        index = low;
    }
    insertItem(index, Text, Object);
    return index;
}

void TBGComboBox::AddItems(const std::vector<TItem>& Items)
{
    if (!FSorted) {
        InsertItems(count(), Items);
        return;
    }
    // A stable sort of the present items followed by the new ones is exactly the order of
    // sorted insertions one by one: equal texts keep the order they came in.
    struct Entry {
        TItem Item;
        int Row;  // the present item's row; -1 for a new item, -2 for the one selected
    };
    constexpr int NewSelected = -2;
    // The selected item stays selected; in an empty box the first item added becomes
    // selected, as the box does on an insertion.
    const bool wasEmpty = count() == 0;
    const int keep = wasEmpty ? NewSelected : currentIndex();
    std::vector<Entry> all;
    all.reserve(static_cast<size_t>(count()) + Items.size());
    for (int i = 0; i < count(); ++i)
        all.push_back({{itemText(i), itemData(i, Qt::UserRole)}, i});
    for (size_t k = 0; k < Items.size(); ++k)
        all.push_back({Items[k], wasEmpty && k == 0 ? NewSelected : -1});
    if (Items.empty() && all.size() < 2)
        return;
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry& A, const Entry& B) { return TextBefore(A.Item.first, B.Item.first); });
    int current = -1;
    std::vector<TItem> sorted;
    sorted.reserve(all.size());
    for (Entry& entry : all) {
        if (keep != -1 && entry.Row == keep)
            current = static_cast<int>(sorted.size());
        sorted.push_back(std::move(entry.Item));
    }
    const QSignalBlocker blocker(this);
    clear();
    InsertItems(0, sorted);
    setCurrentIndex(current);
}

void TBGComboBox::InsertItems(int At, const std::vector<TItem>& Items)
{
    auto* items = qobject_cast<QStandardItemModel*>(model());
    if (!items) {
        for (const TItem& item : Items)
            insertItem(At++, item.first, item.second);
        return;
    }
    QList<QStandardItem*> rows;
    rows.reserve(static_cast<qsizetype>(Items.size()));
    for (const TItem& item : Items) {
        auto* row = new QStandardItem(item.first);
        if (item.second.isValid())
            row->setData(item.second, Qt::UserRole);
        rows.append(row);
    }
    // One insertion, so the box and its list react once rather than once per item.
    items->invisibleRootItem()->insertRows(At, rows);
}

void TBGComboBox::DrawListItem(QPainter& Canvas, int Index, const QRect& Rect, const QColor& Fill,
                               TOwnerDrawState State)
{
    Canvas.fillRect(Rect, Fill);
    if (Index < 0)
        return;
    Canvas.setFont(font());
    Canvas.setPen((State & odDisabled) || !isEnabled() ? GreyedColour : FontColour);
    const int top = Rect.top() + Rect.height() / 2 - TextHeight(font()) / 2;
    WriteText(Canvas, Rect.left(), top, itemText(Index));
}

void TBGComboBox::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    if (FBitmap.size() != size())
        FBitmap = QImage(w, h, QImage::Format_RGB32);
    const int bw = ButtonWidth;
    const bool enabled = isEnabled();
    const int index = currentIndex();
    {
        QPainter canvas(&FBitmap);
        canvas.fillRect(QRect(0, 0, w, h), FrameColour);
        DrawGradient(canvas, 1, 1, w - bw - 3, h - 2, Qt::white, Qt::white);
        DrawGradient(canvas, w - bw - 1, 1, bw, h - 2, QColor(255, 255, 255), QColor(210, 210, 210));
        // The arrow: a downward triangle anchored in the middle of the button.
        const int left = w - bw - 1, top = 1, right = w - 1, bottom = h - 2;
        const int x0 = (right - left) / 2 + left - 3;
        const int y0 = (bottom - top) / 2 + top - 1;
        const QColor arrow = enabled ? QColor(0, 0, 0) : GreyedColour;
        for (int row = 0; row < 4; ++row)
            canvas.fillRect(QRect(x0 + row, y0 + row, 7 - 2 * row, 1), arrow);
        if (index >= 0 && !OnDrawIndexItem && !OnDrawItem) {
            canvas.setFont(font());
            canvas.setPen(enabled ? FontColour : GreyedColour);
            WriteText(canvas, ItemRect().left(), h / 2 - TextHeight(font()) / 2, itemText(index));
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FBitmap);
    if (index < 0)
        return;
    const TOwnerDrawState state = enabled ? 0 : odDisabled;
    // The handlers find the control's font and text colour on the canvas.
    painter.setFont(font());
    painter.setPen(enabled ? FontColour : GreyedColour);
    if (OnDrawIndexItem)
        OnDrawIndexItem(this, painter, index, ItemRect(), state);
    else if (OnDrawItem)
        OnDrawItem(this, painter, index, ItemRect(), state);
}

TBGComboDelegate::TBGComboDelegate(TBGComboBox* Combo) : QStyledItemDelegate(Combo), FCombo(Combo)
{
}

void TBGComboDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                             const QModelIndex& Index) const
{
    const bool selected = Option.state & QStyle::State_Selected;
    TOwnerDrawState state = selected ? odSelected : 0;
    if (!FCombo->isEnabled())
        state |= odDisabled;
    if (Option.state & QStyle::State_HasFocus)
        state |= odFocus;
    const QColor fill = selected ? Option.palette.color(QPalette::Highlight) : QColor(Qt::white);
    const QColor text = selected ? Option.palette.color(QPalette::HighlightedText) : FCombo->FontColour;
    const int row = Index.row();
    const QRect rect = Option.rect;
    Painter->save();
    // What a painter finds on the canvas: the item's fill as brush, its text colour as pen.
    Painter->setBrush(fill);
    Painter->setPen(text);
    Painter->setFont(FCombo->font());
    if (FCombo->OnDrawItem) {
        FCombo->OnDrawItem(FCombo, *Painter, row, rect, state);
    } else if (FCombo->OnDrawIndexItem) {
        Painter->fillRect(rect, fill);
        Painter->drawText(rect.left() + 2, rect.top() + QFontMetrics(FCombo->font()).ascent(),
                          FCombo->itemText(row));
        FCombo->OnDrawIndexItem(FCombo, *Painter, row, rect, state);
    } else {
        FCombo->DrawListItem(*Painter, row, rect, fill, state);
    }
    Painter->restore();
}

QSize TBGComboDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    return {QStyledItemDelegate::sizeHint(Option, Index).width(), FCombo->ItemHeight};
}
