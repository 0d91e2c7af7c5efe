// The block editor on the real form: the sorted block list, adding and relabelling,
// the model choice with the slots it shows, textures, tints and both "All" buttons.
#include "config/EditorFixture.h"  // first: GL before any Qt header

#include <QAbstractItemView>
#include <QFrame>

#include "config/BGEdit.h"
#include "config/GradientButton.h"

namespace {

using editortest::EditorForm;

// Fills the real form from small model and block lists built in memory, works its fields, panels
// and buttons, and compares the widgets with the block records behind them. Models and starting
// blocks are added before FillForm, which puts them on the form and selects the first label.
// EditBlock and PreviewBlock then point to the block shown. Blocks keeps the order of adding while
// the combo is sorted, so a row number and a GetBlock index can mean different blocks.
class BlockEditorTest : public EditorForm {
protected:
    // Model 0 a whole cube over slots 0..5, model 1 three sides naming slots 0, 0 and 2.
    void TwoModels()
    {
        TKVS_Model* cube = Models->Add("cube");
        for (uint8_t k = 0; k < 6; ++k)
            cube->AddSide()->TextureSlot = k;
        TKVS_Model* partial = Models->Add("partial");
        for (uint8_t k : {0, 0, 2})
            partial->AddSide()->TextureSlot = k;
    }
    TKVS_Block* AddBlock(const std::string& Name, uint16_t ID, uint16_t Data)
    {
        TKVS_Block* block = Blocks->AddBlock(Name, ID, Data);
        // Slots alternate between textures 0 and 1, so a copy from slot 0 to the others can be
        // told from the starting state.
        for (int k = 0; k < 6; ++k)
            block->SetTexture(k, TextureName(k % 2));
        return block;
    }
    // Asks whether the widget would show if B did, so the answer does not depend on B itself being
    // on screen.
    bool Shown(QWidget* W) { return W->isVisibleTo(B); }
    void ClickPanel(QFrame* Panel) { QTest::mouseClick(Panel, Qt::LeftButton, {}, QPoint(13, 13)); }
    void Type(TBGEdit* Edit, const char* Text)
    {
        Edit->setFocus();
        // Selecting everything first makes the typed text replace the old value instead of joining
        // it.
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }
};

TEST_F(BlockEditorTest, TheListIsSortedByPaddedLabelAndTheFirstLabelIsShown)
{
    TwoModels();
    AddBlock("b", 5, 0);
    AddBlock("a", 1, 10);
    AddBlock("c", 1, 2);
    // Padding is to four digits, so a five-digit ID keeps its length; it still sorts last here
    // because "1" comes after "0".
    AddBlock("big", 12345, 0);
    FillForm(5);
    ASSERT_EQ(B->BlocksCombo->count(), 4);
    EXPECT_EQ(B->BlocksCombo->itemText(0), "0001:0002 c");
    EXPECT_EQ(B->BlocksCombo->itemText(1), "0001:0010 a");
    EXPECT_EQ(B->BlocksCombo->itemText(2), "0005:0000 b");
    EXPECT_EQ(B->BlocksCombo->itemText(3), "12345:0000 big");
    // "c" was added third, so it is index 2 in Blocks although it is row 0 in the combo.
    EXPECT_EQ(EditBlock, Blocks->GetBlock(2));
    EXPECT_EQ(PreviewBlock, Blocks->GetBlock(2));
    EXPECT_EQ(B->BlockID1->text(), "1");
    EXPECT_EQ(B->BlockID2->text(), "2");
    EXPECT_EQ(B->BlockName->text(), "c");
}

TEST_F(BlockEditorTest, AddingABlockAppendsItWithTheFirstTextureAndShowsIt)
{
    TwoModels();
    for (uint16_t id = 1; id <= 3; ++id)
        AddBlock("stone", id, 0);
    FillForm(5);
    QTest::mouseClick(B->BlockAddButton, Qt::LeftButton);

    ASSERT_EQ(Blocks->Count(), 4);
    TKVS_Block* added = Blocks->GetBlock(3);
    // The name takes the number of blocks before the click, here 3.
    EXPECT_EQ(added->GetName(), "Block 3");
    EXPECT_EQ(added->FID, 0);
    EXPECT_EQ(added->FData, 0);
    EXPECT_EQ(added->FModelID, 0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(added->GetTexture(k), TextureName(0)) << k;
        EXPECT_EQ(added->GetTexID(k), 0) << k;
        const TKVS_Colour c = added->GetColour(k);
        EXPECT_EQ(c.R + c.G + c.B, 3.0f) << k;
    }
    EXPECT_EQ(EditBlock, added);
    EXPECT_EQ(PreviewBlock, added);
    // With ID and data both 0 the new block sorts to the front of the combo, while in Blocks it is
    // the last.
    EXPECT_EQ(B->BlocksCombo->currentText(), "0000:0000 Block 3");
    EXPECT_EQ(B->BlockName->text(), "Block 3");
    EXPECT_EQ(B->BlockTexCombo0->currentIndex(), TextureComboIndex(0));
    // TextureComboIndex could itself give -1 for a missing texture, and the equality above would
    // then pass with nothing selected.
    EXPECT_GE(B->BlockTexCombo0->currentIndex(), 0);
}

TEST_F(BlockEditorTest, TypingRelabelsTheItemInPlaceUntilTheNextRebuild)
{
    TwoModels();
    AddBlock("first", 1, 0);
    AddBlock("second", 2, 0);
    FillForm(5);
    Type(B->BlockID1, "9");
    Type(B->BlockName, "moved");
    EXPECT_EQ(Blocks->GetBlock(0)->FID, 9);
    EXPECT_EQ(Blocks->GetBlock(0)->GetName(), "moved");
    // By its label the block now belongs after 0002, but the row must not jump while the user is
    // typing.
    EXPECT_EQ(B->BlocksCombo->itemText(0), "0009:0000 moved");
    EXPECT_EQ(B->BlocksCombo->itemText(1), "0002:0000 second");
    EXPECT_EQ(B->BlocksCombo->currentIndex(), 0);
    Type(B->BlockID1, "12345");
    EXPECT_EQ(B->BlockID1->text(), "123") << "three characters are typed at most";
    Type(B->BlockID2, "77");
    EXPECT_EQ(Blocks->GetBlock(0)->FData, 77);

    // Only a rebuild sorts again: "0002:0000" now comes before "0123:0077".
    B->BuildBlockList(0);
    EXPECT_EQ(B->BlocksCombo->itemText(0), "0002:0000 second");
    EXPECT_EQ(B->BlocksCombo->itemText(1), "0123:0077 moved");
}

TEST_F(BlockEditorTest, ShowingABlockWithALongIdKeepsIt)
{
    TwoModels();
    // 65535 is the largest value a uint16_t holds. Both numbers are longer than the three
    // characters that can be typed, so filling the fields must neither cut them nor write a cut
    // value back to the block.
    AddBlock("big", 12345, 65535);
    FillForm(5);
    EXPECT_EQ(B->BlockID1->text(), "12345");
    EXPECT_EQ(B->BlockID2->text(), "65535");
    EXPECT_EQ(Blocks->GetBlock(0)->FID, 12345);
    EXPECT_EQ(Blocks->GetBlock(0)->FData, 65535);
}

TEST_F(BlockEditorTest, AddingAModelKeepsTheBlocksModelShown)
{
    TwoModels();
    AddBlock("block", 1, 0)->SetModel(1);
    FillForm(5);
    ASSERT_EQ(B->BlockModel->currentIndex(), 1);
    // The new model makes the model list grow from two to three entries; the block's choice must
    // survive that.
    QTest::mouseClick(M->ModelAdd, Qt::LeftButton);
    EXPECT_EQ(B->BlockModel->count(), 3);
    EXPECT_EQ(B->BlockModel->currentIndex(), 1);
}

TEST_F(BlockEditorTest, AModelNamingSlotsZeroAndTwoShowsTwoSlotRows)
{
    TwoModels();
    AddBlock("block", 1, 0);
    FillForm(5);
    // Model 0 names all six slots, so each row shows.
    for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(Shown(BlockTexCombos[static_cast<size_t>(k)])) << k;
        EXPECT_TRUE(Shown(BlockPanels[static_cast<size_t>(k)])) << k;
    }
    // Model 1 names slots 0, 0 and 2; the repeated slot still gives one row, so rows 0 and 2
    // remain.
    Choose(B->BlockModel, 1);
    EXPECT_EQ(Blocks->GetBlock(0)->FModelID, 1);
    for (int k = 0; k < 6; ++k) {
        const bool used = k == 0 || k == 2;
        EXPECT_EQ(Shown(BlockTexCombos[static_cast<size_t>(k)]), used) << k;
        EXPECT_EQ(Shown(BlockPanels[static_cast<size_t>(k)]), used) << k;
    }
    // The textures of the hidden slots stay in the block.
    EXPECT_EQ(Blocks->GetBlock(0)->GetTexture(1), TextureName(1));
}

TEST_F(BlockEditorTest, AModelIndexPastTheListShowsNoModelAndIsKeptUntilOneIsPicked)
{
    TwoModels();
    TKVS_Block* block = AddBlock("stray", 1, 0);
    // Two models exist, so 7 matches no row and the combo shows -1, which must not be written back
    // to the block.
    block->SetModel(7);
    FillForm(5);
    EXPECT_EQ(B->BlockModel->currentIndex(), -1);
    EXPECT_EQ(block->FModelID, 7);
    // Edits of other fields leave the index alone.
    Type(B->BlockName, "renamed");
    // This button copies slot 0's texture to the other slots; the model index must come through
    // unchanged.
    QTest::mouseClick(B->PngSpeedButton2, Qt::LeftButton);
    EXPECT_EQ(block->FModelID, 7);
    Choose(B->BlockModel, 1);
    EXPECT_EQ(block->FModelID, 1);
}

TEST_F(BlockEditorTest, ColourAllReachesHiddenSlotsAndTextureAllCopiesSlotZero)
{
    TwoModels();
    TKVS_Block* block = AddBlock("block", 1, 0);
    // Model 1 leaves slots 1, 3, 4 and 5 hidden; the assertion on panel 3 makes sure the test
    // really covers a hidden slot.
    block->SetModel(1);
    block->SetColour(0, TKVS_Colour{1.0f, 0.0f, 0.0f});
    FillForm(5);
    ASSERT_FALSE(Shown(B->BlockPanel3));
    QTest::mouseClick(B->PngSpeedButton3, Qt::LeftButton);
    for (int k = 1; k < 6; ++k) {
        const TKVS_Colour c = block->GetColour(k);
        EXPECT_EQ(c.R, 1.0f) << k;
        EXPECT_EQ(c.G, 0.0f) << k;
        EXPECT_EQ(c.B, 0.0f) << k;
        EXPECT_EQ(PanelColour(BlockPanels[static_cast<size_t>(k)]), QColor(255, 0, 0)) << k;
        // Goes beyond equal colour values: the slots must share the same colour index.
        EXPECT_EQ(block->FColourIndexes[k], block->FColourIndexes[0]) << k;
    }

    // No slot held texture 3 before, so finding it in slots 1 to 5 can only come from the button.
    Choose(B->BlockTexCombo0, TextureComboIndex(3));
    EXPECT_EQ(block->GetTexture(0), TextureName(3));
    QTest::mouseClick(B->PngSpeedButton2, Qt::LeftButton);
    for (int k = 1; k < 6; ++k) {
        EXPECT_EQ(block->GetTexture(k), TextureName(3)) << k;
        EXPECT_EQ(block->GetTexID(k), 3) << k;
    }
}

TEST_F(BlockEditorTest, TheColourDialogChangesPanelAndBlockOnlyWhenConfirmed)
{
    TwoModels();
    TKVS_Block* block = AddBlock("block", 1, 0);
    FillForm(5);
    QColor asked;
    // The callback changes the colour and still returns false, so the test fails if the form takes
    // the colour without looking at the result.
    Form->AskColour = [&asked](QColor& Colour) {
        asked = Colour;
        Colour = QColor(10, 20, 30);
        return false;
    };
    ClickPanel(B->BlockPanel2);
    EXPECT_EQ(asked, QColor(255, 255, 255)) << "the dialog starts from the panel's colour";
    EXPECT_EQ(PanelColour(B->BlockPanel2), QColor(255, 255, 255));
    EXPECT_EQ(block->GetColour(2).G, 1.0f);

    // Returning true confirms. The channels are stored divided by 255: 51 gives 0.2, 102 gives 0.4
    // and 255 gives 1.
    Form->AskColour = [](QColor& Colour) {
        Colour = QColor(51, 102, 255);
        return true;
    };
    ClickPanel(B->BlockPanel2);
    EXPECT_EQ(PanelColour(B->BlockPanel2), QColor(51, 102, 255));
    EXPECT_FLOAT_EQ(block->GetColour(2).R, 0.2f);
    EXPECT_FLOAT_EQ(block->GetColour(2).G, 0.4f);
    EXPECT_FLOAT_EQ(block->GetColour(2).B, 1.0f);
    EXPECT_EQ(block->GetColour(1).G, 1.0f) << "other slots keep theirs";
}

TEST_F(BlockEditorTest, ATextureTheAtlasDoesNotHoldShowsNoSelection)
{
    TwoModels();
    TKVS_Block* block = AddBlock("block", 1, 0);
    block->SetTexture(4, "assets/kelvaro/textures/blocks/not_there.png");
    FillForm(5);
    EXPECT_EQ(B->BlockTexCombo4->currentIndex(), -1);
    // The neighbouring slot still finds its texture, so one unknown name does not upset the other
    // combos.
    EXPECT_GE(B->BlockTexCombo3->currentIndex(), 0);
    // Picking a listed texture replaces the unknown name and sets the matching texture id.
    Choose(B->BlockTexCombo4, TextureComboIndex(2));
    EXPECT_EQ(block->GetTexture(4), TextureName(2));
    EXPECT_EQ(block->GetTexID(4), 2);
}

TEST_F(BlockEditorTest, WithoutBlocksOnlyAddDoesAnything)
{
    TwoModels();
    FillForm(5);
    EXPECT_EQ(EditBlock, nullptr);
    // With EditBlock null, typing, the colour button and a panel click must neither fail nor
    // create a block.
    Type(B->BlockName, "nothing");
    QTest::mouseClick(B->PngSpeedButton3, Qt::LeftButton);
    ClickPanel(B->BlockPanel0);
    EXPECT_EQ(Blocks->Count(), 0);
    QTest::mouseClick(B->BlockAddButton, Qt::LeftButton);
    ASSERT_EQ(Blocks->Count(), 1);
    EXPECT_EQ(EditBlock, Blocks->GetBlock(0));
    // No block existed before the click, so the number in the name is 0.
    EXPECT_EQ(Blocks->GetBlock(0)->GetName(), "Block 0");
}

// The dropped-down block list shows 20 items and scrolls the rest, also where the
// style would drop a list down as a menu of every item.
TEST_F(BlockEditorTest, TheBlockListDropsDownTwentyItems)
{
    TwoModels();
    // 23 blocks are more than the 20 that fit, so the list has to scroll.
    for (uint16_t i = 0; i < 23; ++i)
        AddBlock("block", i, 0);
    FillForm(5);
    TBGComboBox* Combo = B->BlocksCombo;
    ASSERT_EQ(Combo->count(), 23);
    Combo->showPopup();
    QAbstractItemView* View = Combo->view();
    // The popup has its final size only once its window is on screen, so measuring waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View->window()));
    // Whole-number division drops a partly shown item. The next check looks 2 pixels above the
    // bottom edge and must find row 19, the twentieth counting from 0.
    EXPECT_EQ(View->viewport()->height() / Combo->ItemHeight, 20);
    EXPECT_EQ(View->indexAt(QPoint(2, View->viewport()->height() - 2)).row(), 19);
    Combo->hidePopup();
}

}  // namespace
