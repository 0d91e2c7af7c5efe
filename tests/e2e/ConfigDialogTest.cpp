// The configuration dialog of the real executable on a generated game, driven with real
// mouse clicks from xdotool: the preview opens and closes, the About form opens and
// closes, and Close ends the program after writing the dialog's four data files; on a
// scaled screen the preview's scene fills its window and its corner closes it; a quick
// drag moves the preview as far as the pointer went.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <thread>

#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "e2e/E2ESupport.h"

namespace {

using namespace e2e;

struct Geometry {
    int X = 0, Y = 0, W = 0, H = 0;
};

Geometry WindowGeometry(const std::string& Id)
{
    Geometry g;
    std::istringstream info(X("xwininfo", {"-id", Id}).Stdout);
    for (std::string line; std::getline(info, line);) {
        auto value = [&line](const char* key, int& v) {
            const size_t at = line.find(key);
            if (at != std::string::npos)
                v = std::stoi(line.substr(at + std::string(key).size()));
        };
        value("Absolute upper-left X:", g.X);
        value("Absolute upper-left Y:", g.Y);
        value("Width:", g.W);
        value("Height:", g.H);
    }
    return g;
}

// The visible window captioned with a single blank of the given size ("" when none
// shows within the wait); the three forms of the dialog all have that caption.
std::string WaitForForm(ProgramRun& Run, int W, int H, bool Shown = true)
{
    for (int i = 0; i < 200; ++i) {
        std::string found;
        std::istringstream ids(X("xdotool", {"search", "--onlyvisible", "--name", "^ $"}).Stdout);
        for (std::string id; std::getline(ids, id);) {
            const Geometry g = WindowGeometry(id);
            if (g.W == W && g.H == H)
                found = id;
        }
        if (Shown != found.empty())
            return Shown ? found : "gone";
        if (!Run.StillRunning(0.05))
            return "";
    }
    return "";
}

void ClickAt(const Geometry& Form, int Left, int Top, const std::string& Clicks = "1")
{
    X("xdotool", {"mousemove", std::to_string(Form.X + Left), std::to_string(Form.Y + Top), "click",
                  "--repeat", Clicks, "--delay", "80", "1"});
}

TEST(ConfigDialogTest, PreviewAboutAndCloseThroughTheMouse)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({});
    const std::string config = WaitForForm(run, 610, 599);
    ASSERT_FALSE(config.empty()) << run.Stderr();
    const Geometry form = WindowGeometry(config);
    EXPECT_EQ(form.X, (ScreenW - 610) / 2) << "centred on the desktop";

    // Preview: a 474 x 447 window drawing the scenes; its close corner closes it.
    ClickAt(form, 488 + 50, 568 + 12);
    const std::string preview = WaitForForm(run, 474, 447);
    ASSERT_FALSE(preview.empty()) << run.Stderr();
    const Geometry shown = WindowGeometry(preview);
    EXPECT_EQ(WaitForDrawing(shown.X + 40, shown.Y + 60, shown.W - 80, shown.H - 100,
                             {Pixel{155, 147, 206}}),
              "")
        << "the scenes cover the cleared frame";
    ClickAt(shown, shown.W - 10, 10);
    EXPECT_EQ(WaitForForm(run, 474, 447, false), "gone");

    // About, modal, and its Ok button.
    ClickAt(form, 16 + 50, 566 + 12);
    const std::string about = WaitForForm(run, 332, 432);
    ASSERT_FALSE(about.empty()) << run.Stderr();
    ClickAt(WindowGeometry(about), 129 + 37, 400 + 12);
    EXPECT_EQ(WaitForForm(run, 332, 432, false), "gone");

    ClickAt(form, 264 + 50, 568 + 12);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
    for (const char* name : {"ss.dat", "bgs.dat", "models.dat", "blocks.dat"})
        EXPECT_TRUE(fs::exists(run.Home() / "sskvs3" / name)) << name;
    EXPECT_TRUE(fs::exists(run.Settings()));
}

// A model, a block and a background named in Latin-1 (files an older program or another
// tool wrote), and a block whose name begins with a byte-order mark: opening the dialog
// and pressing Close writes all three files back byte for byte.
TEST(ConfigDialogTest, OpeningAndClosingKeepsNamesThatAreNotUtf8)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    using Bytes = std::vector<uint8_t>;
    auto put16 = [](Bytes& b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto append = [](Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); };
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };

    Bytes models = Int32(1);
    append(models, text(std::string("W\xfcrfel", 6) + std::string(14, '\0')));
    append(models, Int32(1));
    Bytes side(34, 0);
    side[9] = 15;   // U2
    side[13] = 15;  // V2
    append(models, side);

    // The second block, first in label order, begins with a UTF-8 byte-order mark.
    Bytes blocks = Int32(2);
    for (const auto& [name, id] : {std::pair<std::string, uint16_t>{"Gr\xfcn", 2},
                                   std::pair<std::string, uint16_t>{"\xef\xbb\xbf" "Aaa first", 1}}) {
        put16(blocks, static_cast<uint16_t>(name.size()));
        append(blocks, text(name));
        put16(blocks, id), put16(blocks, 0);
        for (int k = 0; k < 6; ++k)
            put16(blocks, 0);
        blocks.push_back(0);
        for (int k = 0; k < 18; ++k)
            append(blocks, {0x00, 0x00, 0x80, 0x3F});  // 1.0f
        put16(blocks, 0);
    }

    Bytes backgrounds = Int32(1);
    append(backgrounds, Str16("Gr\xfcn Stein"));
    backgrounds.push_back(1);
    append(backgrounds, Str16("/home/user/Gr\xfcn.png"));
    for (int k = 0; k < 3; ++k)
        append(backgrounds, {0x00, 0x00, 0x80, 0x3F});
    backgrounds.push_back(0);

    const std::map<std::string, Bytes> files = {
        {"sskvs3/models.dat", models}, {"sskvs3/blocks.dat", blocks}, {"sskvs3/bgs.dat", backgrounds}};
    ProgramRun run({}, "null", true, {}, files);
    const std::string config = WaitForForm(run, 610, 599);
    ASSERT_FALSE(config.empty()) << run.Stderr();
    ClickAt(WindowGeometry(config), 264 + 50, 568 + 12);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
    for (const auto& [file, bytes] : files)
        EXPECT_EQ(testsupport::ReadBytes(run.Home() / file), bytes) << file;
}

// --- A scaled screen ---------------------------------------------------------------------

struct ScaleCase {
    const char* Label;
    double Ratio;                               // device pixels to a logical pixel
    std::map<std::string, std::string> Env;     // what the session sets
    std::string Resources = {};                 // the server's resources (xrdb)
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.Label; }

// The windows inside a window, in its own pixels.
std::vector<Geometry> ChildWindows(const std::string& Id)
{
    std::vector<Geometry> children;
    const std::string info = X("xwininfo", {"-children", "-id", Id}).Stdout;
    const std::regex place(R"((\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+)");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), place); it != std::sregex_iterator(); ++it)
        children.push_back({std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[1]), std::stoi((*it)[2])});
    return children;
}

// Waits until the window stands at the place and has the size (a guard, not a limit).
bool WaitForGeometry(const std::string& Id, const Geometry& Want)
{
    for (int i = 0; i < 100; ++i) {
        const Geometry g = WindowGeometry(Id);
        if (g.X == Want.X && g.Y == Want.Y && g.W == Want.W && g.H == Want.H) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// What is wrong with the drawing in the window at Where ("" when nothing): a point of a
// grid over it left in the form's own colour (the cleared frame's), a pixel of its edges
// in that colour or in the bare server's black (where the window comes short), or a
// white pixel of the close picture not white 5 pixels from the top and right edges.
// Waits for the frames (a guard).
std::string DrawingProblem(const Geometry& Where)
{
    std::string problem;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Screenshot shot;
        if (!shot.Ok()) {
            problem = "no screenshot";
            continue;
        }
        problem.clear();
        for (const auto& [x, y] : Grid(Where.X + 2, Where.Y + 2, Where.W - 4, Where.H - 4))
            if (shot.At(x, y) == ClearedFrame) {
                problem = "the form's colour at " + std::to_string(x) + "," + std::to_string(y);
                break;
            }
        for (const auto& [x, y] : Edges(Where.X, Where.Y, Where.W, Where.H))
            if (const Pixel p = shot.At(x, y); p == ClearedFrame || p == RootBlack) {
                problem += " " + std::string(p == RootBlack ? "black" : "the form's colour") + " on the edge at " +
                           std::to_string(x) + "," + std::to_string(y);
                break;
            }
        int misplaced = 0;
        for (int row = 0; row < CloseImageHeight; ++row)  // bottom row first
            for (int column = 0; column < CloseImageWidth; ++column) {
                const uint8_t* p = &CloseImagePixels[(size_t(row) * CloseImageWidth + column) * 4];
                if (p[0] != 255 || p[1] != 255 || p[2] != 255 || p[3] != 255) continue;
                const int x = Where.W - 5 - CloseImageWidth + column, y = 5 + CloseImageHeight - 1 - row;
                misplaced += shot.At(Where.X + x, Where.Y + y) == White ? 0 : 1;
            }
        if (misplaced > 0) problem += " " + std::to_string(misplaced) + " pixels of the cross not white";
        if (problem.empty()) return "";
    }
    return problem;
}

// The GL window is the preview's one child and covers its client area exactly, and the
// scene and the close picture are drawn in it.
void ExpectFilled(const std::string& Preview, const Geometry& Where)
{
    const std::vector<Geometry> children = ChildWindows(Preview);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].X, 0);
    EXPECT_EQ(children[0].Y, 0);
    EXPECT_EQ(children[0].W, Where.W);
    EXPECT_EQ(children[0].H, Where.H);
    EXPECT_EQ(DrawingProblem(Where), "");
}

// The rotating block: a quick frame, and its background covers the window.
const std::map<std::string, std::vector<uint8_t>> BlockScene = {
    {"sskvs3/ss.dat", SceneSettings("TKVS3_SM_RotatingCube", false, 60)}};

class ScaledPreviewTest : public ::testing::TestWithParam<ScaleCase> {
protected:
    int Device(int Logical) const { return static_cast<int>(std::lround(Logical * GetParam().Ratio)); }

    // Drags the window by the point (X, Y) of it by (ByX, ByY), pausing as a hand does:
    // the form takes the pointer's place as it handles the press, and a busy machine may
    // handle it late, so a drag that came out short is made again, twice at most. What
    // went wrong, "" when nothing; Now is where the window stands then.
    std::string Drag(const std::string& Id, int X0, int Y0, int ByX, int ByY, Geometry& Now) const
    {
        const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        Now = WindowGeometry(Id);
        std::string problem;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Geometry before = Now;
            const int fromX = before.X + X0, fromY = before.Y + Y0;
            X("xdotool", {"mousemove", std::to_string(fromX), std::to_string(fromY)});
            pause(200);
            X("xdotool", {"mousedown", "1"});
            pause(400);
            for (int step = 1; step <= 4; ++step) {
                X("xdotool", {"mousemove", std::to_string(fromX + ByX * step / 4),
                              std::to_string(fromY + ByY * step / 4)});
                pause(60);
            }
            pause(300);
            X("xdotool", {"mouseup", "1"});
            pause(300);
            Now = WindowGeometry(Id);
            // A move in logical pixels lands on the device pixel nearest.
            const int byX = Now.X - before.X, byY = Now.Y - before.Y;
            if (std::abs(byX - ByX) <= GetParam().Ratio && std::abs(byY - ByY) <= GetParam().Ratio)
                return "";
            problem = "moved by " + std::to_string(byX) + "," + std::to_string(byY);
            if (byX == 0 && byY == 0) break;  // it does not move at all
        }
        return problem;
    }
};

// The dialog, the preview opened with its button, dragged by its lower right part, made
// full screen and back with double-clicks, and closed with its close picture.
TEST_P(ScaledPreviewTest, TheSceneFillsThePreviewAndItsCornerClosesIt)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const ScaleCase& c = GetParam();
    const int screenW = 1920, screenH = 1280;  // the dialog fits at 200 %
    ScreenOfItsOwn screen(screenW, screenH);
    ASSERT_TRUE(screen.Ok());
    testsupport::ScratchDir scratch;
    if (!c.Resources.empty()) {
        testsupport::WriteText(scratch / "resources", c.Resources);
        ASSERT_EQ(X("xrdb", {"-merge", (scratch / "resources").string()}).ExitCode, 0);
    }
    testsupport::EnsureApplication();
    LoadCloseImage();  // the close picture's size and pixels
    ASSERT_GT(CloseImageWidth, 0);

    ProgramRun run({}, "null", true, c.Env, BlockScene);
    const std::string config = WaitForForm(run, Device(610), Device(599));
    ASSERT_FALSE(config.empty()) << run.Stderr();
    const Geometry form = WindowGeometry(config);
    ClickAt(form, Device(488 + 50), Device(568 + 12));
    const std::string preview = WaitForForm(run, Device(474), Device(447));
    ASSERT_FALSE(preview.empty()) << run.Stderr();
    const Geometry opened = WindowGeometry(preview);
    ExpectFilled(preview, opened);

    // Outside the top left quarter, where the drawing stood.
    Geometry dragged;
    EXPECT_EQ(Drag(preview, opened.W * 3 / 4, opened.H * 3 / 4, 60, 40, dragged), "");
    EXPECT_EQ(dragged.W, opened.W);
    EXPECT_EQ(dragged.H, opened.H);

    ClickAt(dragged, dragged.W * 3 / 4, dragged.H * 3 / 4, "2");
    ASSERT_TRUE(WaitForGeometry(preview, {0, 0, screenW, screenH})) << WindowGeometry(preview).W;
    ExpectFilled(preview, {0, 0, screenW, screenH});
    ClickAt({0, 0, screenW, screenH}, screenW * 3 / 4, screenH * 3 / 4, "2");
    ASSERT_TRUE(WaitForGeometry(preview, dragged));
    ExpectFilled(preview, dragged);

    ClickAt(dragged, dragged.W - 5 - CloseImageWidth / 2, 5 + CloseImageHeight / 2);
    EXPECT_EQ(WaitForForm(run, Device(474), Device(447), false), "gone");
    ClickAt(form, Device(264 + 50), Device(568 + 12));
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ScaledPreviewTest,
    ::testing::Values(ScaleCase{"Unscaled", 1.0, {}}, ScaleCase{"Factor1_15", 1.15, {{"QT_SCALE_FACTOR", "1.15"}}},
                      ScaleCase{"Factor1_25", 1.25, {{"QT_SCALE_FACTOR", "1.25"}}},
                      ScaleCase{"Factor1_5", 1.5, {{"QT_SCALE_FACTOR", "1.5"}}},
                      // 1280 high is 731.43 logical pixels, and 731 make 1279.
                      ScaleCase{"Factor1_75", 1.75, {{"QT_SCALE_FACTOR", "1.75"}}},
                      ScaleCase{"ScreenFactors1_75", 1.75, {{"QT_SCREEN_SCALE_FACTORS", "1.75"}}},
                      ScaleCase{"XftDpi168", 1.75, {}, "Xft.dpi: 168\n"},
                      ScaleCase{"Factor2", 2.0, {{"QT_SCALE_FACTOR", "2"}}},
                      ScaleCase{"XftDpi192", 2.0, {}, "Xft.dpi: 192\n"},
                      ScaleCase{"FontDpi192", 2.0, {{"QT_FONT_DPI", "192"}}}),
    [](const auto& p) { return std::string(p.param.Label); });

// --- Dragging the preview ----------------------------------------------------------------

// The preview dragged by a quick hand, whose first motion comes together with the press:
// the window keeps the offset from the pointer that it had at the press, to the end of
// the drag. Three drags, each from where the last one left it, there and back.
TEST(ConfigDialogTest, ThePreviewKeepsItsOffsetFromThePointerFromThePressOn)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({});
    const std::string config = WaitForForm(run, 610, 599);
    ASSERT_FALSE(config.empty()) << run.Stderr();
    const Geometry form = WindowGeometry(config);
    ClickAt(form, 488 + 50, 568 + 12);
    const std::string preview = WaitForForm(run, 474, 447);
    ASSERT_FALSE(preview.empty()) << run.Stderr();
    Geometry at = WindowGeometry(preview);
    ASSERT_EQ(WaitForDrawing(at.X + 40, at.Y + 60, at.W - 80, at.H - 100, {Pixel{155, 147, 206}}), "");
    for (int drag = 0; drag < 3; ++drag) {
        const int sign = drag % 2 == 0 ? 1 : -1;
        const int x = at.X + at.W / 2, y = at.Y + at.H / 2;
        const auto text = [](int v) { return std::to_string(v); };
        X("xdotool", {"mousemove", text(x), text(y), "mousedown", "1", "mousemove", text(x + sign * 50),
                      text(y + sign * 30), "sleep", "0.3", "mousemove", text(x + sign * 100), text(y + sign * 60),
                      "mouseup", "1"});
        const Geometry want{at.X + sign * 100, at.Y + sign * 60, at.W, at.H};
        const bool moved = WaitForGeometry(preview, want);
        const Geometry now = WindowGeometry(preview);
        EXPECT_TRUE(moved) << "drag " << drag << " moved it by " << now.X - at.X << "," << now.Y - at.Y;
        at = now;
        // Not a double-click with the next press.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ClickAt(at, at.W - 10, 10);
    EXPECT_EQ(WaitForForm(run, 474, 447, false), "gone");
    ClickAt(form, 264 + 50, 568 + 12);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
}

// The Preview's full screen on screens whose size the scale cannot always give in whole
// logical pixels: the form and its GL window have exactly the screen's size, and the
// scene covers them to the last row and column. At the larger scales the dialog is
// larger than these screens; it is moved up until its Preview button shows.
struct FullScreenCase {
    std::string Label;
    std::string Factor;  // QT_SCALE_FACTOR
    int W, H;            // the screen
};
void PrintTo(const FullScreenCase& c, std::ostream* os) { *os << c.Label; }

class ScaledFullScreenPreviewTest : public ::testing::TestWithParam<FullScreenCase> {};

TEST_P(ScaledFullScreenPreviewTest, HasTheScreensSizeExactly)
{
    const FullScreenCase& c = GetParam();
    ScreenOfItsOwn screen(c.W, c.H);
    if (!screen.Ok()) GTEST_SKIP() << "no X server of our own";
    testsupport::EnsureApplication();
    LoadCloseImage();  // the close picture's size and pixels
    ASSERT_GT(CloseImageWidth, 0);
    const double ratio = std::stod(c.Factor);
    const auto device = [ratio](int logical) { return static_cast<int>(std::lround(logical * ratio)); };

    ProgramRun run({}, "null", true, {{"QT_SCALE_FACTOR", c.Factor}}, BlockScene);
    const std::string config = WaitForForm(run, device(610), device(599));
    ASSERT_FALSE(config.empty()) << run.Stderr();
    const int buttonY = device(568 + 12);
    const Geometry form{0, std::min(0, c.H - 60 - buttonY), device(610), device(599)};
    X("xdotool", {"windowmove", config, "0", std::to_string(form.Y)});
    ASSERT_TRUE(WaitForGeometry(config, form));
    ClickAt(form, device(488 + 50), buttonY);
    const std::string preview = WaitForForm(run, device(474), device(447));
    ASSERT_FALSE(preview.empty()) << run.Stderr();
    // Centred on the screen, its middle shows however large it is.
    const Geometry opened = WindowGeometry(preview);
    ClickAt(opened, opened.W / 2, opened.H / 2, "2");
    const Geometry full{0, 0, c.W, c.H};
    ASSERT_TRUE(WaitForGeometry(preview, full))
        << WindowGeometry(preview).W << " x " << WindowGeometry(preview).H;
    ExpectFilled(preview, full);
    const Geometry later = WindowGeometry(preview);
    EXPECT_EQ(later.W, c.W) << "once the frames are up";
    EXPECT_EQ(later.H, c.H) << "once the frames are up";

    ClickAt(full, c.W - 5 - CloseImageWidth / 2, 5 + CloseImageHeight / 2);
    EXPECT_EQ(WaitForForm(run, c.W, c.H, false), "gone");
    run.Close(config);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
}

std::vector<FullScreenCase> FullScreenCases()
{
    std::vector<FullScreenCase> cases;
    for (const std::string f : {"1", "1.15", "1.25", "1.5", "1.75", "2"})
        for (const auto& [w, h] : {std::pair{1280, 720}, {1366, 768}}) {
            std::string at = f;
            std::replace(at.begin(), at.end(), '.', '_');
            cases.push_back({"Screen" + std::to_string(w) + "x" + std::to_string(h) + "At" + at, f, w, h});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScaledFullScreenPreviewTest, ::testing::ValuesIn(FullScreenCases()),
                         [](const auto& p) { return p.param.Label; });

}  // namespace
