// kvgamegen --data: the sample model and blocks that the scene pictures are made with,
// for the block textures the screensaver lists from the generated game, written as its
// data files; and the scene file of --scene, read back by the scene manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Versions.h"
#include "platform/Stream.h"
#include "sampledata/SampleData.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "support/GameFixture.h"
#include "support/ScratchHome.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kBlocks = "assets/kelvaro/textures/blocks/";

// The block texture list as the entry makes it in screensaver mode (no pack chosen).
std::vector<std::string> ListedBlockTextures(const fs::path& Game)
{
    Versions = std::make_unique<TKVS3_Versions>(Game.string() + "/versions/");
    FileSystem = std::make_unique<TKVS3_Filesystem>();
    FileSystem->Setup(Game.string() + "/", false);
    auto list = std::make_unique<TKVS3_FSL>(":.png;:.jpg;:.bmp;");
    FileSystem->ListFolder(BlockTextureFolder, 0, list, true);
    std::vector<std::string> names;
    for (int i = 0; i < list->Count(); ++i) {
        TFSLItem item;
        list->GetItem(i, item);
        names.push_back(item.Name);
    }
    FileSystem.reset();
    Versions.reset();
    return names;
}

std::vector<uint8_t> Saved(void (*Save)(TStream&))
{
    TMemoryStream stream;
    Save(stream);
    return stream.Data();
}

struct SampleCase {
    const char* Label;
    std::vector<std::string> Args;
    size_t Textures;  // block textures the screensaver lists
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.Label; }

class SampleDataFiles : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleDataFiles, HoldTheScenePicturesSampleForTheListedTextures)
{
    const SampleCase& c = GetParam();
    testsupport::ScratchDir dir;
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--packs", "0", "--data", (dir / "data").string()});
    testsupport::MakeGame(dir / "game", args);
    const std::vector<std::string> textures = ListedBlockTextures(dir / "game");
    ASSERT_EQ(textures.size(), c.Textures);

    // What bench_scenes makes in memory of the same list, byte for byte.
    const sampledata::SceneUnits units;
    sampledata::AddSampleModelAndBlocks(textures);
    EXPECT_EQ(testsupport::ReadBytes(dir / "data/models.dat"),
              Saved([](TStream& s) { Models->SaveToStream(s); }));
    EXPECT_EQ(testsupport::ReadBytes(dir / "data/blocks.dat"),
              Saved([](TStream& s) { Blocks->SaveToStream(s); }));
    EXPECT_FALSE(fs::exists(dir / "data/ss.dat"));

    // Read back by the screensaver: a whole block, and one block per texture.
    Models->LoadFromFile((dir / "data/models.dat").string());
    Blocks->LoadFromFile((dir / "data/blocks.dat").string());
    ASSERT_EQ(Models->Count(), 1);
    EXPECT_EQ(Models->GetModel(0)->SideCount(), 6);
    ASSERT_EQ(static_cast<size_t>(Blocks->Count()), textures.size());
    for (size_t i = 0; i < textures.size(); ++i) {
        const TKVS_Block* block = Blocks->GetBlock(static_cast<int>(i));
        EXPECT_EQ(block->FID, i + 1);
        for (int slot = 0; slot < KVS_SlotCount; ++slot)
            EXPECT_EQ(block->GetTexture(slot), textures[i]) << i << " " << slot;
    }
    EXPECT_EQ(Blocks->GetBlock(0)->GetName(), "dirt");
    EXPECT_EQ(textures[0], kBlocks + "dirt.png");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleDataFiles,
    ::testing::Values(SampleCase{"default", {}, 23},
                      SampleCase{"more and undecodable textures", {"--textures", "30", "--bad-pictures"}, 32},
                      // The screensaver steps back to the older version's textures.
                      SampleCase{"broken newest", {"--broken-newest"}, 23}),
    [](const ::testing::TestParamInfo<SampleCase>& param) {
        std::string name = param.param.Label;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(SampleDataScene, StartsTheScreensaverWithThatSceneForGood)
{
    const testsupport::ScratchHome home;
    testsupport::MakeGameInHome(home.Path(), {"--packs", "0", "--data", (home / "sskvs3").string(),
                                              "--scene", "Blockfield"});
    const sampledata::SceneUnits units;
    Renderer->LoadSettings();
    ASSERT_LT(Renderer->CurrentMode, Renderer->ModeCount());
    EXPECT_STREQ(Renderer->Modes[Renderer->CurrentMode]->ClassName(), "TKVS3_SM_BlockField");
    EXPECT_EQ(Renderer->FRandom, 0);
}

}  // namespace
