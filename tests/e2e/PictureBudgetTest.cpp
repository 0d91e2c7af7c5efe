// Pictures just under the decoder's own limit of 64 megapixels, many of them: the real
// executable on a generated game with a hostile pack (kvgamegen --hostile-pack,
// --huge-icon-packs). Each kind of picture has limits of its own and the start stays
// within one budget: the window comes, the memory the process took stays under 1 GiB,
// and a key release ends the screensaver promptly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

constexpr long BudgetMiB = 1024;
// What the graphics start-up clears the window to before the first frame of a scene.
const Pixel StartUpClear{155, 147, 206};

// Adds the generator's hostile pictures to the game and, when there is a hostile pack,
// chooses it. The fixed file time gives the pack the same cache key in every run.
std::function<void(const ProgramRun&)> AddHostileData(const std::vector<std::string>& generatorArgs,
                                                      bool choosePack)
{
    return [generatorArgs, choosePack](const ProgramRun& run) {
        std::vector<std::string> args = generatorArgs;
        args.insert(args.end(), {"--mtime", "1379592000"});
        testsupport::MakeGameInHome(run.Home(), args);
        if (choosePack)
            testsupport::WriteBytes(run.Settings(),
                                    MainSettings(true, (run.Home() / ".kelvaro/resourcepacks/Hostile.zip").string()));
    };
}

// The screensaver on the scene, drawn for a while: its peak memory, then a key release
// that ends it promptly. Finish sees the run once it ended.
void RunScreensaverWithinBudget(const std::string& scene, const std::function<void(const ProgramRun&)>& prepare,
                                const std::function<void(const ProgramRun&)>& finish = nullptr)
{
    ProgramRun run({"/s"}, "null", true, {}, {{"sskvs3/ss.dat", SceneSettings(scene, false, 60)}},
                   RunExtras{prepare, {}});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    // The scene's own frames are on screen: its pictures and the font are loaded.
    EXPECT_EQ(WaitForDrawing(0, 0, ScreenW, ScreenH, {RootBlack, StartUpClear}), "");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(PeakMiB(run.Pid()), BudgetMiB) << "MiB taken";

    EXPECT_LT(EndWithAKeyRelease(run, window), PromptEndCpuSeconds)
        << "processor seconds after the key release";
    if (finish) finish(run);
}

fs::path CacheFolder(const ProgramRun& run) { return run.Exe().parent_path() / "cache"; }

struct BudgetCase {
    const char* Name;
    const char* Scene;
    const char* Pictures;  // --hostile-pack
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.Name; }

class PictureBudgetScreensaverTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(PictureBudgetScreensaverTest, StaysWithinTheBudgetAndEndsOnAKey)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    RunScreensaverWithinBudget(GetParam().Scene, AddHostileData({"--hostile-pack", GetParam().Pictures}, true));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PictureBudgetScreensaverTest,
    ::testing::Values(
        // 24 pages of 8192 x 8192 in 1 bit, 8 KB each: 6.8 GB once decoded.
        BudgetCase{"FontPagesOf8192Square", "TKVS3_SM_TitleScreen", "huge-font-pages"},
        // The six panorama faces and the title logo at 64 megapixels: 3 GB as textures.
        BudgetCase{"TitlePicturesOf64Megapixels", "TKVS3_SM_TitleScreen", "huge-title"},
        // 50 block textures at 64 megapixels held the window back 50 s.
        BudgetCase{"BlockTexturesOf64Megapixels", "TKVS3_SM_RotatingCube", "huge-blocks"}),
    [](const auto& p) { return std::string(p.param.Name); });

// 40 sound font pages padded to 64 MiB each: a first run measures them and writes the
// font's cache, a second run with that cache finds the pages again (they took 2.8 GB
// when each undrawn page kept its file).
TEST(PictureBudgetWarmStartTest, PaddedFontPagesWithTheirCache)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const auto padded = AddHostileData({"--hostile-pack", "padded-font-pages"}, true);
    testsupport::ScratchDir kept;
    RunScreensaverWithinBudget("TKVS3_SM_TitleScreen", padded, [&kept](const ProgramRun& run) {
        fs::copy(CacheFolder(run), kept / "cache", fs::copy_options::recursive);
    });
    const fs::path table = fs::path("Hostile.zip") / "FontTable";
    ASSERT_TRUE(fs::exists(kept / "cache" / table));
    fs::file_time_type copied;
    RunScreensaverWithinBudget(
        "TKVS3_SM_TitleScreen",
        [&](const ProgramRun& run) {
            padded(run);
            fs::copy(kept / "cache", CacheFolder(run), fs::copy_options::recursive);
            copied = fs::last_write_time(CacheFolder(run) / table);
        },
        [&](const ProgramRun& run) {
            // A table that is written again was not used.
            EXPECT_EQ(fs::last_write_time(CacheFolder(run) / table), copied) << "the second run was not warm";
        });
}

// Configuration mode with 20 packs whose icons are 64 megapixels each: the dialog held
// back 15 s at every start.
TEST(PictureBudgetConfigurationTest, PackIconsOf64Megapixels)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({}, "null", true, {}, {}, RunExtras{AddHostileData({"--huge-icon-packs", "20"}, false), {}});
    const std::string window = run.WaitForWindow({"--name", "^ $"});
    ASSERT_FALSE(window.empty()) << run.Stderr();
    EXPECT_LT(PeakMiB(run.Pid()), BudgetMiB) << "MiB taken";
    run.Close(window);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
}

}  // namespace
