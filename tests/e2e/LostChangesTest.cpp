// A file the start could not read (a folder in its place, or no read permission) is left
// as it is, so a change the user makes to it in the dialog cannot be kept: the dialog's
// close (or, for the main settings, the end of the mode) makes that a failed save with
// one line, the other saves, a report naming the file and status 1. Without a change
// the run ends as usual. The same holds for a file that can be read but not written.
// All with the real executable, real clicks and keys.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/DialogChanges.h"
#include "support/FileAccess.h"
#include "support/TestSupport.h"

namespace {

using namespace e2e;
using testsupport::LinesNaming;

struct LostCase {
    const char* Label;
    const char* File;  // below the data folder, or "mainsettings.dat" beside the program
    bool Folder;       // a folder in its place; otherwise a file without read permission
    Change Made;
    bool Preview;  // the preview is opened (which saves "ss.dat" and "bgs.dat") before the close
    bool Lost;
};
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.Label; }

// What stands in a file's place without read permission: settings of the user's.
const std::vector<uint8_t> Unreadable = SceneSettings("TKVS3_SM_TitleScreen", false, 60);

class LostChangeTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostChangeTest, IsAFailedSaveAndNoChangeEndsAsUsual)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const LostCase& c = GetParam();
    RunExtras extras;
    if (c.Folder) {
        extras.Prepare = [&c](const ProgramRun& r) { fs::create_directories(Place(r, c.File) / "inside"); };
    } else {
        extras.Launcher = testsupport::PermissionBitsBindLauncher();
        extras.Prepare = [&c](const ProgramRun& r) {
            fs::create_directories(Place(r, c.File).parent_path());
            testsupport::WriteBytes(Place(r, c.File), Unreadable);
            ::chmod(Place(r, c.File).c_str(), 0);
        };
    }
    Places places;
    ProgramRun run({}, "null", true, {}, {}, extras);
    const fs::path file = Place(run, c.File);
    if (!c.Folder) {
        std::vector<std::string> probe = extras.Launcher;
        probe.insert(probe.end(), {"test", "-r", file.string()});
        const std::string program = probe.front();
        probe.erase(probe.begin());
        if (testsupport::RunProgram(program, probe).ExitCode == 0)
            GTEST_SKIP() << "permission bits do not bind here";
    }
    const std::string window = WaitForDialog(run);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    Dialog d(window);
    Make(d, places, c.Made);
    if (c.Preview) {
        d.Click(places.Centre(places.Form().GradientButton1));
        ASSERT_TRUE(WaitForDialogWindows(run, 2)) << run.Stderr();
        run.Close(window);  // the preview's window may stand over the Close button
    } else {
        d.Click(places.Centre(places.Form().CloseButton));
    }
    const int status = run.Wait();
    const std::string err = run.Stderr();
    EXPECT_EQ(status, c.Lost ? 1 : 0) << err;

    // The line at the start, one for each save of it (the main settings have none when
    // nothing is lost), and what the line at the close says.
    const bool main = std::string(c.File) == "mainsettings.dat";
    const int saves = (c.Preview && !main ? 1 : 0) + (main && !c.Lost ? 0 : 1);
    EXPECT_EQ(LinesNaming(err, file.string()), 1 + saves) << err;
    EXPECT_EQ(LinesNaming(err, "Cannot save the change to \"" + file.string() + "\""), c.Lost ? 1 : 0) << err;

    if (c.Folder) {
        EXPECT_TRUE(fs::is_directory(file / "inside")) << err;
        EXPECT_EQ(std::distance(fs::directory_iterator(file), {}), 1);
    } else {
        ::chmod(file.c_str(), 0644);
        EXPECT_EQ(testsupport::ReadBytes(file), Unreadable);
    }
    for (const std::string& other : AllFiles) {
        if (other == c.File) continue;
        EXPECT_TRUE(fs::is_regular_file(Place(run, other))) << other << "\n" << err;
        EXPECT_EQ(LinesNaming(err, Place(run, other).string()), 0) << err;
    }

    ASSERT_EQ(run.HasReports(), c.Lost) << err;
    if (c.Lost) {
        const std::vector<std::string> reports = run.Reports();
        ASSERT_EQ(reports.size(), 1u);
        const std::string& report = reports[0];
        EXPECT_NE(report.find("\r\nException: Cannot save the change to \"" + file.string() + "\""),
                  std::string::npos)
            << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LostChangeTest,
    ::testing::Values(
        LostCase{"ScenesWithAnotherScene", "ss.dat", true, Change::Scene, false, true},
        LostCase{"ScenesUnchanged", "ss.dat", true, Change::None, false, false},
        LostCase{"ScenesWithAnotherSceneAndThePreview", "ss.dat", true, Change::Scene, true, true},
        // The preview's random pick of a scene is the program's, not a change.
        LostCase{"ScenesUnchangedWithThePreview", "ss.dat", true, Change::None, true, false},
        LostCase{"UnreadableScenesWithAnotherScene", "ss.dat", false, Change::Scene, false, true},
        LostCase{"BackgroundsWithOneAdded", "bgs.dat", true, Change::AddBackground, false, true},
        LostCase{"BackgroundsUnchanged", "bgs.dat", true, Change::None, false, false},
        LostCase{"ModelsWithOneAdded", "models.dat", true, Change::AddModel, false, true},
        LostCase{"ModelsUnchanged", "models.dat", true, Change::None, false, false},
        LostCase{"BlocksWithOneAdded", "blocks.dat", true, Change::AddBlock, false, true},
        LostCase{"BlocksUnchanged", "blocks.dat", true, Change::None, false, false},
        LostCase{"MainSettingsWithAnotherPack", "mainsettings.dat", true, Change::Pack, false, true},
        LostCase{"MainSettingsUnchanged", "mainsettings.dat", true, Change::None, false, false},
        LostCase{"UnreadableMainSettingsWithoutVSync", "mainsettings.dat", false, Change::VSync, false, true},
        LostCase{"UnreadableMainSettingsWithVSyncOffAndOnAgain", "mainsettings.dat", false,
                 Change::VSyncAndBack, false, false}),
    [](const auto& p) { return std::string(p.param.Label); });

// --- A file nobody may write ---------------------------------------------------------------

struct UnwritableCase {
    const char* Label;
    const char* File;  // below the data folder
    Change Made;       // None: the dialog is closed without a change to it
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.Label; }

class UnwritableFileTest : public ::testing::TestWithParam<UnwritableCase> {};

// The file stays as it is either way. Without a change of its, nothing is lost: one line
// and the usual end. A change is a failed save: its line, the other saves, a report.
TEST_P(UnwritableFileTest, IsOneSkippedLineWithoutAChangeAndAFailedSaveWithOne)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const UnwritableCase& c = GetParam();
    const bool lost = c.Made != Change::None;
    Places places;
    ProgramRun run({}, "null", true, {}, {{"sskvs3/" + std::string(c.File), UserFile(c.File)}});
    const fs::path file = Place(run, c.File);
    const std::string window = WaitForDialog(run);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    const testsupport::Immutable locked(file.string());
    if (!locked.Ok()) GTEST_SKIP() << "files cannot be made immutable here";
    Dialog d(window);
    Make(d, places, c.Made);
    d.Click(places.Centre(places.Form().CloseButton));
    const int status = run.Wait();
    const std::string err = run.Stderr();
    EXPECT_EQ(status, lost ? 1 : 0) << err;

    EXPECT_EQ(LinesNaming(err, file.string()), 1) << err;
    const std::string line = lost ? "Cannot create file \"" + file.string() + "\". "
                                  : "could not write \"" + file.string() + "\" (";
    EXPECT_EQ(LinesNaming(err, line), 1) << err;
    EXPECT_EQ(LinesNaming(err, lost ? "; not saved" : "); skipped"), 1) << err;
    EXPECT_EQ(testsupport::ReadBytes(file), UserFile(c.File));
    for (const std::string& other : AllFiles) {
        if (other == c.File) continue;
        EXPECT_TRUE(fs::is_regular_file(Place(run, other))) << other << "\n" << err;
        EXPECT_EQ(LinesNaming(err, Place(run, other).string()), 0) << err;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    ASSERT_EQ(run.HasReports(), lost) << err;
    if (lost) {
        const std::vector<std::string> reports = run.Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("\r\nException: Cannot create file \"" + file.string() + "\""),
                  std::string::npos)
            << reports[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnwritableFileTest,
    ::testing::Values(UnwritableCase{"ScenesUnchanged", "ss.dat", Change::None},
                      UnwritableCase{"ScenesWithAnotherScene", "ss.dat", Change::Scene},
                      UnwritableCase{"BackgroundsUnchanged", "bgs.dat", Change::None},
                      UnwritableCase{"BackgroundsWithOneAdded", "bgs.dat", Change::AddBackground},
                      UnwritableCase{"ModelsUnchanged", "models.dat", Change::None},
                      UnwritableCase{"ModelsWithOneAdded", "models.dat", Change::AddModel},
                      UnwritableCase{"BlocksUnchanged", "blocks.dat", Change::None},
                      UnwritableCase{"BlocksWithOneAdded", "blocks.dat", Change::AddBlock}),
    [](const auto& p) { return std::string(p.param.Label); });

// --- A home nobody may write in ------------------------------------------------------------

class UnwritableHomeTest : public ::testing::TestWithParam<Change> {};

// A home folder of mode 0555, so the data folder cannot be made: each save's line gives
// that as the reason, never the missing folder it leads to, and a change is still a failed
// save whose report cannot be written either, for the same reason.
TEST_P(UnwritableHomeTest, EachSaveNamesTheDataFolderThatCouldNotBeMade)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const bool lost = GetParam() != Change::None;
    RunExtras extras;
    extras.Launcher = testsupport::PermissionBitsBindLauncher();
    extras.Prepare = [](const ProgramRun& r) { ::chmod(r.Home().c_str(), 0555); };
    Places places;
    ProgramRun run({}, "null", true, {}, {}, extras);
    const fs::path data = run.Home() / "sskvs3";
    std::vector<std::string> probe = extras.Launcher;
    probe.insert(probe.end(), {"test", "-w", run.Home().string()});
    const std::string program = probe.front();
    probe.erase(probe.begin());
    if (testsupport::RunProgram(program, probe).ExitCode == 0) {
        ::chmod(run.Home().c_str(), 0755);
        GTEST_SKIP() << "permission bits do not bind here";
    }
    const std::string window = WaitForDialog(run);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    Dialog d(window);
    Make(d, places, GetParam());
    d.Click(places.Centre(places.Form().CloseButton));
    const int status = run.Wait();
    ::chmod(run.Home().c_str(), 0755);
    const std::string err = run.Stderr();
    EXPECT_EQ(status, lost ? 1 : 0) << err;
    EXPECT_FALSE(fs::exists(data)) << err;

    const std::string cause = "ould not make the folder \"" + data.string() + "/\": Permission denied";
    int named = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(data.string()) == std::string::npos) continue;
        ++named;
        EXPECT_NE(line.find(cause), std::string::npos) << line;
        EXPECT_EQ(line.find("No such file or directory"), std::string::npos) << line;
    }
    EXPECT_GE(named, 1) << err;
    const fs::path scenes = data / "ss.dat";
    EXPECT_EQ(LinesNaming(err, scenes.string()), 1) << err;
    if (lost) {
        EXPECT_EQ(LinesNaming(err, "sskvs3: Cannot create file \"" + scenes.string() + "\". C" + cause +
                                       "; not saved"),
                  1)
            << err;
        EXPECT_EQ(LinesNaming(err, "Unable to write the error report " + (data / "logs").string() + "/"), 1)
            << err;
    } else {
        EXPECT_EQ(LinesNaming(err, "sskvs3: could not write \"" + scenes.string() + "\" (c" + cause +
                                       "); skipped"),
                  1)
            << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, UnwritableHomeTest, ::testing::Values(Change::None, Change::Scene),
                         [](const auto& p) {
                             return std::string(p.param == Change::None ? "Unchanged" : "WithAnotherScene");
                         });

}  // namespace
