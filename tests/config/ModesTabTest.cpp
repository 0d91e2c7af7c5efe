// The Modes page driven by clicks and keys: the scene list shows each scene's background
// and settings, the settings write into the scenes at once, and the open page makes the
// selected scene the preview's.
#include "config/PagesFixture.h"

#include <QLabel>
#include <QStackedWidget>

#include "config/BGEdit.h"
#include "config/ModesTab.h"
#include "scenes/KVS3_BlockField.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_RotatingCube.h"
#include "scenes/KVS3_TitleScreen.h"

namespace {

using pagestest::PagesTest;

class ModesPage : public PagesTest {
protected:
    // Read by the page when a scene is selected.
    void SetUp() override
    {
        PagesTest::SetUp();
        // The blur combo starts at 1, so the stored 2 is its second item.
        TitleScreenMode->FBlur = 2;
        // The direction is stored as -1 or 1: -1 is "Left", item 0 of the combo, and item 1 stores
        // 1.
        TitleScreenMode->FLeftRight = -1;
        BlockFieldMode->FWakeRate = 90;
        FallingBlocksMode->FBackgroundID = 1;
    }
    TModesTab* Page() const { return FrmConfig->Tab_Modes; }
};

TEST_F(ModesPage, TitleScreenShowsItsStoredSettingsAndNoBackground)
{
    OpenPage(1);
    // Visiting a scene with background 1 first gives the combo a real entry, so the -1 further
    // down shows that the title screen cleared it.
    ClickRow(Page()->ModeList, SceneRow(FallingBlocksMode));
    EXPECT_TRUE(Page()->Mode_BGList->isEnabled());
    EXPECT_EQ(Page()->Mode_BGList->currentIndex(), 1);
    EXPECT_EQ(Page()->SettingsPageIndex(), 2);

    ClickRow(Page()->ModeList, SceneRow(TitleScreenMode));
    EXPECT_FALSE(Page()->Mode_BGList->isEnabled());
    EXPECT_FALSE(Page()->Mode_BGList_Label->isEnabled());
    EXPECT_EQ(Page()->Mode_BGList->currentIndex(), -1);
    ASSERT_EQ(Page()->SettingsPageIndex(), 0);
    EXPECT_TRUE(Page()->Combo_TS_Blur->isVisible());
    EXPECT_EQ(Page()->Combo_TS_Blur->currentText(), "2 - Screensaver Default");
    EXPECT_EQ(Page()->Combo_TS_RotationDir->currentText(), "Left");
    EXPECT_EQ(Renderer->PreviewMode, SceneRow(TitleScreenMode));

    ChooseItem(Page()->Combo_TS_RotationDir, 1);
    EXPECT_EQ(TitleScreenMode->FLeftRight, 1);
    ChooseItem(Page()->Combo_TS_RotationDir, 0);
    EXPECT_EQ(TitleScreenMode->FLeftRight, -1);
    // Item 15 stores 16, as the values start at 1.
    ChooseItem(Page()->Combo_TS_Blur, 15);
    EXPECT_EQ(TitleScreenMode->FBlur, 16);

    ClickRow(Page()->ModeList, SceneRow(RotatingCubeMode));
    // An index of -1 means that the scene has no settings to show, so the title screen's boxes are
    // hidden.
    EXPECT_EQ(Page()->SettingsPageIndex(), -1);
    EXPECT_FALSE(Page()->Combo_TS_Blur->isVisible());
}

TEST_F(ModesPage, PreviewSceneFollowsTheListOnlyOnTheOpenPage)
{
    ClickRow(Page()->ModeList, SceneRow(TitleScreenMode));  // the page is not open yet
    EXPECT_EQ(Renderer->PreviewMode, KVS3_NoMode);
    // Opening the page applies the selection made while it was closed, and leaving it takes the
    // scene away from the preview again.
    OpenPage(1);
    EXPECT_EQ(Renderer->PreviewMode, SceneRow(TitleScreenMode));
    ClickRow(Page()->ModeList, SceneRow(BlockFieldMode));
    EXPECT_EQ(Renderer->PreviewMode, SceneRow(BlockFieldMode));
    OpenPage(2);
    EXPECT_EQ(Renderer->PreviewMode, KVS3_NoMode);
}

// Stored is the typed number's low byte: 300 - 256 = 44 and 256 gives 0. Red tells whether the
// number lies outside 1 to 255; an empty field counts as 0 and is red.
struct WakeRateCase {
    const char* Typed;
    uint8_t Stored;
    bool Red;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WakeRateCase.
void PrintTo(const WakeRateCase& C, std::ostream* Out)
{
    *Out << '"' << C.Typed << '"';
}

class WakeRate : public ModesPage, public ::testing::WithParamInterface<WakeRateCase> {};

TEST_P(WakeRate, StoresTheLowByteAndShowsTheErrorColourOutsideTheLimits)
{
    OpenPage(1);
    // Going by way of another scene makes the next click a real change of row, so the page loads
    // the stored 90 even if that row was already current.
    ClickRow(Page()->ModeList, SceneRow(TitleScreenMode));
    ClickRow(Page()->ModeList, SceneRow(BlockFieldMode));
    ASSERT_EQ(Page()->SettingsPageIndex(), 1);
    TBGEdit* Edit = Page()->Edit_BF_WakeRate;
    EXPECT_EQ(Edit->text(), "90");
    QTest::mouseClick(Edit, Qt::LeftButton);
    Edit->selectAll();
    // Typing an empty text sends no keys at all, so the field is cleared by a key of its own;
    // otherwise the empty case would leave the 90.
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QTest::keyClicks(Edit, GetParam().Typed);
    EXPECT_EQ(BlockFieldMode->FWakeRate, GetParam().Stored);
    EXPECT_EQ(FallingBlocksMode->FWakeRate, 60) << "each scene has its own rate";
    // Compares two truth values, so a missing error colour fails as well as one shown without
    // need.
    EXPECT_EQ(Edit->palette().color(QPalette::Base) == Edit->ErrorColor, GetParam().Red);
}

INSTANTIATE_TEST_SUITE_P(Typed, WakeRate,
                         ::testing::Values(WakeRateCase{"300", 44, true}, WakeRateCase{"60", 60, false},
                                           WakeRateCase{"256", 0, true}, WakeRateCase{"", 0, true},
                                           WakeRateCase{"1", 1, false}, WakeRateCase{"255", 255, false}));

TEST_F(ModesPage, SceneSelectorSwitchesRandomOnAndOff)
{
    TBGComboBox* Selector = FrmConfig->SSMode;
    // Item 0 is the random switching, so each scene sits one place further down than its row in
    // the page's list.
    ASSERT_EQ(Selector->count(), Renderer->ModeCount() + 1);
    EXPECT_EQ(Selector->currentIndex(), 0) << "random switching by default";
    EXPECT_EQ(Renderer->FRandom, 1) << "filling the selector changes nothing";
    ChooseItem(Selector, SceneRow(TitleScreenMode) + 1);
    EXPECT_EQ(Renderer->FRandom, 0);
    EXPECT_EQ(Renderer->CurrentMode, SceneRow(TitleScreenMode));
    ChooseItem(Selector, 0);
    EXPECT_EQ(Renderer->FRandom, 1);
}

TEST_F(ModesPage, BackgroundComboWritesTheSelectedScene)
{
    OpenPage(1);
    ClickRow(Page()->ModeList, SceneRow(FallingBlocksMode));
    ChooseItem(Page()->Mode_BGList, 2);
    EXPECT_EQ(FallingBlocksMode->FBackgroundID, 2);
    // Only the selected scene may take the new background.
    EXPECT_NE(BlockFieldMode->FBackgroundID, 2);
}

}  // namespace
