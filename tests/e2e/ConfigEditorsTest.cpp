// The model and block editors as a person uses them: in the real configuration dialog on
// a generated game, Developer Mode on, a model of two sides built on the Models page and
// a block using it made on the Blocks page, all with real clicks and keys; the dialog's
// close writes "models.dat" and "blocks.dat", and the screensaver then spins that block.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTabBar>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/BGComboBox.h"
#include "config/BGPageControl.h"
#include "config/BGEdit.h"
#include "config/BlockEditor.h"
#include "config/FormConfig.h"
#include "config/GradientButton.h"
#include "config/ModelEditor.h"
#include "e2e/DialogPlaces.h"
#include "e2e/E2ESupport.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "support/TestSupport.h"

namespace {

using namespace e2e;

const char* const SceneFile = "sskvs3/ss.dat";
const char* const ModelsFile = "sskvs3/models.dat";
const char* const BlocksFile = "sskvs3/blocks.dat";

// The rotating block on its own, showing the block 7:0.
std::vector<uint8_t> RotatingBlockSettings()
{
    const std::vector<uint8_t> seven = {7, 0}, zero = {0, 0};
    return OIDFile({{"FCurrentModeStr", "String", Str16("TKVS3_SM_RotatingCube")},
                    {"FRandom", "Binary", {0}},
                    {"FRandomTime", "Binary", Int32(60)},
                    {"TKVS3_SM_RotatingCube_FRandom", "Binary", {0}},
                    {"TKVS3_SM_RotatingCube_FStartBlockIDs[0]", "Binary", seven},
                    {"TKVS3_SM_RotatingCube_FStartBlockIDs[1]", "Binary", zero}});
}

bool Bluish(const Pixel& p) { return p.B > p.R + 40 && p.B > p.G + 30; }

TEST(ConfigEditorsTest, ABlockBuiltInTheEditorsIsWhatTheScreensaverSpins)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    Places places;
    TModelEditor* m = places.Form().ModelsTab;
    TBlockEditor* b = places.Form().BlocksTab;
    const std::vector<uint8_t> scenes = RotatingBlockSettings();
    std::vector<uint8_t> models, blocks;
    {
        ProgramRun run({}, "null", true, {}, {{SceneFile, scenes}});
        const std::string window = WaitForDialog(run);
        ASSERT_FALSE(window.empty());
        Dialog d(window);
        d.Click(places.Centre(places.Form().DevMode));
        d.Click(places.Tab(4));  // "Models"

        // Model 1 of two sides: its back at depth -8 and a front at depth 8.
        d.Click(places.Centre(m->ModelAdd));
        d.ComboDown(places.Centre(m->ModelBox), 1);
        d.Click(places.Centre(m->ModelSideAdd));
        d.ComboDown(places.Centre(m->SideCombo), 1);  // "1 - Front" for side 1
        d.Click(places.At(m->SideGrid, 86, 92));      // depth 8
        const QRect side0 = m->SideListBox->visualItemRect(m->SideListBox->item(0));
        d.Click(places.At(m->SideListBox->viewport(), side0.center().x(), side0.center().y()));
        d.Click(places.At(m->SideGrid, 1, 92));  // depth -8

        // Block 1 (after the default block), ID 7, on model 1, all in blue wool.
        d.Click(places.Tab(5));  // "Blocks"
        d.Click(places.Centre(b->BlockAddButton));
        d.Click(places.Centre(b->BlockID1));
        d.Keys({"ctrl+a"});
        d.Type("7");
        d.ComboDown(places.Centre(b->BlockModel), 1);
        d.ComboDown(places.Centre(b->BlockTexCombo0), 0);
        d.Type("wool_colored_b");  // the box's own search by typed text
        d.Click(places.Centre(b->PngSpeedButton2));

        d.Click(places.Centre(places.Form().CloseButton));
        EXPECT_EQ(run.Wait(), 0) << run.Stderr();
        EXPECT_FALSE(run.HasReports()) << run.Stderr();
        models = testsupport::ReadBytes(run.Home() / ModelsFile);
        blocks = testsupport::ReadBytes(run.Home() / BlocksFile);
    }

    // What the dialog wrote, read back by the program's own readers.
    {
        TKVS_ModelManager readModels;
        testsupport::ScratchDir tmp;
        testsupport::WriteBytes(tmp / "models.dat", models);
        testsupport::WriteBytes(tmp / "blocks.dat", blocks);
        readModels.LoadFromFile((tmp / "models.dat").string());
        ASSERT_EQ(readModels.Count(), 2);
        TKVS_Model* built = readModels.GetModel(1);
        EXPECT_EQ(built->GetName(), "Model 1");
        ASSERT_EQ(built->SideCount(), 2);
        EXPECT_EQ(built->GetSide(0)->Side, 0);
        EXPECT_EQ(built->GetSide(0)->Depth, -8);
        EXPECT_EQ(built->GetSide(0)->TextureSlot, 0);
        EXPECT_EQ(built->GetSide(1)->Side, 1);
        EXPECT_EQ(built->GetSide(1)->Depth, 8);
        EXPECT_EQ(built->GetSide(1)->TextureSlot, 1);

        Init_KVS3_Blocks();
        TKVS_Blocks readBlocks;
        readBlocks.LoadFromFile((tmp / "blocks.dat").string());
        ASSERT_EQ(readBlocks.Count(), 2);
        TKVS_Block* made = readBlocks.GetBlock(1);
        EXPECT_EQ(made->GetName(), "Block 1");
        EXPECT_EQ(made->FID, 7);
        EXPECT_EQ(made->FData, 0);
        EXPECT_EQ(made->FModelID, 1);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(made->GetTexture(k), "assets/kelvaro/textures/blocks/wool_colored_blue.jpg") << k;
        Done_KVS3_Blocks();
    }

    // The screensaver reads both files and spins the block: its blue faces turn through
    // the middle of the screen over the dirt background.
    ProgramRun saver({"/s"}, "null", true, {},
                     {{SceneFile, scenes}, {ModelsFile, models}, {BlocksFile, blocks}});
    const std::string window = saver.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    int best = 0, frames = 0;
    for (int shot = 0; shot < 60 && best < 2000; ++shot) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Screenshot s;
        // Until the first frame is drawn the window shows its plain background colour.
        const Pixel corner = s.Ok() ? s.At(10, 10) : Pixel{};
        if (!s.Ok() || !(corner.R > corner.G && corner.G > corner.B))
            continue;
        ++frames;
        int blue = 0, blueOutside = 0;
        for (int y = 0; y < ScreenH; y += 2)
            for (int x = 0; x < ScreenW; x += 2) {
                if (!Bluish(s.At(x, y)))
                    continue;
                const bool middle = std::abs(x - ScreenW / 2) < 300 && std::abs(y - ScreenH / 2) < 300;
                (middle ? blue : blueOutside) += 1;
            }
        EXPECT_EQ(blueOutside, 0) << "the block stays in the middle";
        best = std::max(best, blue);
    }
    EXPECT_GT(frames, 0) << "the scene was drawn";
    EXPECT_GE(best, 2000) << "a blue face seen face-on enough";
    X("xdotool", {"windowfocus", window});
    X("xdotool", {"key", "space"});
    EXPECT_EQ(saver.Wait(), 0) << saver.Stderr();
    EXPECT_EQ(testsupport::ReadBytes(saver.Home() / ModelsFile), models) << "read, never written";
    EXPECT_EQ(testsupport::ReadBytes(saver.Home() / BlocksFile), blocks);
}

}  // namespace
