// The dialog's flat controls, shown on the test's own X server and checked in the
// pixels they paint and in how they answer real mouse clicks and key presses.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <memory>
#include <set>

#include "config/BGComboBox.h"
#include "config/BGEdit.h"
#include "config/BGPageControl.h"
#include "config/ComboInput.h"
#include "config/ConfigBackground.h"
#include "config/GradientButton.h"
#include "config/GradientHelper.h"
#include "support/TestSupport.h"

namespace {

using Rgb = std::array<int, 3>;

// Drops the alpha byte, so a pixel compares equal to a plain {r, g, b} literal whatever the
// image's format keeps there. x and y must lie inside the picture; QImage::pixel gives nothing
// usable for a point outside it.
Rgb At(const QImage& picture, int x, int y)
{
    const QRgb p = picture.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

// Pending events run first, so that a state set just before (a press, an item chosen, disabling)
// has reached the widget. QWidget::grab then makes the widget paint itself into a picture, so each
// call also runs the control's draw handlers; the draw event test below counts on that. RGB32
// makes all pixels opaque, which lets them compare directly with QColor::rgb().
QImage Grab(QWidget& widget)
{
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A top-level window for the controls under test, shown and exposed.
class ControlsTest : public testing::Test {
protected:
    // The application object has to exist before the first QWidget is made. The window stays
    // hidden here: a test adds its controls first and then calls Show, because a child added to a
    // visible parent would stay hidden until shown itself.
    void SetUp() override
    {
        testsupport::EnsureApplication();
        FWindow = std::make_unique<QWidget>();
        FWindow->setGeometry(40, 40, 320, 200);
    }
    // Called once the controls are in place. Key and focus checks need an active window, hence the
    // activation after the wait for exposure.
    void Show()
    {
        FWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
        FWindow->activateWindow();
        QApplication::processEvents();
    }
    // Parent of the controls that the tests make with a plain new: it deletes them when the
    // fixture goes, so no test deletes one itself.
    std::unique_ptr<QWidget> FWindow;
};

}  // namespace

// ---------------------------------------------------------------------------
// DrawGradient

struct GradientCase {
    // Becomes the last part of the generated test's name, so it must be unique in the suite and
    // made of characters googletest accepts there: letters and digits.
    const char* Name;
    QColor From, To;
    int Height;
    // Samples, not the full height. With an empty list the row loop checks nothing and the two
    // checks after it, above and below the rectangle, are all that remain.
    std::vector<std::pair<int, Rgb>> Rows;  // row below Y -> colour
};

// Not based on ControlsTest, since the gradient is painted into a plain QImage and needs no
// window.
class DrawGradientRows : public testing::TestWithParam<GradientCase> {};

// The rectangle covers columns 3 to 7 and starts at row 2. The canvas leaves 3 columns free on the
// left, 4 on the right, 2 rows above and 4 below, so painting one pixel too far in any direction
// lands on the canvas and is seen.
TEST_P(DrawGradientRows, FillsOneColourPerRowInsideTheRectangleOnly)
{
    const GradientCase& c = GetParam();
    // A colour that occurs in none of the gradients, so an untouched pixel cannot be mistaken for
    // a painted one.
    const QColor outside(1, 2, 3);
    QImage canvas(12, c.Height + 6, QImage::Format_RGB32);
    canvas.fill(outside);
    {
        // The painter lives in its own block so that it has finished with the canvas before the
        // pixels are read.
        QPainter painter(&canvas);
        DrawGradient(painter, 3, 2, 5, c.Height, c.From, c.To);
    }
    for (const auto& [row, colour] : c.Rows) {
        for (int x = 3; x < 8; ++x)
            EXPECT_EQ(At(canvas, x, 2 + row), colour) << "row " << row << " x " << x;
        // Right and bottom edges are excluded, the left column and top row included.
        EXPECT_EQ(At(canvas, 2, 2 + row), (Rgb{1, 2, 3}));
        EXPECT_EQ(At(canvas, 8, 2 + row), (Rgb{1, 2, 3}));
    }
    EXPECT_EQ(At(canvas, 4, 1), (Rgb{1, 2, 3}));
    // The first row below the rectangle. For a height of 0 this is row 2, where the gradient would
    // have begun, so the check shows that nothing was painted at all; max keeps a negative height
    // from pointing above it.
    EXPECT_EQ(At(canvas, 4, 2 + std::max(c.Height, 0)), (Rgb{1, 2, 3}));
}

// The expected colours follow From + trunc((To - From) * row / Height), channel by channel. The
// divisor is Height, not Height - 1, so the last row falls short of To. In ChannelsRunOnTheirOwn,
// row 1 of 4 gives 255 / 4 = 63.75, cut to 63: red is 63 and green 255 - 63 = 192, while blue has
// the same value at both ends and stays 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawGradientRows,
    testing::Values(
        GradientCase{"SolidWhenBothColoursAgree", QColor(255, 255, 255), QColor(255, 255, 255), 19,
                     {{0, {255, 255, 255}}, {9, {255, 255, 255}}, {18, {255, 255, 255}}}},
        GradientCase{"OneRowIsTheFromColour", QColor(10, 20, 30), QColor(250, 240, 230), 1,
                     {{0, {10, 20, 30}}}},
        // 22/23 of -27 is -25.8, truncated towards zero: the last row stops short.
        GradientCase{"DarkButtonLastRowStopsShort", QColor(71, 71, 71), QColor(44, 44, 44), 23,
                     {{0, {71, 71, 71}}, {11, {59, 59, 59}}, {22, {46, 46, 46}}}},
        GradientCase{"ChannelsRunOnTheirOwn", QColor(0, 255, 10), QColor(255, 0, 10), 4,
                     {{0, {0, 255, 10}}, {1, {63, 192, 10}}, {3, {191, 64, 10}}}},
        GradientCase{"ComboButtonFace", QColor(255, 255, 255), QColor(210, 210, 210), 19,
                     {{0, {255, 255, 255}}, {18, {213, 213, 213}}}},
        GradientCase{"NothingForNoHeight", QColor(9, 9, 9), QColor(0, 0, 0), 0, {}}),
    [](const testing::TestParamInfo<GradientCase>& param) { return std::string(param.param.Name); });

// ---------------------------------------------------------------------------
// TGradientButton

TEST_F(ControlsTest, ButtonShowsBorderAndGradientAndTheHighlightWhilePressed)
{
    auto* button = new TGradientButton(FWindow.get());
    button->setGeometry(10, 10, 75, 25);
    button->setText("Preview");
    // Counted apart because the right button must run the down and up handlers without producing a
    // click.
    int clicks = 0, downs = 0, ups = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    button->OnMouseDown = [&](TGradientButton*, Qt::MouseButton) { ++downs; };
    button->OnMouseUp = [&](TGradientButton*, Qt::MouseButton) { ++ups; };
    Show();

    // Of the 75 x 25 button the outermost pixel on each side is border, checked at the corners and
    // side middles. That leaves 73 x 23 for the gradient, from (1, 1) to (73, 23). Its four
    // corners are sampled because they lie clear of the centred caption.
    auto expectLook = [&](const QImage& shot, Rgb top, Rgb bottom) {
        for (QPoint p : {QPoint(0, 0), QPoint(74, 0), QPoint(0, 24), QPoint(74, 24), QPoint(0, 12),
                         QPoint(74, 12), QPoint(37, 0), QPoint(37, 24)})
            EXPECT_EQ(At(shot, p.x(), p.y()), (Rgb{31, 31, 31})) << p.x() << "," << p.y();
        EXPECT_EQ(At(shot, 1, 1), top);
        EXPECT_EQ(At(shot, 73, 1), top);
        EXPECT_EQ(At(shot, 1, 23), bottom);
        EXPECT_EQ(At(shot, 73, 23), bottom);
    };
    // 71 to 44 over 23 rows ends at 46, the same sum as in the DarkButtonLastRowStopsShort case.
    expectLook(Grab(*button), {71, 71, 71}, {46, 46, 46});

    for (Qt::MouseButton which : {Qt::LeftButton, Qt::RightButton}) {
        // Press and release are sent separately, so that the picture can be taken while the button
        // is held down.
        QTest::mousePress(button, which, Qt::NoModifier, QPoint(30, 12));
        EXPECT_TRUE(button->Pressed());
        // 113 -> 70 over 23 rows: 22/23 of -43 is -41.1, so the last row is 72.
        expectLook(Grab(*button), {113, 113, 113}, {72, 72, 72});
        QTest::mouseRelease(button, which, Qt::NoModifier, QPoint(30, 12));
        EXPECT_FALSE(button->Pressed());
        expectLook(Grab(*button), {71, 71, 71}, {46, 46, 46});
    }
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(ups, 2);
    EXPECT_EQ(clicks, 1);  // only the left button clicks
}

// The colours of the caption's pixels: everything that is neither border nor gradient.
std::set<QRgb> CaptionColours(const QImage& shot, const TGradientButton& button)
{
    // Works by subtraction: the gradient is computed again for each row, and a pixel of another
    // colour counts as caption. A caption pixel that happens to equal its row's gradient colour is
    // therefore missed.
    std::set<QRgb> seen;
    for (int y = 1; y < shot.height() - 1; ++y) {
        // Row 0 of the gradient is picture row 1, and its height is the button's less the two
        // border rows. Both have to match what the button paints, or the entire background would
        // be collected as caption.
        const QColor row = GradientRowColour(y - 1, shot.height() - 2, button.GradColour1, button.GradColour2);
        for (int x = 1; x < shot.width() - 1; ++x)
            if (shot.pixel(x, y) != row.rgb())
                seen.insert(shot.pixel(x, y) | 0xFF000000u);
    }
    return seen;
}

TEST_F(ControlsTest, DisabledButtonKeepsItsLookAndWritesInTheDisabledFont)
{
    auto* button = new TGradientButton(FWindow.get());
    button->setGeometry(10, 10, 75, 25);
    button->setText("About");
    button->SetFont(DialogFont(), QColor(255, 255, 255));
    Show();
    // Smoothed glyph edges can add blends of text and gradient, so the checks ask whether the pure
    // font colour is in the set and do not compare whole sets.
    const std::set<QRgb> enabled = CaptionColours(Grab(*button), *button);
    EXPECT_TRUE(enabled.count(qRgb(255, 255, 255)));

    button->setEnabled(false);
    const QImage shot = Grab(*button);
    // Border and both ends of the gradient are the same as for the enabled button; the caption's
    // colour is what may change.
    EXPECT_EQ(At(shot, 0, 0), (Rgb{31, 31, 31}));
    EXPECT_EQ(At(shot, 1, 1), (Rgb{71, 71, 71}));
    EXPECT_EQ(At(shot, 1, 23), (Rgb{46, 46, 46}));
    const std::set<QRgb> disabled = CaptionColours(shot, *button);
    EXPECT_TRUE(disabled.count(qRgb(131, 138, 139)));
    EXPECT_FALSE(disabled.count(qRgb(255, 255, 255)));

    // A disabled button takes no clicks.
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
    EXPECT_EQ(clicks, 0);
}

// ---------------------------------------------------------------------------
// TBGPageControl

TEST_F(ControlsTest, PageControlPaintsGreyFrameAroundLightFill)
{
    auto* pages = new TBGPageControl(FWindow.get());
    pages->setGeometry(5, 5, 200, 120);
    auto* page = new QWidget;
    pages->addWidget(page);
    Show();
    // In a 200 x 120 control, 199 and 119 are the last column and row. (1, 1) and (198, 118) are
    // the first pixels inside, which pins the frame to one pixel, and (100, 60) is the middle,
    // where the empty page must not show another colour.
    const QImage shot = Grab(*pages);
    for (QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 119), QPoint(199, 119), QPoint(100, 0),
                     QPoint(0, 60)})
        EXPECT_EQ(At(shot, p.x(), p.y()), (Rgb{89, 89, 89}));
    for (QPoint p : {QPoint(1, 1), QPoint(198, 118), QPoint(100, 60)})
        EXPECT_EQ(At(shot, p.x(), p.y()), (Rgb{220, 220, 221}));
}

// ---------------------------------------------------------------------------
// TBGComboBox

namespace {

// ExpectClosedBox and FieldInk compute their sample points from this size, so they hold just for
// boxes given exactly these bounds. The arrow's asserted anchor has to be worked out again if
// either number changes.
constexpr int ComboW = 145, ComboH = 21;

// Frame, field, separator column, button face and the arrow's four rows of a closed box
// of ComboW x ComboH.
void ExpectClosedBox(const QImage& shot, Rgb arrow)
{
    const Rgb frame{133, 133, 133};
    // With a button 17 wide the columns are: 0 frame, 1 to 125 field, 126 separator, 127 to 143
    // button face, 144 frame. Rows 1 to 19 lie inside the frame.
    const int bw = TBGComboBox::ButtonWidth;
    for (QPoint p : {QPoint(0, 0), QPoint(ComboW - 1, 0), QPoint(0, ComboH - 1),
                     QPoint(ComboW - 1, ComboH - 1), QPoint(60, 0), QPoint(60, ComboH - 1),
                     QPoint(ComboW - bw - 2, 1), QPoint(ComboW - bw - 2, ComboH - 2)})
        EXPECT_EQ(At(shot, p.x(), p.y()), frame) << p.x() << "," << p.y();
    EXPECT_EQ(At(shot, 1, 1), (Rgb{255, 255, 255}));
    EXPECT_EQ(At(shot, ComboW - bw - 3, ComboH - 2), (Rgb{255, 255, 255}));
    // The button face runs from white to 255 - trunc(18/19 * 45) = 213 over 19 rows.
    EXPECT_EQ(At(shot, ComboW - bw - 1, 1), (Rgb{255, 255, 255}));
    // The bottom right pixel of the face, one in from the frame on both sides.
    EXPECT_EQ(At(shot, ComboW - 2, ComboH - 2), (Rgb{213, 213, 213}));
    // Button (127, 1)-(144, 19): the anchor is (132, 9).
    const int x0 = (ComboW - 1 - (ComboW - bw - 1)) / 2 + (ComboW - bw - 1) - 3;
    // With the numbers: x0 = (144 - 127) / 2 + 127 - 3 = 8 + 124 = 132, and y0 = (19 - 1) / 2 + 1
    // - 1 = 9, the halves being cut to whole numbers.
    const int y0 = (ComboH - 2 - 1) / 2 + 1 - 1;
    // A change of the box's size or of ButtonWidth stops the check here with one clear message,
    // before the arrow loop reports a string of wrong pixels.
    ASSERT_EQ(x0, 132);
    ASSERT_EQ(y0, 9);
    // The arrow points down and loses one pixel on each side per row: columns 132 to 138, 133 to
    // 137, 134 to 136, then 135 alone, on rows 9 to 12.
    for (int row = 0; row < 4; ++row) {
        const int from = x0 + row, to = x0 + 6 - row;
        for (int x = from; x <= to; ++x)
            EXPECT_EQ(At(shot, x, y0 + row), arrow) << "arrow row " << row << " x " << x;
        // The neighbours lie on the face's gradient, which runs from 255 to 213 and so meets
        // neither arrow colour, 0 or 128. Testing for "not the arrow" is enough to fix its
        // outline.
        EXPECT_NE(At(shot, from - 1, y0 + row), arrow) << "left of arrow row " << row;
        EXPECT_NE(At(shot, to + 1, y0 + row), arrow) << "right of arrow row " << row;
    }
    // Column 135 is the arrow's tip: row 13 is just below it and row 8 just above the arrow's top
    // row.
    EXPECT_NE(At(shot, x0 + 3, y0 + 4), arrow);
    EXPECT_NE(At(shot, x0 + 3, y0 - 1), arrow);
}

// Colours in the field other than its white.
std::set<QRgb> FieldInk(const QImage& shot)
{
    // Scans columns 1 to 125 and rows 1 to 19, leaving out frame, separator and button. An empty
    // result means no text was painted. The alpha byte is set on each colour so that it can be
    // looked up with qRgb.
    std::set<QRgb> ink;
    for (int y = 1; y < ComboH - 1; ++y)
        for (int x = 1; x < ComboW - TBGComboBox::ButtonWidth - 2; ++x)
            if ((shot.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu)
                ink.insert(shot.pixel(x, y) | 0xFF000000u);
    return ink;
}

}  // namespace

TEST_F(ControlsTest, ComboPaintsItsClosedBoxEnabledAndDisabled)
{
    auto* combo = new TBGComboBox(FWindow.get());
    combo->setGeometry(10, 10, ComboW, ComboH);
    Show();

    // No item selected: frame, field, face and arrow, and no text.
    ExpectClosedBox(Grab(*combo), {0, 0, 0});
    EXPECT_TRUE(FieldInk(Grab(*combo)).empty());

    combo->AddItem("Random");
    combo->AddItem("Title Screen");
    // The first item put into an empty box becomes the selected one, so the second has to be
    // chosen explicitly.
    combo->setCurrentIndex(1);
    ExpectClosedBox(Grab(*combo), {0, 0, 0});
    const std::set<QRgb> ink = FieldInk(Grab(*combo));
    EXPECT_TRUE(ink.count(qRgb(0, 0, 0)));

    // Disabling turns text and arrow grey, while frame, field and button face must keep their
    // colours.
    combo->setEnabled(false);
    ExpectClosedBox(Grab(*combo), {128, 128, 128});
    const std::set<QRgb> greyInk = FieldInk(Grab(*combo));
    EXPECT_TRUE(greyInk.count(qRgb(128, 128, 128)));
    EXPECT_FALSE(greyInk.count(qRgb(0, 0, 0)));
}

TEST_F(ControlsTest, ComboTextStandsAtTheItemRectangleVerticallyCentred)
{
    auto* combo = new TBGComboBox(FWindow.get());
    combo->setGeometry(10, 10, ComboW, ComboH);
    // Capital H has a flat foot and no descender, so the lowest painted row is the one directly
    // above the baseline.
    combo->AddItem("HHHH");
    combo->setCurrentIndex(0);
    Show();
    const QImage shot = Grab(*combo);
    // The limits start beyond the field on the opposite side, so the first ink pixel replaces each
    // of them. A bottom still at -1 means that no ink was found.
    int left = ComboW, top = ComboH, bottom = -1;
    for (int y = 1; y < ComboH - 1; ++y)
        for (int x = 1; x < ComboW - TBGComboBox::ButtonWidth - 2; ++x)
            if ((shot.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu) {
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0) << "no text painted";
    const QRect item = combo->ItemRect();
    EXPECT_GE(left, item.left());
    EXPECT_LE(left, item.left() + 2);  // the glyph's own side bearing
    // The capitals' line is centred on the box: the same space above and below, give or
    // take the rounding of the halves and the descent under the baseline.
    const QFontMetrics metrics(combo->font());
    // The line is placed by the font's height and not by the ink. A font of height 15 and ascent
    // 12, for instance, gives lineTop = 10 - 7 = 3 and a last ink row of 3 + 12 - 1 = 14.
    const int lineTop = ComboH / 2 - metrics.height() / 2;
    EXPECT_EQ(bottom, lineTop + metrics.ascent() - 1);
    EXPECT_GE(top, lineTop);
}

TEST_F(ControlsTest, ComboDrawEventsPaintTheClosedBoxAndTheOpenList)
{
    auto* combo = new TBGComboBox(FWindow.get());
    combo->setGeometry(10, 10, ComboW, ComboH);
    // Read back below as the height of the open list's rows.
    combo->ItemHeight = 20;
    for (const char* name : {"stone", "dirt", "grass"})
        combo->AddItem(name, QVariant(static_cast<int>(combo->count()) * 10));
    // Undoes the selection that adding the first item made, so that the box starts with nothing
    // selected.
    combo->setCurrentIndex(-1);
    // closedIndex starts at -2, a value no call would pass, so that it cannot be confused with -1
    // for no selection.
    int closedCalls = 0, listCalls = 0, closedIndex = -2;
    QRect closedRect;
    combo->OnDrawIndexItem = [&](TBGComboBox*, QPainter& canvas, int index, const QRect& rect,
                                 TOwnerDrawState) {
        ++closedCalls;
        closedIndex = index;
        closedRect = rect;
        // A colour the box does not use itself, so finding it proves that the handler's painting
        // reached the screen picture.
        canvas.fillRect(rect, QColor(0, 200, 0));
    };
    Show();

    // Nothing selected: no draw event for the closed box.
    Grab(*combo);
    EXPECT_EQ(closedCalls, 0);

    combo->setCurrentIndex(2);
    QImage shot = Grab(*combo);
    EXPECT_GT(closedCalls, 0);
    EXPECT_EQ(closedIndex, 2);
    EXPECT_EQ(closedRect, combo->ItemRect());
    EXPECT_EQ(At(shot, closedRect.center().x(), closedRect.center().y()), (Rgb{0, 200, 0}));
    // The handler replaces just the item's area: frame, separator, face and arrow are still the
    // box's own. As the field's corners (1, 1) and (125, 19) must stay white, the item rectangle
    // may not reach them.
    ExpectClosedBox(shot, {0, 0, 0});

    // With both events, the open list goes through OnDrawItem only.
    std::vector<int> listed;
    combo->OnDrawItem = [&](TBGComboBox*, QPainter& canvas, int index, const QRect& rect,
                            TOwnerDrawState) {
        ++listCalls;
        listed.push_back(index);
        canvas.fillRect(rect, QColor(200, 0, 0));
    };
    closedCalls = 0;
    combo->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible());
    // Grabbing the viewport makes the list paint its rows, and visualRect gives positions in that
    // same viewport, so they can be used on the picture without conversion.
    const QImage list = view->viewport()->grab().toImage();
    EXPECT_GT(listCalls, 0);
    EXPECT_TRUE(std::count(listed.begin(), listed.end(), 0));
    const QRect first = view->visualRect(view->model()->index(0, 0));
    EXPECT_EQ(first.height(), 20);
    EXPECT_EQ(At(list, first.center().x(), first.center().y()), (Rgb{200, 0, 0}));
    combo->hidePopup();
    // Counted afresh after the list has closed, to show that the closed box still uses
    // OnDrawIndexItem now that OnDrawItem is set as well.
    closedCalls = 0;
    Grab(*combo);
    EXPECT_GT(closedCalls, 0);
    // The items' objects were count() * 10 taken before each was added: 0, 10 and 20.
    EXPECT_EQ(combo->ItemObject(2).toInt(), 20);
}

TEST_F(ControlsTest, ComboOwnListDrawingKeepsTheFontColourOnTheSelection)
{
    auto* combo = new TBGComboBox(FWindow.get());
    combo->setGeometry(10, 10, ComboW, ComboH);
    for (const char* name : {"Random", "Title Screen", "Block Field"})
        combo->AddItem(name);
    // The list opens with the current item marked, which makes row 1 the highlighted row and row 0
    // a plain one.
    combo->setCurrentIndex(1);
    Show();
    combo->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible());
    const QImage list = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect selected = view->visualRect(view->model()->index(1, 0));
    const QRect plain = view->visualRect(view->model()->index(0, 0));
    // ItemHeight is left alone here, so 16 is the row height the box uses by itself.
    EXPECT_EQ(selected.height(), 16);
    // Taken from the view's palette, so the check does not depend on the colours of the desktop's
    // theme.
    const QRgb highlight = view->palette().color(QPalette::Highlight).rgb();
    // The fill reaches the item's left edge, the text is black on either fill.
    EXPECT_EQ(list.pixel(selected.left(), selected.top()) | 0xFF000000u, highlight | 0xFF000000u);
    EXPECT_EQ(list.pixel(plain.left(), plain.top()) & 0xFFFFFFu, 0xFFFFFFu);
    // Looks for one fully black pixel; the smoothed edges of the glyphs do not count. bottom() and
    // right() are the last row and column inside the rectangle, hence the <= in both loops.
    auto hasBlack = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((list.pixel(x, y) & 0xFFFFFFu) == 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasBlack(selected));
    EXPECT_TRUE(hasBlack(plain));
    combo->hidePopup();
}

// What reaches a flat combo box's OnChange: an input of the user's that selects another
// item runs it once; the item already selected picked again in the open list (also one
// the program selected just before) runs nothing, nor does the program's own selection.
enum class ComboInput { None, ClickInList, ReturnInList, DownReturnInList, KeyDown, WheelDown };

struct ComboChoiceCase {
    const char* Label;
    int ProgramSelects;  // the item the program selects first; -1: none
    ComboInput Input;
    // Read for ClickInList alone; the other inputs leave it 0.
    int Item;            // the item clicked in the open list
    int Changes;         // OnChange calls
    int SelectedAfter;
};

// googletest finds this through the argument's type, so it has to stay in the namespace of
// ComboChoiceCase. A failure then shows the label in place of the struct's raw bytes.
void PrintTo(const ComboChoiceCase& C, std::ostream* Out) { *Out << C.Label; }

// ControlsTest is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ComboChoice : public ControlsTest, public testing::WithParamInterface<ComboChoiceCase> {};

TEST_P(ComboChoice, OnlyAChangeOfTheUsersRunsOnChange)
{
    const ComboChoiceCase& C = GetParam();
    auto* combo = new TBGComboBox(FWindow.get());
    combo->setGeometry(10, 10, 145, 22);
    for (const char* name : {"Random", "Title Screen", "Block Field", "Falling Blocks"})
        combo->addItem(name);
    combo->setCurrentIndex(1);
    std::vector<int> changes;
    // Attached after the starting selection but before the program's own one below, so a call
    // caused by that one would be recorded. Storing the sender's index also shows that the new
    // item is already selected when the handler runs.
    combo->OnChange = [&changes](TBGComboBox* sender) { changes.push_back(sender->currentIndex()); };
    Show();
    if (C.ProgramSelects >= 0)
        combo->setCurrentIndex(C.ProgramSelects);
    switch (C.Input) {
    case ComboInput::None:
        break;
    case ComboInput::ClickInList:
        comboinput::PickInOpenList(combo, C.Item);
        break;
    case ComboInput::ReturnInList:
        comboinput::ReturnInOpenList(combo);
        break;
    // Down moves the list's mark from item 1 to item 2, and Return takes it over. The case then
    // waits for the list to close, so that the choice has gone through before anything is
    // compared.
    case ComboInput::DownReturnInList: {
        QAbstractItemView* view = comboinput::OpenList(combo);
        ASSERT_NE(view, nullptr);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        comboinput::WaitUntilClosed(view);
        break;
    }
    case ComboInput::KeyDown:
        // The key acts on the closed box and moves the selection itself, from item 1 to item 2.
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        break;
    case ComboInput::WheelDown: {
        const QPointF at = combo->rect().center();
        // An angle of -120 is one notch of an ordinary wheel turned towards the user, which
        // selects the next item. The event lives on the stack, which is fine because sendEvent
        // delivers it before returning and does not take it over.
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        break;
    }
    }
    QApplication::processEvents();
    EXPECT_EQ(combo->currentIndex(), C.SelectedAfter);
    // One comparison covers the number of calls and the index seen in each: 0 changes expects an
    // empty list, 1 change to item 3 expects {3}.
    EXPECT_EQ(changes, std::vector<int>(static_cast<size_t>(C.Changes), C.SelectedAfter));
}

// Each case starts from item 1. In ClickOnAnotherItemAfterTheProgramSelected the program goes to 3
// without a call, then the click on 0 gives one call that sees 0.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ComboChoice,
    testing::Values(ComboChoiceCase{"ClickOnTheSelectedItem", -1, ComboInput::ClickInList, 1, 0, 1},
                    ComboChoiceCase{"ReturnOnTheSelectedItem", -1, ComboInput::ReturnInList, 0, 0, 1},
                    ComboChoiceCase{"ClickOnTheItemTheProgramSelected", 3, ComboInput::ClickInList, 3, 0, 3},
                    ComboChoiceCase{"ReturnOnTheItemTheProgramSelected", 3, ComboInput::ReturnInList, 0, 0, 3},
                    ComboChoiceCase{"ProgramSelects", 2, ComboInput::None, 0, 0, 2},
                    ComboChoiceCase{"ClickOnAnotherItem", -1, ComboInput::ClickInList, 3, 1, 3},
                    ComboChoiceCase{"ClickOnAnotherItemAfterTheProgramSelected", 3, ComboInput::ClickInList, 0, 1, 0},
                    ComboChoiceCase{"DownAndReturnInTheList", -1, ComboInput::DownReturnInList, 0, 1, 2},
                    ComboChoiceCase{"DownOnTheClosedBox", -1, ComboInput::KeyDown, 0, 1, 2},
                    ComboChoiceCase{"WheelOverTheClosedBox", -1, ComboInput::WheelDown, 0, 1, 2}),
    [](const testing::TestParamInfo<ComboChoiceCase>& Info) { return Info.param.Label; });

TEST_F(ControlsTest, SortedComboKeepsItemsInTextOrderWithTheirObjects)
{
    auto* combo = new TBGComboBox(FWindow.get());
    combo->AddItem("stone", 1);
    combo->AddItem("Dirt", 2);
    combo->setCurrentIndex(0);
    // Sorting moves "stone" from index 0 to 1 behind "Dirt"; the selection has to follow the item
    // and not stay at the index.
    combo->SetSorted(true);
    EXPECT_EQ(combo->currentText(), "stone");
    EXPECT_EQ(combo->AddItem("grass", 3), 1);
    // AddItem returns the place the item got. "apple" goes before "Dirt", which shows that case is
    // ignored: by character code the capital D would come first.
    EXPECT_EQ(combo->AddItem("apple", 4), 0);
    const std::vector<std::pair<QString, int>> expected = {{"apple", 4}, {"Dirt", 2}, {"grass", 3}, {"stone", 1}};
    ASSERT_EQ(combo->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(combo->itemText(i), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(combo->ItemObject(i).toInt(), expected[static_cast<size_t>(i)].second);
    }
}

// Adding items in one step gives the order, objects and selection of sorted insertions
// one after another, equal texts (ASCII case ignored) in the order they came, after the
// items already there.
TEST_F(ControlsTest, SortedItemsAddedInOneStepComeInTheOrderOfOneByOne)
{
    const std::vector<QString> present = {"b", "A", "c"};
    // Chosen for repeats in both cases, a digit and an empty text. With the items present, the
    // order is "", "0", A, a, a, A, b, B, b, c, C, z; where texts are equal, the objects (0 to 2
    // for those present, 100 to 108 for those added) tell which item is which.
    const std::vector<QString> added = {"a", "B", "a", "0", "C", "b", "z", "", "A"};
    for (const bool selectFirst : {false, true}) {
        auto* single = new TBGComboBox(FWindow.get());
        auto* batch = new TBGComboBox(FWindow.get());
        for (TBGComboBox* combo : {single, batch}) {
            for (size_t i = 0; i < present.size(); ++i)
                combo->AddItem(present[i], static_cast<int>(i));
            // Set before sorting, so the selected item is "b", the first one added, and not "A",
            // which sorting puts first. The -1 clears the selection that the first AddItem made.
            combo->setCurrentIndex(selectFirst ? 0 : -1);
            combo->SetSorted(true);
        }
        std::vector<TBGComboBox::TItem> items;
        for (size_t i = 0; i < added.size(); ++i)
            items.emplace_back(added[i], static_cast<int>(100 + i));
        // The box filled one by one serves as the reference for the one filled in a single step.
        for (const auto& [text, object] : items)
            single->AddItem(text, object);
        batch->AddItems(items);
        // Stops on different counts, so that the loop below does not ask the batch box for items
        // it lacks.
        ASSERT_EQ(batch->count(), single->count());
        for (int i = 0; i < single->count(); ++i) {
            EXPECT_EQ(batch->itemText(i), single->itemText(i)) << i;
            EXPECT_EQ(batch->ItemObject(i), single->ItemObject(i)) << i;
        }
        EXPECT_EQ(batch->currentIndex(), single->currentIndex());
    }
    // Into an empty box, the first item added becomes selected, as one by one.
    auto* single = new TBGComboBox(FWindow.get());
    auto* batch = new TBGComboBox(FWindow.get());
    single->SetSorted(true);
    batch->SetSorted(true);
    single->AddItem("m", 1);
    single->AddItem("a", 2);
    batch->AddItems({{"m", 1}, {"a", 2}});
    // "m" was added first and became selected; "a" then went in before it and moved it to index 1.
    // The box filled in one step must likewise select "m", the first in the list given, not the
    // first in sorted order.
    EXPECT_EQ(single->currentIndex(), 1);
    EXPECT_EQ(batch->currentIndex(), single->currentIndex());
}

// ---------------------------------------------------------------------------
// TBGEdit

TEST_F(ControlsTest, EditShowsTheErrorColourWhileOutsideItsLimits)
{
    auto* edit = new TBGEdit(FWindow.get());
    edit->setGeometry(10, 10, 80, 21);
    edit->SetEditType(TEditType::etInteger);
    edit->SetLimits(1, 100);
    std::vector<QString> changes;
    // Attached before the text is set, because the program's own setText runs this OnChange too:
    // the first recorded change is expected to be "50".
    edit->OnChange = [&](TBGEdit* sender) { changes.push_back(sender->text()); };
    edit->setText("50");
    Show();
    edit->setFocus();
    QApplication::processEvents();

    // The point is far enough right in the 80 pixel box to miss the few digits entered, so it
    // shows the background.
    auto inside = [&] { return At(Grab(*edit), 60, 10); };
    EXPECT_EQ(inside(), (Rgb{255, 255, 255}));
    const QImage shot = Grab(*edit);
    for (QPoint p : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 20), QPoint(79, 20), QPoint(40, 0), QPoint(40, 20)})
        EXPECT_EQ(At(shot, p.x(), p.y()), (Rgb{133, 133, 133}));

    // Puts the cursor behind "50", so that the typed 0 makes 500 whatever the cursor position or
    // selection was after setFocus.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_0);  // 500
    EXPECT_EQ(edit->text(), "500");
    EXPECT_TRUE(edit->InError());
    EXPECT_EQ(inside(), (Rgb{255, 0, 0}));
    // The error colour fills the field and leaves the frame grey.
    EXPECT_EQ(At(Grab(*edit), 0, 0), (Rgb{133, 133, 133}));

    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);  // 5
    EXPECT_FALSE(edit->InError());
    EXPECT_EQ(inside(), (Rgb{255, 255, 255}));
    EXPECT_EQ(edit->AsInteger(), 5);

    // An empty integer edit counts as an error, although there is no value that could exceed a
    // limit.
    QTest::keyClick(edit, Qt::Key_Backspace);  // empty: no number
    EXPECT_TRUE(edit->InError());
    EXPECT_EQ(inside(), (Rgb{255, 0, 0}));

    // Letters never enter an integer edit.
    QTest::keyClicks(edit, "7x2");
    EXPECT_EQ(edit->text(), "72");
    // 7 and 2 are taken and the x between them is dropped, which leaves 72, a value within 1 to
    // 100.
    EXPECT_EQ(edit->AsInteger(), 72);
    EXPECT_EQ(changes.back(), "72");
    EXPECT_EQ(changes.front(), "50");
}

TEST_F(ControlsTest, TextEditTakesAnythingUpToItsMaximumLength)
{
    auto* edit = new TBGEdit(FWindow.get());
    edit->setGeometry(10, 10, 80, 21);
    edit->setMaxLength(4);
    edit->SetLimits(1, 2);  // limits only apply to integers
    Show();
    edit->setFocus();
    // No edit type is set, so the box takes plain text. The limit of 4 characters swallows "e" and
    // "f", and limits of 1 to 2 must not mark "abcd" as an error.
    QTest::keyClicks(edit, "abcdef");
    EXPECT_EQ(edit->text(), "abcd");
    EXPECT_FALSE(edit->InError());
    EXPECT_EQ(At(Grab(*edit), 60, 10), (Rgb{255, 255, 255}));
}

TEST_F(ControlsTest, EnterAndCursorKeysMoveTheFocus)
{
    // Made from top to bottom, since Qt's focus chain follows the order in which the widgets are
    // created.
    TBGEdit* edits[3];
    for (int i = 0; i < 3; ++i) {
        edits[i] = new TBGEdit(FWindow.get());
        edits[i]->setGeometry(10, 10 + 30 * i, 80, 21);
    }
    Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    edits[0]->setFocus();
    // Other tests' windows on the shared display may take the keyboard from this window
    // at any moment: it is asked back until the edit holds the focus, and the moves are
    // read from the window's own focus widget, which such a theft leaves alone.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!FWindow->isActiveWindow())
            FWindow->activateWindow();
        return edits[0]->hasFocus();
    }));
    const auto focused = [&] { return FWindow->focusWidget(); };
    QTest::keyClick(edits[0], Qt::Key_Return);
    EXPECT_EQ(focused(), edits[1]);
    // Return on the main block and Enter on the number pad are different key codes in Qt, so each
    // is tried once.
    QTest::keyClick(edits[1], Qt::Key_Enter);
    EXPECT_EQ(focused(), edits[2]);
    QTest::keyClick(edits[2], Qt::Key_Up);
    EXPECT_EQ(focused(), edits[1]);
    QTest::keyClick(edits[1], Qt::Key_Down);
    EXPECT_EQ(focused(), edits[2]);
    for (TBGEdit* e : edits)
        EXPECT_EQ(e->text(), "");

    // The focus is back on the last edit here. With the switch off, Return has to leave it there.
    edits[2]->NextDialogOnEnter = false;
    QTest::keyClick(edits[2], Qt::Key_Return);
    EXPECT_EQ(focused(), edits[2]);
}

// ---------------------------------------------------------------------------
// The compiled-in pictures

TEST(ConfigPictures, AreLinkedInWithTheirSizesAndRamp)
{
    // QImage gives a null image when a picture cannot be loaded, so the assertions below stop the
    // test before it reads sizes or pixels.
    const QImage logo(LogoPicture), gradient(GradientPicture), close(ClosePicture);
    ASSERT_FALSE(logo.isNull());
    ASSERT_FALSE(gradient.isNull());
    ASSERT_FALSE(close.isNull());
    EXPECT_EQ(logo.size(), QSize(392, 95));
    // A single column of 64 rows, which is why the checks below read it at x = 0.
    EXPECT_EQ(gradient.size(), QSize(1, 64));
    EXPECT_EQ(close.size(), QSize(23, 35));
    EXPECT_TRUE(logo.hasAlphaChannel());
    EXPECT_TRUE(close.hasAlphaChannel());
    EXPECT_FALSE(gradient.hasAlphaChannel());
    EXPECT_EQ(qAlpha(logo.pixel(0, 94)), 0);
    EXPECT_EQ(qAlpha(close.pixel(0, 0)), 0);

    for (int row = 0; row <= 13; ++row)
        EXPECT_EQ(gradient.pixel(0, row) & 0xFFFFFFu, 0xFFFFFFu) << row;
    const struct {
        int Row;
        Rgb Colour;
    } ramp[] = {{17, {232, 231, 231}}, {32, {192, 191, 191}}, {46, {146, 145, 145}}, {63, {97, 97, 97}}};
    for (const auto& r : ramp)
        EXPECT_EQ(At(gradient, 0, r.Row), r.Colour) << r.Row;
    // Begins at 14 so that the first comparison is with row 13, the last white one. From there
    // each row must be darker than the one above it, which also covers the rows between the
    // sampled colours.
    for (int row = 14; row < 64; ++row)
        EXPECT_LT(qRed(gradient.pixel(0, row)), qRed(gradient.pixel(0, row - 1))) << row;
}
