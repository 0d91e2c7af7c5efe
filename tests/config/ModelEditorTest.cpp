// The model editor on the real form: the model list, the side list and fields, the
// magnified grid and the depth bar driven by real clicks, and the deferred rebuild of
// the shared model buffer.
#include "config/EditorFixture.h"  // first: GL before any Qt header

#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "config/BGEdit.h"
#include "config/GradientButton.h"

namespace {

using editortest::EditorForm;

// Sides told apart by their depth.
TKVS_Model* ModelWithSides(const std::string& Name, int Sides)
{
    TKVS_Model* model = Models->Add(Name);
    // Side i gets depth i, so after a deletion the depths that remain tell which side went: 0, 1,
    // 3 means that side 2 is gone.
    for (int i = 0; i < Sides; ++i)
        model->AddSide()->Depth = static_cast<int8_t>(i);
    return model;
}

// The tests put their models into Models first and call FillForm afterwards, so that the widgets
// are filled from finished data. From then on the input goes through mouse and key events, and the
// results are read both from the widgets and from the models behind them.
class ModelEditorTest : public EditorForm {
protected:
    // Clicks the middle of the row's item. The click goes to the viewport because an item view
    // takes its mouse events there, and visualItemRect gives viewport coordinates. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void SelectSide(int Row)
    {
        // item() gives null for a row outside the list, so this is checked before its rectangle is
        // asked for.
        QListWidgetItem* item = M->SideListBox->item(Row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(M->SideListBox->viewport(), Qt::LeftButton, {},
                          M->SideListBox->visualItemRect(item).center());
        ASSERT_EQ(M->SideListBox->currentRow(), Row);
    }
    // Looks the side up through EditModel on each call, so it follows a change of model and the
    // renumbering after a deletion. The index is not checked.
    TKVS_ModelSide& Side(int i) { return *EditModel->GetSide(i); }
    // The list row doubles as the side index, so a row must be current; Qt reports -1 when there
    // is none.
    TKVS_ModelSide& Selected() { return Side(M->SideListBox->currentRow()); }
    void GridClick(Qt::MouseButton Button, int X, int Y)
    {
        QTest::mouseClick(M->SideGrid, Button, {}, QPoint(X, Y));
    }
};

TEST_F(ModelEditorTest, AddingAModelAppendsOneWholeTextureSideAndKeepsModelZeroShown)
{
    // The existing models have two sides and the names 0 to 2, so the single side and the name
    // "Model 3" can only belong to the added one.
    for (int i = 0; i < 3; ++i)
        ModelWithSides("Model " + std::to_string(i), 2);
    FillForm(4);
    QTest::mouseClick(M->ModelAdd, Qt::LeftButton);

    ASSERT_EQ(Models->Count(), 4);
    TKVS_Model* added = Models->GetModel(3);
    EXPECT_EQ(added->GetName(), "Model 3");
    ASSERT_EQ(added->SideCount(), 1);
    const TKVS_ModelSide& s = *added->GetSide(0);
    EXPECT_EQ(s.Side, 0);
    EXPECT_EQ(s.TextureSlot, 0);
    EXPECT_EQ(s.U1, 0);
    EXPECT_EQ(s.V1, 0);
    EXPECT_EQ(s.U2, 15);
    EXPECT_EQ(s.V2, 15);
    EXPECT_EQ(s.Depth, 0);
    EXPECT_EQ(M->ModelBox->currentIndex(), 0);
    // Both pointers are compared with a fresh lookup, because adding a model can move the list to
    // new storage and an old address would then no longer be model 0.
    EXPECT_EQ(EditModel, Models->GetModel(0));
    EXPECT_EQ(PreviewModel, Models->GetModel(0));
    ASSERT_EQ(B->BlockModel->count(), 4);
    EXPECT_EQ(B->BlockModel->itemText(3), "Model 3");
    // The new model is not built into the shared buffer at once; the running timer shows that the
    // rebuild is pending.
    EXPECT_TRUE(Form->ModelUpdateTimer->isActive());
}

TEST_F(ModelEditorTest, SideZeroCannotBeDeletedAndDeletingSideTwoOfFourSelectsSideOne)
{
    ModelWithSides("four", 4);
    FillForm(4);
    ASSERT_EQ(M->SideListBox->count(), 4);
    EXPECT_FALSE(M->SideDelete->isEnabled());
    // Qt gives no mouse events to a disabled button, so this click must leave all four sides in
    // place.
    QTest::mouseClick(M->SideDelete, Qt::LeftButton);
    EXPECT_EQ(EditModel->SideCount(), 4);

    SelectSide(2);
    EXPECT_TRUE(M->SideDelete->isEnabled());
    QTest::mouseClick(M->SideDelete, Qt::LeftButton);

    ASSERT_EQ(EditModel->SideCount(), 3);
    // Depth 3 at index 2 shows that the old side 3 moved down into the gap. Had the last side been
    // removed instead, the depths would read 0, 1, 2.
    EXPECT_EQ(Side(0).Depth, 0);
    EXPECT_EQ(Side(1).Depth, 1);
    EXPECT_EQ(Side(2).Depth, 3);
    ASSERT_EQ(M->SideListBox->count(), 3);
    // The rows are numbered anew, so what was "Side 3" now reads "Side 2".
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(M->SideListBox->item(i)->text(), "Side " + QString::number(i));
    EXPECT_EQ(M->SideListBox->currentRow(), 1);
}

TEST_F(ModelEditorTest, SideComboSetsSideAndSlotAndANewSideFollowsIt)
{
    ModelWithSides("one", 1);
    FillForm(4);
    Choose(M->SideCombo, 3);  // "3 - Right"
    EXPECT_EQ(M->SideCombo->currentText(), "3 - Right");
    EXPECT_EQ(Selected().Side, 3);
    EXPECT_EQ(Selected().TextureSlot, 3);
    EXPECT_EQ(M->SideTexBox->currentIndex(), 3);

    // The coupling runs one way: choosing a side also sets the slot, while choosing a slot leaves
    // the side alone. This also makes the two values differ for the next step.
    Choose(M->SideTexBox, 1);
    EXPECT_EQ(Selected().Side, 3);
    EXPECT_EQ(Selected().TextureSlot, 1);

    // The selected side now has side 3 but slot 1. The new side gets slot 3, so it follows the
    // side combo and does not copy the selected side's slot.
    QTest::mouseClick(M->ModelSideAdd, Qt::LeftButton);
    ASSERT_EQ(EditModel->SideCount(), 2);
    EXPECT_EQ(M->SideListBox->currentRow(), 1);
    EXPECT_EQ(Side(1).Side, 3);
    EXPECT_EQ(Side(1).TextureSlot, 3);
    EXPECT_EQ(Side(0).TextureSlot, 1);
    EXPECT_EQ(M->SideTexBox->currentIndex(), 3) << "the new side is shown";
}

TEST_F(ModelEditorTest, FlipBoxesStoreTheirSumAndShowingASideKeepsItsFlip)
{
    TKVS_Model* model = ModelWithSides("two", 2);
    // Flip is a sum of 1 for X and 2 for Y, so 2 checks only the Y box, 1 only the X box and 3
    // would check both.
    model->GetSide(0)->Flip = 2;
    model->GetSide(1)->Flip = 1;
    FillForm(4);
    EXPECT_FALSE(M->FlipTexX->isChecked());
    EXPECT_TRUE(M->FlipTexY->isChecked());

    SelectSide(1);
    EXPECT_TRUE(M->FlipTexX->isChecked());
    EXPECT_FALSE(M->FlipTexY->isChecked());
    // Going from flip 2 to flip 1 changes both boxes. If a half-finished state were stored while
    // they are being set, one of the sides would end up with 0 or 3 here.
    EXPECT_EQ(Side(1).Flip, 1);
    EXPECT_EQ(Side(0).Flip, 2);

    // Y adds 2 to the stored 1 and gives 3; taking X away again leaves 2.
    QTest::mouseClick(M->FlipTexY, Qt::LeftButton);
    EXPECT_EQ(Side(1).Flip, 3);
    QTest::mouseClick(M->FlipTexX, Qt::LeftButton);
    EXPECT_EQ(Side(1).Flip, 2);
}

TEST_F(ModelEditorTest, FieldsStoreWhatIsTypedAndShowTheSelectedSide)
{
    TKVS_Model* model = ModelWithSides("two", 2);
    // This reference is used to the end of the test, which neither adds nor removes sides.
    TKVS_ModelSide& second = *model->GetSide(1);
    second.TexOffsetU = -3;
    second.TexOffsetV = 7;
    second.UVRotation = 90;
    second.YRotation = -45;
    second.YOffset = 4;
    second.DoubleSided = 1;
    FillForm(4);
    SelectSide(1);
    EXPECT_EQ(M->SideTexX->text(), "-3");
    EXPECT_EQ(M->SideTexY->text(), "7");
    EXPECT_EQ(M->TexAngle->text(), "90");
    EXPECT_EQ(M->VectAngle->text(), "-45");
    EXPECT_EQ(M->YPosOffset->text(), "4");
    EXPECT_TRUE(M->DoubleSided->isChecked());
    // The box shows the stored flag but is disabled, so it cannot be changed from here.
    EXPECT_FALSE(M->DoubleSided->isEnabled());
    // Values from a file past what can be typed are shown whole and kept.
    model->GetSide(0)->TexOffsetU = 1000;
    model->GetSide(0)->UVRotation = -1000;
    SelectSide(0);
    EXPECT_EQ(M->SideTexX->text(), "1000");
    EXPECT_EQ(M->TexAngle->text(), "-1000");
    EXPECT_EQ(model->GetSide(0)->TexOffsetU, 1000);
    EXPECT_EQ(model->GetSide(0)->UVRotation, -1000);
    SelectSide(1);
    // Comparing the serialised records covers every byte that SideToBytes writes, not just the
    // fields shown in a box. The visit to side 0 in between puts 1000 and -1000 into the same
    // boxes, which must not leak into side 1.
    uint8_t before[KVS_SideRecordSize], after[KVS_SideRecordSize];
    SideToBytes(second, before);
    SelectSide(0);
    SelectSide(1);
    SideToBytes(second, after);
    EXPECT_TRUE(std::equal(before, before + KVS_SideRecordSize, after)) << "showing changes nothing";

    // The texts include negative numbers, whose first key gives a lone minus sign, and the field
    // must get through that state to the final value.
    const std::pair<TBGEdit*, const char*> typed[] = {
        {M->SideTexX, "12"}, {M->SideTexY, "-16"}, {M->TexAngle, "-300"},
        {M->VectAngle, "270"}, {M->YPosOffset, "-9"}};
    for (auto [edit, text] : typed) {
        edit->setFocus();
        // Selecting everything makes the first key replace the old text instead of adding to it.
        // No Enter follows, so the value has to reach the side while it is typed.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    EXPECT_EQ(second.TexOffsetU, 12);
    EXPECT_EQ(second.TexOffsetV, -16);
    EXPECT_EQ(second.UVRotation, -300);
    EXPECT_EQ(second.YRotation, 270);
    EXPECT_EQ(second.YOffset, -9);
    EXPECT_EQ(model->GetSide(0)->TexOffsetU, 1000) << "only the selected side changes";
}

TEST_F(ModelEditorTest, ANameOfTwentyFiveCharactersKeepsTwentyInTheModelAndBothLists)
{
    ModelWithSides("first", 1);
    ModelWithSides("second", 1);
    FillForm(4);
    M->ModelName->setFocus();
    M->ModelName->selectAll();
    // Twenty-five letters, A to Y. The edit keeps them all, while the model and both lists stop at
    // the twentieth, T.
    QTest::keyClicks(M->ModelName, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(M->ModelName->text(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(Models->GetModel(0)->GetName(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(M->ModelBox->itemText(0), "ABCDEFGHIJKLMNOPQRST");
    // Changing the text of the current item must not move the selection, or the following keys
    // would rename another model.
    EXPECT_EQ(M->ModelBox->currentIndex(), 0);
    EXPECT_EQ(B->BlockModel->itemText(0), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(B->BlockModel->itemText(1), "second");
}

TEST_F(ModelEditorTest, ChoosingAModelShowsItsSides)
{
    ModelWithSides("one", 1);
    ModelWithSides("three", 3);
    FillForm(4);
    Choose(M->ModelBox, 1);
    EXPECT_EQ(EditModel, Models->GetModel(1));
    EXPECT_EQ(PreviewModel, Models->GetModel(1));
    EXPECT_EQ(M->ModelName->text(), "three");
    EXPECT_EQ(M->SideListBox->count(), 3);
}

// Pixels are compared with this colour exactly, without a tolerance.
const QColor FormColour(220, 220, 221);

// What the screen shows of a widget.
QImage OnScreen(QWidget* W)
{
    // Grabs from the screen itself, hence window 0 and global coordinates. QWidget::grab would
    // paint the widget afresh and so could not reveal an old picture still standing on the screen.
    const QPoint At = W->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, At.x(), At.y(), W->width(), W->height()).toImage();
}

// The picture that the screen shows of W within ten seconds (frames reach the screen
// later under load) when Shows accepts one; otherwise the last one grabbed.
QImage WaitOnScreen(QWidget* W, const std::function<bool(const QImage&)>& Shows)
{
    // Grabs at least once, and qWait lets events and repaints run before each grab. Running out of
    // time is not reported, so the caller has to test the returned picture again.
    QElapsedTimer Clock;
    Clock.start();
    QImage Last;
    do {
        QTest::qWait(50);
        Last = OnScreen(W);
    } while (!Shows(Last) && Clock.elapsed() < 10000);
    return Last;
}

bool AllOf(const QImage& Picture, const QColor& Colour)
{
    for (int Y = 0; Y < Picture.height(); ++Y)
        for (int X = 0; X < Picture.width(); ++X)
            if (Picture.pixelColor(X, Y) != Colour)
                return false;
    // A null picture has no pixels and would pass the loops unchecked, so it is refused here.
    return !Picture.isNull();
}

// Choosing a model without sides (only files make them) clears the grid on screen to
// the form's colour rather than leaving the previous model's grid standing.
TEST_F(ModelEditorTest, AModelWithoutSidesShowsTheGridInTheFormsColour)
{
    ModelWithSides("sides", 2);
    Models->Add("none");
    FillForm(4);
    // With the flashing stopped, no periodic redraw can stand in for the one that choosing the
    // model has to cause.
    Form->GridFlashUpdate->stop();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    // The grid's black lines.
    const QImage Grid = WaitOnScreen(M->SideGrid, [](const QImage& P) { return P.pixelColor(0, 0) == Qt::black; });
    // The wait also returns when its time is up, so the line colour is checked again. Without a
    // grid on the screen first, the clearing below would prove nothing.
    ASSERT_EQ(Grid.pixelColor(0, 0), QColor(Qt::black)) << "the first model's grid shows";

    Choose(M->ModelBox, 1);
    EXPECT_TRUE(AllOf(WaitOnScreen(M->SideGrid, [](const QImage& P) { return AllOf(P, FormColour); }), FormColour));
}

// A click on the list below its items, or a Ctrl+click on the selected item, leaves the
// selected side highlighted.
TEST_F(ModelEditorTest, TheSelectedSideStaysHighlighted)
{
    ModelWithSides("two", 2);
    FillForm(4);
    SelectSide(1);
    QListWidget* List = M->SideListBox;
    const QRect Last = List->visualItemRect(List->item(1));
    // Makes sure that the point 20 pixels below the last item still lies inside the viewport.
    ASSERT_LT(Last.bottom() + 20, List->viewport()->height());
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, QPoint(Last.center().x(), Last.bottom() + 20));
    // Qt keeps the current row and the selection apart: the row can stay while the highlight is
    // lost, so both are checked.
    EXPECT_EQ(List->currentRow(), 1);
    EXPECT_EQ(List->selectedItems(), QList<QListWidgetItem*>{List->item(1)});
    // In Qt a Ctrl+click normally toggles a selected item off.
    QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::ControlModifier, Last.center());
    EXPECT_EQ(List->currentRow(), 1);
    EXPECT_EQ(List->selectedItems(), QList<QListWidgetItem*>{List->item(1)});
}

// ---------------------------------------------------------------------------
// The grid and the depth bar

class SideGridTest : public ModelEditorTest {
protected:
    // The base class sets the form up first, and the model with its offset must exist before
    // FillForm shows it.
    void SetUp() override
    {
        ModelEditorTest::SetUp();
        TKVS_Model* model = ModelWithSides("grid", 1);
        // Far off the atlas, so every texel shows its base colour.
        model->GetSide(0)->TexOffsetU = 10000;
        FillForm(4);
        // The flashing is driven by hand here.
        Form->GridFlashUpdate->stop();
        // Puts the flashing into a known phase. Setting the colour repaints nothing by itself, so
        // the grid is refreshed afterwards.
        GridSelectColour = QColor(0, 128, 0);
        M->RefreshSideGrid();
    }
    // Reads the top left pixel of a texel's 4 x 4 square; one pixel of line makes the step 5, so
    // texel (8, 7) is read at (41, 36). grab() paints the widget anew, so no waiting is needed.
    QColor TexelShown(int I, int J)
    {
        return M->SideGrid->grab().toImage().pixelColor(1 + 5 * I, 1 + 5 * J);
    }
};

TEST_F(SideGridTest, LeftAndRightClicksPickTheCornersAndTheGridShowsTheRectangle)
{
    GridClick(Qt::LeftButton, 1, 1);
    // Pixel 80 is the closing line behind the last texel and still counts as that texel: (80 - 1)
    // / 5 = 15.
    GridClick(Qt::RightButton, 80, 80);
    EXPECT_EQ(Selected().U1, 0);
    EXPECT_EQ(Selected().V1, 0);
    EXPECT_EQ(Selected().U2, 15);
    EXPECT_EQ(Selected().V2, 15);

    GridClick(Qt::LeftButton, 41, 21);  // column 8, row 4
    GridClick(Qt::RightButton, 0, 40);  // column 0, row 7
    // The right click lies left of U1: the corners are put back in order.
    EXPECT_EQ(Selected().U1, 0);
    // U arrives as 8 and 0 and is swapped, while V arrives as 4 and 7 and stays: each axis is
    // ordered by itself.
    EXPECT_EQ(Selected().U2, 8);
    EXPECT_EQ(Selected().V1, 4);
    EXPECT_EQ(Selected().V2, 7);

    const QColor green(0, 128, 0);
    // The first two texels are opposite corners of the rectangle, which includes its edges. The
    // next two lie one column to the right of it and one row above it.
    EXPECT_EQ(TexelShown(0, 4), green);
    EXPECT_EQ(TexelShown(8, 7), green);
    EXPECT_EQ(TexelShown(9, 7), QColor(Qt::white));
    EXPECT_EQ(TexelShown(4, 3), QColor(Qt::white));
    const QImage shown = M->SideGrid->grab().toImage();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(5, 3), QColor(Qt::black)) << "the line between texels";
    // Sixteen texels of 5 pixels put the closing line at pixel 80.
    EXPECT_EQ(shown.pixelColor(80, 80), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(4, 4), QColor(Qt::white)) << "texel (0, 0) is 4 x 4 pixels";

    // Each direct call stands for one timer tick, and two of them go from green to red and back.
    M->GridFlashUpdateTimer();
    EXPECT_EQ(TexelShown(0, 4), QColor(255, 0, 0));
    M->GridFlashUpdateTimer();
    EXPECT_EQ(TexelShown(0, 4), green);
}

TEST_F(SideGridTest, ALeftClickRightOfTheSecondCornerBecomesTheSecondCorner)
{
    Selected().U2 = 5;
    // Pixel 61 is column 12. That is past U2 = 5, so the corners trade places and the old second
    // corner becomes the first.
    GridClick(Qt::LeftButton, 1 + 5 * 12, 1);
    EXPECT_EQ(Selected().U1, 5);
    EXPECT_EQ(Selected().U2, 12);
}

TEST_F(SideGridTest, DepthBarClicksSetTheDepthAndTheGapBetweenChangesNothing)
{
    // The bar has 17 cells, 5 pixels apart, for depths -8 to 8. X = 43 is cell 8, depth 0; X = 20
    // is cell 3, depth -5; X = 86 lies past the last cell and still gives 8. The point (40, 85) is
    // in the gap above the bar, so it must keep the 8 of the click before it, which makes the
    // order of the entries matter.
    const std::pair<QPoint, int> clicks[] = {
        {{43, 92}, 0}, {{1, 92}, -8}, {{86, 92}, 8}, {{40, 85}, 8}, {{20, 91}, -5}};
    for (auto [at, depth] : clicks) {
        // The timer is stopped before each click, so finding it active afterwards is the work of
        // that click alone, even of the one in the gap.
        Form->ModelUpdateTimer->stop();
        GridClick(Qt::LeftButton, at.x(), at.y());
        EXPECT_EQ(Selected().Depth, depth) << at.x() << ", " << at.y();
        EXPECT_TRUE(Form->ModelUpdateTimer->isActive()) << "every click restarts the timer";
    }
    const QImage shown = M->SideGrid->grab().toImage();
    EXPECT_EQ(shown.pixelColor(1 + 5 * 3, 90), QColor(0, 128, 0)) << "cell 3 is depth -5";
    EXPECT_EQ(shown.pixelColor(1 + 5 * 8, 90), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(85, 89), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(40, 85), QColor(220, 220, 221)) << "the form's colour";
}

TEST_F(SideGridTest, TexelsShowTheChosenSlotTexture)
{
    // Takes back the far offset from SetUp, so the texels read the atlas again.
    Selected().TexOffsetU = 0;
    // Two textures of the generated game that differ in texel (0, 0).
    Choose(M->TerrainCombo, 0);
    M->RefreshSideGrid();
    const QColor first = TexelShown(0, 0);
    bool differs = false;
    // Stops at the first texture that differs and leaves slot 0 on it; this is the choice that the
    // button then copies.
    for (int item = 1; item < M->TerrainCombo->count() && !differs; ++item) {
        Choose(M->TerrainCombo, item);
        differs = TexelShown(0, 0) != first;
        EXPECT_EQ(ModelSlotTextures[0], M->TerrainCombo->ItemObject(item).toInt());
    }
    EXPECT_TRUE(differs);
    // "All" copies slot 0's choice to the other five.
    QTest::mouseClick(M->ModelAllButton, Qt::LeftButton);
    for (int k = 1; k < 6; ++k)
        EXPECT_EQ(ModelSlotTextures[static_cast<size_t>(k)], ModelSlotTextures[0]) << k;
    EXPECT_EQ(M->TerrainCombo6->currentIndex(), M->TerrainCombo->currentIndex());
}

// ---------------------------------------------------------------------------
// The deferred rebuild

class ModelRebuildTest : public ModelEditorTest {
protected:
    void SetUp() override
    {
        ModelEditorTest::SetUp();
        ModelWithSides("edited", 1);
        FillForm(4);
    }
    // Opening the preview also triggers a first build of the buffer. The window must be exposed
    // before anything is read from the screen.
    void OpenPreview()
    {
        QTest::mouseClick(Form->GradientButton1, Qt::LeftButton);
        ASSERT_TRUE(FrmPreview->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmPreview));
    }
    // A burst of three edits with no event processing between them.
    void ThreeEdits()
    {
        // The added side becomes the selected one, so the grid click and the flip both edit it.
        QTest::mouseClick(M->ModelSideAdd, Qt::LeftButton);
        GridClick(Qt::LeftButton, 20, 20);
        QTest::mouseClick(M->FlipTexX, Qt::LeftButton);
    }
    // The middle of the preview as the X server shows it, a few frames on.
    QColor PreviewMiddle()
    {
        // The waits process events so that new frames are drawn, and glFinish lets the drawing
        // commands complete before the screen is read.
        for (int i = 0; i < 3; ++i)
            QTest::qWait(30);
        glFinish();
        const QRect r = FrmPreview->geometry();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, r.center().x(), r.center().y(), 1, 1)
            .toImage()
            .pixelColor(0, 0);
    }
};

TEST_F(ModelRebuildTest, ThreeEditsRebuildTheBufferOnceHalfASecondAfterTheLast)
{
    OpenPreview();
    // Showing the side stored its fields back and started the timer: let that run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->ModelUpdateTimer->isActive(); }, 10000));
    // Taken only after the timer has run out; otherwise the rebuild that was still pending would
    // be counted as the burst's.
    const int before = M->ModelBuilds;
    ASSERT_EQ(Models->QuadCount(), 1) << "the preview's start-up builds the buffer";
    QElapsedTimer clock;
    ThreeEdits();
    // Started after the last edit, when its timer is already running, so the measured time can
    // fall a little short of half a second; hence the limit of 450.
    clock.start();
    // No events have been processed since the edits, so the timer cannot have fired: an unchanged
    // count shows that the edits themselves build nothing.
    EXPECT_EQ(M->ModelBuilds, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return M->ModelBuilds == before + 1; }, 10000)) << M->ModelBuilds;
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(Models->QuadCount(), 2) << "the added side is in the buffer";
    EXPECT_FALSE(Form->ModelUpdateTimer->isActive());
    // Longer than the timer's delay, so a second rebuild would have shown up by now.
    QTest::qWait(800);
    EXPECT_EQ(M->ModelBuilds, before + 1);
}

TEST_F(ModelRebuildTest, NothingIsBuiltWhileThePreviewIsClosed)
{
    ThreeEdits();
    // The timer still starts and runs out with the preview closed; it just leads to no build.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->ModelUpdateTimer->isActive(); }, 10000));
    QTest::qWait(800);
    EXPECT_EQ(M->ModelBuilds, 0);
    EXPECT_EQ(Models->QuadCount(), 0);
}

TEST_F(ModelRebuildTest, AddingBlocksAndModelsWhileThePreviewDrawsKeepsItDrawing)
{
    // A whole cube in the first texture, spun on the block page.
    TKVS_Model* cube = Models->GetModel(0);
    // The model from SetUp already has its side 0, so five more with sides 1 to 5 complete the six
    // faces.
    for (int i = 0; i < 5; ++i)
        cube->AddSide()->Side = static_cast<uint8_t>(i + 1);
    // Even sides go to -8 and odd ones to 8, which puts opposite faces 16 apart, as far as the
    // grid is wide.
    for (int i = 0; i < 6; ++i)
        cube->GetSide(i)->Depth = static_cast<int8_t>(i % 2 == 0 ? -8 : 8);
    FillForm(5);
    QTest::mouseClick(B->BlockAddButton, Qt::LeftButton);
    OpenPreview();
    const QColor clear(155, 147, 206);
    ASSERT_NE(PreviewMiddle(), clear) << "the block is drawn";
    int builds = M->ModelBuilds;

    for (int round = 0; round < 3; ++round) {
        // Enough blocks and models that the lists move to new storage.
        for (int i = 0; i < 40; ++i) {
            // Each added model brings one side and blocks add none, so the buffer grows by 40
            // quads a round: 46, 86, then 126.
            QTest::mouseClick(B->BlockAddButton, Qt::LeftButton);
            QTest::mouseClick(M->ModelAdd, Qt::LeftButton);
        }
        // The pointer is compared with a fresh lookup, since the growing list may have moved the
        // blocks it pointed to before.
        ASSERT_EQ(PreviewBlock, Blocks->GetBlock(Blocks->Count() - 1)) << "the new block is shown";
        // Waiting for a new build alone is not enough: the timer must be idle too, so that no
        // later build is pending when the quads are counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return M->ModelBuilds > builds && !Form->ModelUpdateTimer->isActive(); }, 10000));
        builds = M->ModelBuilds;
        EXPECT_EQ(Models->QuadCount(), 6 + 40 * (round + 1)) << "every added model is in the buffer";
        EXPECT_NE(PreviewMiddle(), clear) << "round " << round;
        EXPECT_EQ(PreviewBlock, Blocks->GetBlock(Blocks->Count() - 1));
    }
    // Back on the model page the preview spins the edited model from the new buffer.
    Form->SettingTabs->setCurrentIndex(4);
    EXPECT_EQ(PreviewModel, Models->GetModel(0));
    EXPECT_NE(PreviewMiddle(), clear);
}

}  // namespace
