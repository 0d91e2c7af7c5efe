// The pages of the configuration dialog in the real executable, driven by real clicks and
// keys from xdotool on a generated game with two packs: the second pack, a new background
// of kind Block with the dirt texture, and the falling blocks as the scene chosen there
// are what the next screensaver start shows; a change of the main settings that cannot
// be written is a failed save.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "assets/KVS3_FileSystem.h"
#include "config/DataFileBytes.h"
#include "e2e/E2ESupport.h"
#include "platform/Stream.h"
#include "support/FileAccess.h"

namespace {

using namespace e2e;
using testsupport::LinesNaming;

struct Place {
    int X = 0, Y = 0, W = 0, H = 0;
};

// The visible window named with a single blank that is W x H pixels, as the dialog's
// forms are; waits for it while the program runs.
Place FindForm(ProgramRun& Run, int W, int H)
{
    for (int attempt = 0; attempt < 200 && Run.StillRunning(0.05); ++attempt) {
        std::istringstream ids(X("xdotool", {"search", "--onlyvisible", "--name", "^ $"}).Stdout);
        for (std::string id; std::getline(ids, id);) {
            std::istringstream shell(X("xdotool", {"getwindowgeometry", "--shell", id}).Stdout);
            std::map<std::string, int> values;
            for (std::string line; std::getline(shell, line);) {
                const size_t eq = line.find('=');
                if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
            }
            const Place p{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
            if (p.W == W && p.H == H) return p;
        }
    }
    return {};
}

// A click at the form's client point, then time for the dialog to answer.
void Click(const Place& Form, int Left, int Top)
{
    X("xdotool", {"mousemove", std::to_string(Form.X + Left), std::to_string(Form.Y + Top), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void Keys(const std::vector<std::string>& Names)
{
    std::vector<std::string> args = {"key", "--delay", "60"};
    args.insert(args.end(), Names.begin(), Names.end());
    X("xdotool", args);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void Type(const std::string& Text)
{
    X("xdotool", {"type", "--delay", "40", Text});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The mean colour of a picture file of an archive.
std::array<double, 3> MeanOfArchivePicture(const fs::path& Archive, const std::string& Name)
{
    std::array<double, 3> mean{};
    const auto zip = TKVS3_ZipReader::Open(Archive.string());
    if (!zip) {
        ADD_FAILURE() << "cannot open " << Archive;
        return mean;
    }
    TMemoryStream bytes;
    if (!zip->Extract(zip->FindItem(Name), bytes)) {
        ADD_FAILURE() << Name << " is not in " << Archive;
        return mean;
    }
    const QImage picture = QImage::fromData(bytes.Memory(), static_cast<int>(bytes.Size()));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            mean[0] += qRed(p);
            mean[1] += qGreen(p);
            mean[2] += qBlue(p);
        }
    for (double& m : mean) m /= picture.width() * picture.height();
    return mean;
}

double Distance(const std::array<double, 3>& A, const std::array<double, 3>& B)
{
    return std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                     (A[2] - B[2]) * (A[2] - B[2]));
}

// The middle of the tabs Modes, Backgrounds and Res. Packs on the form.
constexpr int TabY = 175;
constexpr int ModesTabX = 91;
constexpr int BackgroundsTabX = 170;
constexpr int PacksTabX = 260;

// The page's client point of the configuration form: the pages stand 4 pixels inside the
// page control at (8, 192).
constexpr int PageX = 12;
constexpr int PageY = 196;

TEST(ConfigPagesTest, ChosenPackBackgroundAndSceneShowInTheNextScreensaverStart)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({});
    const Place form = FindForm(run, 610, 599);
    ASSERT_GT(form.W, 0) << run.Stderr();

    // Res. Packs: the second pack, row 2 of the list (64 pixels a row).
    Click(form, PacksTabX, TabY);
    Click(form, PageX + 8 + 200, PageY + 96 + 2 * 64 + 32);

    // Backgrounds: Add, kind Block, the dirt texture.
    Click(form, BackgroundsTabX, TabY);
    Click(form, PageX + 242 + 19, PageY + 8 + 11);
    Click(form, PageX + 48 + 96, PageY + 64 + 11);
    Keys({"Down", "Down", "Return"});
    Click(form, PageX + 48 + 96, PageY + 114 + 13);
    Type("dirt");
    Keys({"Return"});

    // The falling blocks as the scene, over the new background, waking no blocks.
    Click(form, 16 + 72, 124 + 11);
    Keys({"Down", "Down", "Return"});
    Click(form, ModesTabX, TabY);
    Click(form, PageX + 8 + 40, PageY + 8 + 6);
    Keys({"Down"});
    Click(form, PageX + 192 + 96, PageY + 32 + 11);
    Keys({"End", "Return"});
    Click(form, PageX + 188 + 24, PageY + 54 + 16 + 10);
    Keys({"ctrl+a", "BackSpace"});
    Type("0");

    Click(form, 264 + 50, 568 + 12);
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    ASSERT_FALSE(run.HasReports()) << run.Stderr();

    const fs::path packs = run.Home() / ".kelvaro" / "resourcepacks";
    const std::string settings = testsupport::ReadText(run.Settings());
    EXPECT_NE(settings.find("nighttones.zip"), std::string::npos) << "stored in lower case";
    const std::string backgrounds = testsupport::ReadText(run.Home() / "sskvs3" / "bgs.dat");
    EXPECT_NE(backgrounds.find("Untitled 3"), std::string::npos);
    EXPECT_NE(backgrounds.find("assets/kelvaro/textures/blocks/dirt.png"), std::string::npos);

    // The screensaver: the falling blocks alone over the pack's dirt, tiled.
    const int saver = testsupport::StartProgram(
        run.Exe().string(), {"/s"},
        {{"HOME", run.Home().string()}, {"DISPLAY", DisplayName()}, {"SSKVS3_UNATTENDED", "1"},
         {"ALSOFT_DRIVERS", "null"}},
        "", (run.Home() / "saver.txt").string());
    ASSERT_GT(saver, 0);
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = FirstLine(X("xdotool", {"search", "--onlyvisible", "--name", "^Quillon Screensaver$"}).Stdout);
    }
    ASSERT_FALSE(window.empty()) << testsupport::ReadText(run.Home() / "saver.txt");
    EXPECT_EQ(WaitForDrawing(0, ScreenH - 640, 640, 640, {RootBlack}), "");

    const auto packDirt = MeanOfArchivePicture(packs / "NightTones.zip", "assets/kelvaro/textures/blocks/dirt.png");
    const auto gameDirt = MeanOfArchivePicture(run.Home() / ".kelvaro" / "versions" / "1.6.4" / "1.6.4.jar",
                                               "assets/kelvaro/textures/blocks/dirt.png");
    ASSERT_GT(Distance(packDirt, gameDirt), 20.0) << "the pack has a dirt of its own";
    std::array<double, 3> shown{};
    bool matched = false;
    for (int attempt = 0; attempt < 30 && !matched; ++attempt) {
        Screenshot shot;
        if (!shot.Ok()) continue;
        shown = {};
        int n = 0;
        // Ten by ten whole tiles from the bottom-left corner, where the tiling starts.
        for (int y = ScreenH - 640; y < ScreenH; y += 2)
            for (int x = 0; x < 640; x += 2, ++n) {
                const Pixel p = shot.At(x, y);
                shown[0] += p.R;
                shown[1] += p.G;
                shown[2] += p.B;
            }
        for (double& m : shown) m /= n;
        matched = Distance(shown, packDirt) < 6.0;
        if (!matched) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(matched) << "shown " << shown[0] << "," << shown[1] << "," << shown[2] << " pack's dirt "
                         << packDirt[0] << "," << packDirt[1] << "," << packDirt[2] << " game's dirt "
                         << gameDirt[0] << "," << gameDirt[1] << "," << gameDirt[2];

    X("xdotool", {"key", "space"});
    EXPECT_EQ(testsupport::WaitProgram(saver, 30.0), 0);
    testsupport::KillProgram(saver);
    EXPECT_FALSE(run.HasReports());
}

// "mainsettings.dat" that cannot be written (a link into a folder that does not exist, or
// no file in a folder the user cannot write). Where a change of the user's would be lost
// the run ends like any failed save: the other saves still run, the report names the
// file and the status is 1. A run that would only write back what it loaded says so in
// one line and ends as usual, so a read-only installation is no report on every run.
struct UnsavedSettingsCase {
    const char* Label;
    std::vector<std::string> Args;
    bool ChoosesPack;
    bool ReadOnlyFolder;  // otherwise a link into a missing folder
    bool Lost;
};
void PrintTo(const UnsavedSettingsCase& c, std::ostream* os) { *os << c.Label; }

class UnsavedSettingsTest : public ::testing::TestWithParam<UnsavedSettingsCase> {};

TEST_P(UnsavedSettingsTest, ALostChangeIsAFailedSaveAndNothingLostIsOneLine)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const UnsavedSettingsCase& c = GetParam();
    RunExtras extras;
    if (c.ReadOnlyFolder) {
        extras.Launcher = testsupport::PermissionBitsBindLauncher();
        extras.Prepare = [](const ProgramRun& r) { ::chmod(r.Exe().parent_path().c_str(), 0555); };
    } else {
        extras.Prepare = [](const ProgramRun& r) { fs::create_symlink("../gone/mainsettings.dat", r.Settings()); };
    }
    ProgramRun run(c.Args, "null", true, {}, {}, extras);
    if (c.Args.empty()) {
        const Place form = FindForm(run, 610, 599);
        ASSERT_GT(form.W, 0) << run.Stderr();
        if (c.ChoosesPack) {
            Click(form, PacksTabX, TabY);
            Click(form, PageX + 8 + 200, PageY + 96 + 2 * 64 + 32);
        }
        Click(form, 264 + 50, 568 + 12);
    } else {
        const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
        ASSERT_FALSE(window.empty());
        X("xdotool", {"windowfocus", window});
        X("xdotool", {"key", "space"});
    }
    const int status = run.Wait();
    ::chmod(run.Exe().parent_path().c_str(), 0755);
    const std::string err = run.Stderr();
    EXPECT_EQ(status, c.Lost ? 1 : 0) << err;
    EXPECT_EQ(LinesNaming(err, run.Settings().string()), 1) << err;
    EXPECT_FALSE(fs::exists(run.Settings())) << "nothing was written";
    const fs::path data = run.Home() / "sskvs3";
    if (c.Args.empty()) {
        for (const char* saved : {"ss.dat", "bgs.dat", "models.dat", "blocks.dat"})
            EXPECT_TRUE(fs::is_regular_file(data / saved)) << saved << "\n" << err;
    }
    ASSERT_EQ(run.HasReports(), c.Lost) << err;
    if (c.Lost) {
        const std::vector<std::string> reports = run.Reports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string& report = reports[0];
        EXPECT_NE(report.find("Error: SaveMainSettings\r\nException: Cannot create file \"" +
                              run.Settings().string() + "\""),
                  std::string::npos)
            << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsavedSettingsTest,
    ::testing::Values(UnsavedSettingsCase{"DialogWithAnotherPack", {}, true, false, true},
                      UnsavedSettingsCase{"DialogWithAnotherPackInAReadOnlyFolder", {}, true, true, true},
                      UnsavedSettingsCase{"DialogUnchanged", {}, false, false, false},
                      UnsavedSettingsCase{"DialogUnchangedInAReadOnlyFolder", {}, false, true, false},
                      UnsavedSettingsCase{"Screensaver", {"/s"}, false, false, false}),
    [](const auto& p) { return std::string(p.param.Label); });

// The item a list shows chosen again in the real program, its list opened with a click
// and Return pressed in it: the saved files keep what the user had. "Random" chosen
// again keeps the scene "ss.dat" names; a picture background's kind chosen again keeps
// its path, and a block background's texture chosen again keeps the path's spelling.
struct Step {
    int X, Y;                       // a click at the form's client point
    std::vector<std::string> Keys;  // then these keys
};

struct ShownAgainCase {
    const char* Label;
    std::string File;  // below HOME, given to the program and saved by it
    std::vector<uint8_t> Content;
    std::vector<Step> Steps;
    std::vector<std::vector<uint8_t>> Kept;  // byte runs the saved file still holds
};
void PrintTo(const ShownAgainCase& c, std::ostream* os) { *os << c.Label; }

std::vector<uint8_t> UserBackgrounds(uint8_t Kind, const std::string& Path)
{
    datafiles::Bytes b;
    datafiles::Put32(b, 1);
    datafiles::PutBackground(b, "Mine", Kind, Path, Kind == 2, {0.7f, 0.3f, 0.5f});
    return b;
}

const std::string UserStone = "Assets\\Kelvaro\\Textures\\Blocks\\Stone.png";

class ShownAgainTest : public ::testing::TestWithParam<ShownAgainCase> {};

TEST_P(ShownAgainTest, TheSavedFileKeepsWhatTheUserHad)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const ShownAgainCase& c = GetParam();
    ProgramRun run({}, "null", true, {}, {{c.File, c.Content}});
    const Place form = FindForm(run, 610, 599);
    ASSERT_GT(form.W, 0) << run.Stderr();
    for (const Step& step : c.Steps) {
        Click(form, step.X, step.Y);
        if (!step.Keys.empty()) Keys(step.Keys);
    }
    Click(form, 264 + 50, 568 + 12);
    ASSERT_EQ(run.Wait(), 0) << run.Stderr();
    const std::vector<uint8_t> saved = testsupport::ReadBytes(run.Home() / c.File);
    for (const std::vector<uint8_t>& kept : c.Kept)
        EXPECT_NE(std::search(saved.begin(), saved.end(), kept.begin(), kept.end()), saved.end())
            << c.File << " lost " << std::string(kept.begin(), kept.end());
}

// The Backgrounds page with the user's entry (the fourth) selected.
const std::vector<Step> UserEntry = {{BackgroundsTabX, TabY, {}}, {PageX + 48 + 96, PageY + 8 + 11, {"End", "Return"}}};

std::vector<Step> Then(std::vector<Step> First, const Step& Next)
{
    First.push_back(Next);
    return First;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ShownAgainTest,
    ::testing::Values(
        ShownAgainCase{"RandomAgain", "sskvs3/ss.dat", SceneSettings("TKVS3_SM_FallingBlocks", true, 30),
                       // Three times: each random pick of before could have met the scene.
                       std::vector<Step>(3, {16 + 72, 124 + 11, {"Return"}}),
                       {OIDRecord({"fcurrentmodestr", "String", Str16("TKVS3_SM_FallingBlocks")}),
                        OIDRecord({"frandom", "Binary", {1}})}},
        ShownAgainCase{"ImageTypeAgain", "sskvs3/bgs.dat", UserBackgrounds(1, "/home/user/sky.png"),
                       Then(UserEntry, {PageX + 48 + 96, PageY + 64 + 11, {"Return"}}),
                       {UserBackgrounds(1, "/home/user/sky.png")}},
        ShownAgainCase{"BlockTextureAgain", "sskvs3/bgs.dat", UserBackgrounds(2, UserStone),
                       Then(UserEntry, {PageX + 48 + 96, PageY + 114 + 13, {"Return"}}),
                       {UserBackgrounds(2, UserStone)}}),
    [](const auto& p) { return std::string(p.param.Label); });

}  // namespace
