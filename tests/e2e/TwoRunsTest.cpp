// Two runs of the real executable at once on one HOME, as users meet them: the preview a
// screensaver settings tool runs in its pane ("/p") while the dialog runs, and two
// dialogs. A run writes a file it did not change only while the disk still holds what
// the run read there (or still no file where there was none), so what the other run
// saved meanwhile stays; a file both runs changed keeps the last save.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/DialogChanges.h"
#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace {

using namespace e2e;
using testsupport::LinesNaming;

using FileBytes = std::map<std::string, std::vector<uint8_t>>;

// The program's five files as they stand now (no bytes where there is none).
FileBytes Files(const ProgramRun& Run)
{
    FileBytes files;
    for (const std::string& file : AllFiles)
        files[file] = fs::exists(Place(Run, file)) ? testsupport::ReadBytes(Place(Run, file)) : std::vector<uint8_t>{};
    return files;
}

// The dialog of this run among the other runs' windows.
std::string DialogOf(ProgramRun& Run)
{
    return WaitForDialog(Run, {"--all", "--pid", std::to_string(Run.Pid()), "--name", "^ $"});
}

// Over the other dialog, with the keyboard.
void Raise(const std::string& Window)
{
    X("xdotool", {"windowraise", Window});
    X("xdotool", {"windowfocus", Window});
}

// No line about any of the program's files, and no report.
void EndedQuietly(const ProgramRun& Run)
{
    const std::string err = Run.Stderr();
    for (const std::string& file : AllFiles) EXPECT_EQ(LinesNaming(err, Place(Run, file).string()), 0) << err;
    EXPECT_FALSE(Run.HasReports()) << err;
}

// --- The preview and the dialog ----------------------------------------------------------

struct PreviewCase {
    const char* Label;
    bool SettingsAtTheStart;  // "mainsettings.dat" (music off) stands there; otherwise none
};
void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.Label; }

class PreviewAndDialogTest : public ::testing::TestWithParam<PreviewCase> {};

// The preview runs; the dialog picks a pack on Res. Packs and closes; then the preview's
// window goes away, which ends it. The pack stays chosen.
TEST_P(PreviewAndDialogTest, ThePreviewEndingLaterKeepsThePackTheDialogChose)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    Parent parent(1000, 580, 240, 180);  // beside the dialog
    ASSERT_FALSE(parent.Id().empty());
    ProgramRun preview({"/p", parent.Id()}, "null", !GetParam().SettingsAtTheStart);
    ASSERT_FALSE(preview.WaitForWindow({"--pid", std::to_string(preview.Pid())}).empty());
    const std::vector<uint8_t> loaded = Files(preview)["mainsettings.dat"];

    Places places;
    ProgramRun dialog(preview, {});
    const std::string window = DialogOf(dialog);
    ASSERT_FALSE(window.empty()) << dialog.Stderr();
    Dialog d(window);
    Make(d, places, Change::Pack);
    dialog.Close(window);
    EXPECT_EQ(dialog.Wait(), 0) << dialog.Stderr();
    const std::vector<uint8_t> chosen = testsupport::ReadBytes(dialog.Settings());
    ASSERT_NE(chosen, loaded);

    EXPECT_TRUE(preview.StillRunning(0.5));
    parent.Kill();
    EXPECT_EQ(preview.Wait(), 0) << preview.Stderr();
    EXPECT_EQ(testsupport::ReadBytes(preview.Settings()), chosen);
    EndedQuietly(dialog);
    EndedQuietly(preview);
}

INSTANTIATE_TEST_SUITE_P(Starts, PreviewAndDialogTest,
                         ::testing::Values(PreviewCase{"NoSettingsFile", false}, PreviewCase{"ASettingsFile", true}),
                         [](const auto& p) { return std::string(p.param.Label); });

// --- Two dialogs ----------------------------------------------------------------------

// The file a change goes to.
std::string FileOf(Change Made)
{
    switch (Made) {
    case Change::Scene:
    case Change::SceneAfterNext:
        return "ss.dat";
    case Change::AddBackground:
        return "bgs.dat";
    case Change::AddModel:
        return "models.dat";
    case Change::AddBlock:
        return "blocks.dat";
    default:
        return "mainsettings.dat";
    }
}

bool Changes(const std::vector<Change>& Made, const std::string& File)
{
    for (const Change c : Made)
        if (FileOf(c) == File) return true;
    return false;
}

struct TwoDialogsCase {
    const char* Label;
    std::vector<Change> First;   // made in the dialog that closes first
    std::vector<Change> Second;  // made in the other one, which closes last
};
void PrintTo(const TwoDialogsCase& c, std::ostream* os) { *os << c.Label; }

class TwoDialogsTest : public ::testing::TestWithParam<TwoDialogsCase> {};

// Both dialogs open on the same files; each makes its changes; one closes, then the
// other. Each file ends as the last dialog that changed it saved it; a file neither
// changed, as the first close wrote it.
TEST_P(TwoDialogsTest, EachFileKeepsTheLastChangeMadeToIt)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const TwoDialogsCase& c = GetParam();
    Places places;
    ProgramRun first({}, "null", true, {},
                     {{"sskvs3/ss.dat", UserFile("ss.dat")}, {"sskvs3/bgs.dat", UserFile("bgs.dat")}});
    const FileBytes start = Files(first);
    const std::string firstWindow = DialogOf(first);
    ASSERT_FALSE(firstWindow.empty()) << first.Stderr();
    ProgramRun second(first, {});
    const std::string secondWindow = DialogOf(second);
    ASSERT_FALSE(secondWindow.empty()) << second.Stderr();
    ASSERT_NE(firstWindow, secondWindow);

    for (const auto& [window, made] : {std::pair{firstWindow, c.First}, std::pair{secondWindow, c.Second}}) {
        Raise(window);
        Dialog d(window);
        for (const Change change : made) Make(d, places, change);
    }
    first.Close(firstWindow);
    EXPECT_EQ(first.Wait(), 0) << first.Stderr();
    const FileBytes afterFirst = Files(first);
    second.Close(secondWindow);
    EXPECT_EQ(second.Wait(), 0) << second.Stderr();
    const FileBytes afterSecond = Files(first);

    for (const std::string& file : AllFiles) {
        if (Changes(c.Second, file)) {
            EXPECT_NE(afterSecond.at(file), afterFirst.at(file)) << file << ": the last change was not saved";
        } else {
            if (Changes(c.First, file)) {
                EXPECT_NE(afterFirst.at(file), start.at(file)) << file;
            }
            EXPECT_EQ(afterSecond.at(file), afterFirst.at(file)) << file << ": written over by the dialog closed last";
        }
    }
    EndedQuietly(first);
    EndedQuietly(second);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TwoDialogsTest,
    ::testing::Values(TwoDialogsCase{"TheSceneClosedBeforeTheBackground", {Change::Scene}, {Change::AddBackground}},
                      TwoDialogsCase{"TheBackgroundClosedBeforeTheScene", {Change::AddBackground}, {Change::Scene}},
                      TwoDialogsCase{"BothTheSceneOneTheBackground",
                                     {Change::Scene, Change::AddBackground},
                                     {Change::SceneAfterNext}}),
    [](const auto& p) { return std::string(p.param.Label); });

}  // namespace
