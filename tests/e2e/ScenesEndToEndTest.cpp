// The scenes as a person sees them: the real executable with a scene settings file of
// our own, on the test's private X server, judged by root-window screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace {

using namespace e2e;

const char* const SceneFile = "sskvs3/ss.dat";

struct Rect {
    int X, Y, W, H;
};

int Luma(const Pixel& p) { return (p.R * 3 + p.G * 6 + p.B) / 10; }

// The dirt texture's brown, darkened by the background's tint of 0.4.
bool DarkBrown(const Pixel& p)
{
    return p.R > p.G && p.G > p.B && p.R >= 20 && p.R <= 100;
}

// A point of the tiled dirt: brown, and the same 64 pixels to the right and below.
bool TiledDirtAt(const Screenshot& s, int x, int y)
{
    const Pixel p = s.At(x, y);
    return DarkBrown(p) && s.At(x + 64, y) == p && s.At(x, y + 64) == p;
}

enum class Look { Other, Dirt, Bright, Dark, Capture };

std::string Name(Look l)
{
    switch (l) {
    case Look::Dirt: return "dirt";
    case Look::Bright: return "bright";
    case Look::Dark: return "dark";
    case Look::Capture: return "capture";
    default: return "other";
    }
}

// What the rectangle shows: the tiled dirt (the rotating block, the logo of blocks),
// the title screen's bright panorama, a black field with a few blocks, or the desktop
// capture (recognised by the white window `desk` that was on the desktop).
Look Classify(const Screenshot& s, Rect r, const Rect* desk = nullptr)
{
    const auto points = Grid(r.X, r.Y, r.W - 65, r.H - 65, 12);
    int tiled = 0, white = 0, dark = 0, luma = 0;
    std::set<std::tuple<int, int, int>> dirtColours;
    for (const auto& [x, y] : points) {
        const Pixel p = s.At(x, y);
        if (TiledDirtAt(s, x, y)) {
            ++tiled;
            dirtColours.insert({p.R, p.G, p.B});
        }
        white += p == White ? 1 : 0;
        dark += p.R + p.G + p.B < 30 ? 1 : 0;
        luma += Luma(p);
    }
    const int n = static_cast<int>(points.size());
    // A texture, not a plain fill: the dirt's noise gives many shades.
    if (tiled * 4 >= n * 3 && dirtColours.size() >= 4) return Look::Dirt;
    if (desk) {
        int deskWhite = 0;
        const auto inside = Grid(desk->X + 4, desk->Y + 4, desk->W - 8, desk->H - 8);
        for (const auto& [x, y] : inside) deskWhite += s.At(x, y) == White ? 1 : 0;
        if (deskWhite * 10 >= static_cast<int>(inside.size()) * 4) return Look::Capture;
    }
    if (white * 10 >= n * 4) return Look::Other;  // a white window, not a scene
    if (luma >= 100 * n) return Look::Bright;
    if (dark * 10 >= n * 9) return Look::Dark;
    return Look::Other;
}

// Takes screenshots until `enough` different looks of the rectangle have been seen
// (a guard of 60 shots ends a run that never gets there); returns the looks in order.
std::vector<Look> WatchScenes(Rect r, const Rect* desk, size_t enough)
{
    std::vector<Look> seen;
    std::set<Look> kinds;
    for (int shot = 0; shot < 60 && kinds.size() < enough; ++shot) {
        Screenshot s;
        if (s.Ok()) {
            const Look l = Classify(s, r, desk);
            seen.push_back(l);
            if (l != Look::Other) kinds.insert(l);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return seen;
}

size_t Kinds(const std::vector<Look>& seen)
{
    std::set<Look> kinds;
    for (Look l : seen)
        if (l != Look::Other) kinds.insert(l);
    return kinds.size();
}

std::string Describe(const std::vector<Look>& seen)
{
    std::string text;
    for (Look l : seen) text += Name(l) + " ";
    return text;
}

// --- One scene: the rotating block over the tiled dirt --------------------------------------

TEST(SceneScreenshotTest, RotatingBlockSpinsOverTheTiledDirt)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const auto settings = SceneSettings("TKVS3_SM_RotatingCube", false, 60);
    ProgramRun run({"/s"}, "null", true, {}, {{SceneFile, settings}});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());

    // The block is one flat side that turns: wait for a frame showing it face-on enough.
    const Rect centre{ScreenW / 2 - 160, ScreenH / 2 - 160, 320, 320};
    const auto outsideCentre = [&centre](int x, int y) {
        return x + 64 < centre.X || x > centre.X + centre.W || y + 64 < centre.Y ||
               y > centre.Y + centre.H;
    };
    std::string problem = "no screenshot";
    for (int attempt = 0; attempt < 60 && !problem.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Screenshot s;
        if (!s.Ok()) continue;
        problem.clear();
        // The whole screen outside the middle repeats the darkened dirt every 64 pixels,
        // across and up.
        std::set<std::tuple<int, int, int>> colours;
        for (const auto& [x, y] : Grid(0, 0, ScreenW - 65, ScreenH - 65, 24)) {
            if (!outsideCentre(x, y)) continue;
            if (!TiledDirtAt(s, x, y)) {
                const Pixel p = s.At(x, y);
                problem = "no tiled dirt at " + std::to_string(x) + "," + std::to_string(y) +
                          ": " + std::to_string(p.R) + "," + std::to_string(p.G) + "," +
                          std::to_string(p.B);
                break;
            }
            colours.insert({s.At(x, y).R, s.At(x, y).G, s.At(x, y).B});
        }
        if (problem.empty() && colours.size() < 4) problem = "a plain fill, not the dirt texture";
        if (!problem.empty()) continue;
        // The block: in the middle, pixels that are not the dirt at the same place of its
        // tile (the top-left tile is all background).
        int block = 0;
        for (int y = centre.Y; y < centre.Y + centre.H; y += 2)
            for (int x = centre.X; x < centre.X + centre.W; x += 2)
                block += s.At(x, y) == s.At(x % 64, y % 64) ? 0 : 1;
        if (block < 400) problem = "no block in the middle (" + std::to_string(block) + " pixels)";
    }
    EXPECT_EQ(problem, "");

    EXPECT_TRUE(run.StillRunning(0.2));
    EndWithAKeyRelease(run, window);
    // The screensaver reads the scene settings and never writes them.
    EXPECT_EQ(testsupport::ReadBytes(run.Home() / SceneFile), settings);
}

// --- The program in a folder whose name is not UTF-8 ----------------------------------------

const Pixel ClearColour{155, 147, 206};  // the context's, before a scene covers it

// The share of the screen in each of 64 colour boxes (two bits a channel).
using Colours = std::array<double, 64>;

Colours ColoursOf(const Screenshot& s)
{
    Colours c{};
    const auto points = Grid(0, 0, ScreenW, ScreenH, 48);
    for (const auto& [x, y] : points) {
        const Pixel p = s.At(x, y);
        c[(p.R >> 6) * 16 + (p.G >> 6) * 4 + (p.B >> 6)] += 1.0 / static_cast<double>(points.size());
    }
    return c;
}

// How much of the screen two pictures have in common by colour: 1 for the same share of
// every colour. Two frames of one scene share most (the title screen's turning panorama
// 0.76 over 4.5 seconds); a scene without its 2D parts shares 0.1 or less with itself.
double Overlap(const Colours& a, const Colours& b)
{
    double shared = 0;
    for (size_t i = 0; i < a.size(); ++i) shared += std::min(a[i], b[i]);
    return shared;
}

// True once a frame of the scene covers the screen: not the cleared window, not the bare
// root window.
bool Drawn(const Screenshot& s)
{
    const auto points = Grid(0, 0, ScreenW, ScreenH, 16);
    size_t bare = 0;
    for (const auto& [x, y] : points) bare += s.At(x, y) == ClearColour || s.At(x, y) == RootBlack ? 1 : 0;
    return bare * 2 < points.size();
}

// Plays the scene with a copy of the program in the folder until a screenshot is
// accepted (a guard of 60 ends a run that never gets there); answers that shot's
// colours, or the last one's. err gets the program's standard error.
Colours PlayUntil(const char* scene, const std::string& folder,
                  const std::function<bool(const Screenshot&)>& accept, std::string& err)
{
    RunExtras extras;
    extras.Folder = folder;
    ProgramRun run({"/s"}, "null", true, {}, {{SceneFile, SceneSettings(scene, false, 60)}}, extras);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    Colours last{};
    for (int shot = 0; shot < 60 && !window.empty(); ++shot) {
        Screenshot s;
        if (!s.Ok()) continue;
        last = ColoursOf(s);
        if (accept(s)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (!window.empty()) EndWithAKeyRelease(run, window);
    err = run.Stderr();
    return last;
}

class FolderNameTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FolderNameTest, DrawsTheSceneAsFromAnAsciiFolder)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    std::string asciiErr, latin1Err;
    const Colours ascii = PlayUntil(GetParam(), "bin", Drawn, asciiErr);
    const Colours latin1 = PlayUntil(
        GetParam(), "Programme f\xfcr Gr\xf6\xdf" "e",
        [&ascii](const Screenshot& s) { return Overlap(ColoursOf(s), ascii) >= 0.5; }, latin1Err);
    EXPECT_GE(Overlap(latin1, ascii), 0.5) << latin1Err;
    EXPECT_EQ(testsupport::LinesNaming(latin1Err, "shader"), 0) << latin1Err;
}

INSTANTIATE_TEST_SUITE_P(Scenes, FolderNameTest,
                         ::testing::Values("TKVS3_SM_TitleScreen", "TKVS3_SM_KelvaroLogo",
                                           "TKVS3_SM_RotatingCube"),
                         [](const auto& p) { return std::string(p.param).substr(9); });

// A shader file that is not there is one line naming it; the scene goes on without what
// the program would have drawn.
TEST(SceneScreenshotTest, AMissingShaderFileIsOneLineNamingIt)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    RunExtras extras;
    extras.Prepare = [](const ProgramRun& r) { fs::remove(r.Bin() / "shaders" / "quad.fglsl"); };
    ProgramRun run({"/s"}, "null", true, {},
                   {{SceneFile, SceneSettings("TKVS3_SM_RotatingCube", false, 60)}}, extras);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    EndWithAKeyRelease(run, window);
    const std::string missing = (run.Bin() / "shaders" / "quad.fglsl").string();
    EXPECT_EQ(testsupport::LinesNaming(run.Stderr(), "sskvs3: could not load the shader \"" + missing +
                                                         "\" (No such file or directory)"),
              1)
        << run.Stderr();
}

// --- Random switching among the five scenes --------------------------------------------------

// One second between switches: the shortest interval that still shows each scene for a
// while (0 would pick a new scene every frame).
constexpr int32_t ShortInterval = 1;

TEST(SceneScreenshotTest, RandomSwitchingShowsTheScenesInTurn)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    // A white window on the desktop, so the desktop capture behind the falling blocks
    // can be told from the block field's black.
    const Rect desk{100, 100, 300, 200};
    Parent onDesktop(desk.X, desk.Y, desk.W, desk.H);
    ASSERT_FALSE(onDesktop.Id().empty());
    ASSERT_EQ(WaitForDrawing(desk.X + 4, desk.Y + 4, 40, desk.H - 8, {RootBlack}), "");

    const auto settings = SceneSettings("TKVS3_SM_RotatingCube", true, ShortInterval);
    ProgramRun run({"/s"}, "null", true, {}, {{SceneFile, settings}});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());

    const std::vector<Look> seen = WatchScenes({0, 0, ScreenW, ScreenH}, &desk, 3);
    EXPECT_GE(Kinds(seen), 3u) << Describe(seen);

    EXPECT_TRUE(run.StillRunning(0.2)) << run.Stderr();
    EndWithAKeyRelease(run, window);
    EXPECT_EQ(testsupport::ReadBytes(run.Home() / SceneFile), settings);
}

// --- The system's preview switching inside a foreign parent ---------------------------------

TEST(SceneScreenshotTest, PreviewSwitchesScenesInsideItsParent)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    Parent parent(300, 200, 320, 240);
    ASSERT_FALSE(parent.Id().empty());
    const auto settings = SceneSettings("TKVS3_SM_TitleScreen", true, ShortInterval);
    ProgramRun run({"/p", parent.Id()}, "null", true, {}, {{SceneFile, settings}});
    ASSERT_FALSE(run.WaitForWindow({"--pid", std::to_string(run.Pid())}).empty());
    const Parent::Area a = parent.ClientArea();
    ASSERT_EQ(a.W, 320);
    ASSERT_EQ(a.H, 240);

    const std::vector<Look> seen = WatchScenes({a.X, a.Y, a.W, a.H}, nullptr, 2);
    EXPECT_GE(Kinds(seen), 2u) << Describe(seen);
    // Only inside the parent.
    Screenshot shot;
    ASSERT_TRUE(shot.Ok());
    for (const auto& [x, y] : {std::pair{a.X - 1, a.Y - 1}, {a.X + a.W, a.Y + a.H}, {100, 100},
                               {1000, 700}})
        EXPECT_EQ(shot.At(x, y), RootBlack) << x << "," << y;

    EXPECT_TRUE(run.StillRunning(0.2)) << run.Stderr();
    parent.Kill();
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
    EXPECT_EQ(testsupport::ReadBytes(run.Home() / SceneFile), settings);
}

}  // namespace
