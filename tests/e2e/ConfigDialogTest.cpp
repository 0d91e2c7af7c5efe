// The configuration dialog of the real executable on a generated game, driven with real
// mouse clicks from xdotool: the preview opens and closes, the About form opens and
// closes, and Close ends the program after writing the dialog's four data files.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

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

void ClickAt(const Geometry& Form, int Left, int Top)
{
    X("xdotool", {"mousemove", std::to_string(Form.X + Left), std::to_string(Form.Y + Top), "click", "1"});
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

}  // namespace
