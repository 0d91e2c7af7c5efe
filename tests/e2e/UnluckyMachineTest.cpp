// The real executable on an unlucky machine: data files it may not read, FIFOs and
// folders where its files should be, a full disk or a file-size limit (for the caches,
// the error report and the dialog's saves), and a primary monitor that does not stand at the desktop's origin.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DialogChanges.h"
#include "e2e/E2ESupport.h"
#include "platform/Stream.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "support/FileAccess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

const std::vector<std::string> DataFiles = {"ss.dat", "bgs.dat", "models.dat", "blocks.dat"};

// "ss.dat" that starts with one scene and never switches.
std::vector<uint8_t> OneScene(const std::string& mode)
{
    return OIDFile({{"FCurrentModeStr", "String", Str16(mode)},
                    {"FRandom", "Binary", {0}},
                    {"FRandomTime", "Binary", Int32(60)}});
}

// Every file of the program's own that it reads at the start, the main settings first.
std::vector<fs::path> ReadFiles(const ProgramRun& run)
{
    std::vector<fs::path> files = {run.Settings()};
    for (const auto& name : DataFiles) files.push_back(run.Home() / "sskvs3" / name);
    return files;
}

using testsupport::LinesNaming;

// The command-line prefix that starts the program with no file of its growing past Bytes
// bytes, as "ulimit -f" in a shell does (the signal for it at its default action). Its
// standard error goes through a pipe to the test's file, which the limit does not bind.
std::vector<std::string> FileSizeLimit(size_t Bytes)
{
    return {"bash", "-c",
            "set -o pipefail; { prlimit --fsize=" + std::to_string(Bytes) +
                " \"$0\" \"$@\" 2>&1 1>&3 | cat >&2; } 3>&1"};
}

// The temporary files left below Folder.
std::vector<fs::path> Temporaries(const fs::path& Folder)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Folder))
        if (entry.path().extension() == ".tmp") found.push_back(entry.path());
    return found;
}

// --- Files that cannot be opened ----------------------------------------------------------

// No read permission on any of the five files: each is one line on standard error and
// its defaults; the program runs, ends normally, writes no report and leaves the main
// settings as they were.
TEST(UnluckyMachineTest, FilesWithoutReadPermissionAreOneLineEachAndTheDefaults)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const std::vector<uint8_t> content = MainSettings(false);
    RunExtras extras;
    extras.Launcher = testsupport::PermissionBitsBindLauncher();
    extras.Prepare = [&content](const ProgramRun& r) {
        for (const fs::path& file : ReadFiles(r)) {
            fs::create_directories(file.parent_path());
            testsupport::WriteBytes(file, content);
            ::chmod(file.c_str(), 0);
        }
    };
    ProgramRun run({"/s"}, "null", true, {}, {}, extras);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    EndWithAKeyRelease(run, window);
    const std::string err = run.Stderr();
    for (const fs::path& file : ReadFiles(run)) {
        EXPECT_EQ(LinesNaming(err, file.string()), 1) << file << "\n" << err;
        ::chmod(file.c_str(), 0644);
        EXPECT_EQ(testsupport::ReadBytes(file), content) << file;
    }
}

// FIFOs never make the program wait, and folders count as missing files: the default
// model and block are drawn.
struct StandInCase {
    const char* Name;
    std::vector<std::string> Fifos;    // below the data folder; "" is the main settings
    std::vector<std::string> Folders;  // below the data folder
};
void PrintTo(const StandInCase& c, std::ostream* os) { *os << c.Name; }

class StandInTest : public ::testing::TestWithParam<StandInCase> {};

TEST_P(StandInTest, NeverWaitsAndDrawsTheDefaults)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const StandInCase& c = GetParam();
    const auto place = [](const ProgramRun& r, const std::string& name) {
        return name.empty() ? r.Settings() : r.Home() / "sskvs3" / name;
    };
    RunExtras extras;
    extras.Prepare = [&](const ProgramRun& r) {
        for (const auto& name : c.Fifos) {
            fs::create_directories(place(r, name).parent_path());
            fs::remove(place(r, name));
            ASSERT_EQ(::mkfifo(place(r, name).c_str(), 0644), 0) << name;
        }
        for (const auto& name : c.Folders) fs::create_directories(place(r, name) / "inside");
    };
    const bool sceneChosen = std::find(c.Fifos.begin(), c.Fifos.end(), "ss.dat") == c.Fifos.end();
    std::map<std::string, std::vector<uint8_t>> home;
    if (sceneChosen) home["sskvs3/ss.dat"] = OneScene("TKVS3_SM_RotatingCube");
    ProgramRun run({"/s"}, "null", true, {}, home, extras);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());

    if (sceneChosen) {
        // The default block turns in the middle over the tiled dirt: pixels that differ
        // from the same place of the top-left tile, which is all background.
        const int cx = ScreenW / 2 - 160, cy = ScreenH / 2 - 160;
        int most = 0;
        for (int attempt = 0; attempt < 40 && most < 400; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Screenshot s;
            if (!s.Ok()) continue;
            int block = 0;
            for (int y = cy; y < cy + 320; y += 2)
                for (int x = cx; x < cx + 320; x += 2) block += s.At(x, y) == s.At(x % 64, y % 64) ? 0 : 1;
            most = std::max(most, block);
        }
        EXPECT_GE(most, 400) << "no block in the middle";
    }
    EndWithAKeyRelease(run, window);
    for (const auto& name : c.Fifos)
        EXPECT_EQ(fs::status(place(run, name)).type(), fs::file_type::fifo) << name;
    for (const auto& name : c.Folders) EXPECT_TRUE(fs::is_directory(place(run, name) / "inside")) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, StandInTest,
    ::testing::Values(StandInCase{"every_file_a_fifo", {"", "ss.dat", "bgs.dat", "models.dat", "blocks.dat"}, {}},
                      StandInCase{"models_and_blocks_fifos", {"models.dat", "blocks.dat"}, {}},
                      StandInCase{"models_and_blocks_folders", {}, {"models.dat", "blocks.dat"}}),
    [](const ::testing::TestParamInfo<StandInCase>& param) { return std::string(param.param.Name); });

// An empty cache folder the program may not write in: each cache file it skips is one
// line, which names the folder that could not be made as the cause.
TEST(UnluckyMachineTest, AReadOnlyCacheFolderNamesTheFolderItCouldNotMake)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    RunExtras extras;
    extras.Launcher = testsupport::PermissionBitsBindLauncher();
    extras.Prepare = [](const ProgramRun& r) {
        const fs::path cache = r.Exe().parent_path() / "cache";
        fs::create_directories(cache);
        ::chmod(cache.c_str(), 0555);
    };
    ProgramRun run({"/s"}, "null", true, {}, {}, extras);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    EndWithAKeyRelease(run, window);
    const fs::path cache = run.Exe().parent_path() / "cache";
    ::chmod(cache.c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(cache));
    const std::string err = run.Stderr();
    EXPECT_EQ(LinesNaming(err, (cache / "1.6.4.jar" / "GlobalPacked").string()), 1) << err;
    std::istringstream lines(err);
    int skipped = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("could not write") == std::string::npos) continue;
        ++skipped;
        EXPECT_NE(line.find("could not make the folder \"" + cache.string() + "/"), std::string::npos) << line;
        EXPECT_NE(line.find("Permission denied"), std::string::npos) << line;
    }
    EXPECT_GE(skipped, 1) << err;
}

// --- A full disk ----------------------------------------------------------------------------

// An error whose report cannot be written: the line on standard error says why, and no
// empty report file, nor a logs folder made only for it, is left behind for the user to
// find.
struct UnwritableReport {
    const char* Label;
    std::vector<std::string> Launcher;
    bool LogsIsAFile;     // a file stands where the logs folder would be made
    bool DataFolderReadOnly;  // ~/sskvs3 cannot be written and has no logs folder yet
    bool LogsThere;       // an empty logs folder stands already (and stays)
    const char* Reason;   // in the line, after the report's name
    const char* Cause;    // the system's error text, in the line
};

void PrintTo(const UnwritableReport& c, std::ostream* out) { *out << c.Label; }

class UnwritableReportTest : public ::testing::TestWithParam<UnwritableReport> {};

TEST_P(UnwritableReportTest, SaysWhyAndLeavesNoEmptyReport)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const UnwritableReport& c = GetParam();
    RunExtras extras;
    extras.Launcher = c.Launcher;
    std::map<std::string, std::vector<uint8_t>> files;
    if (c.LogsIsAFile)
        files["sskvs3/logs"] = {'x'};
    extras.Prepare = [&c](const ProgramRun& run) {
        if (c.LogsThere)
            fs::create_directories(run.Home() / "sskvs3" / "logs");
        if (c.DataFolderReadOnly) {
            fs::create_directories(run.Home() / "sskvs3");
            fs::permissions(run.Home() / "sskvs3", fs::perms::owner_read | fs::perms::owner_exec);
        }
    };
    ProgramRun run({"/s"}, "null", true, {{"SSKVS3_TEST_FAULT", "exception"}}, files, extras);
    EXPECT_EQ(run.Wait(), 1);  // the fatal exit of a report
    const std::string err = run.Stderr();
    const fs::path logs = run.Home() / "sskvs3" / "logs";
    if (c.DataFolderReadOnly)
        fs::permissions(run.Home() / "sskvs3", fs::perms::owner_all);
    const size_t at = err.find("Unable to write the error report " + logs.string() + "/");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(line.find(std::string("_ErrorLog_0000.txt (") + c.Reason), std::string::npos) << line;
    EXPECT_NE(line.find(c.Cause), std::string::npos) << line;
    EXPECT_EQ(line.back(), ')') << line;
    EXPECT_NE(err.find("An Error Occured. Please send the error log to Quillon."), std::string::npos) << err;
    if (c.LogsIsAFile) {
        EXPECT_EQ(testsupport::ReadText(logs), "x");
    } else if (c.LogsThere) {
        ASSERT_TRUE(fs::is_directory(logs));
        EXPECT_EQ(std::distance(fs::directory_iterator(logs), {}), 0);
    } else {
        EXPECT_FALSE(fs::exists(logs)) << "made only for the report";
    }
    EXPECT_TRUE(fs::is_directory(run.Home() / "sskvs3")) << "the data folder stays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableReportTest,
    ::testing::Values(
        // No file of the program grows past 0 bytes, and it is started as from a shell,
        // where the signal for that ends a process: each write must simply fail as on a
        // full disk.
        UnwritableReport{"full_disk", FileSizeLimit(0), false, false, false, "File too large",
                         "File too large"},
        UnwritableReport{"full_disk_logs_folder_there", FileSizeLimit(0), false, false, true,
                         "File too large", "File too large"},
        UnwritableReport{"file_in_place_of_the_logs_folder", {}, true, false, false,
                         "could not make the folder \"", "File exists"},
        UnwritableReport{"read_only_data_folder", testsupport::PermissionBitsBindLauncher(), false, true,
                         false, "could not make the folder \"", "Permission denied"}),
    [](const ::testing::TestParamInfo<UnwritableReport>& row) { return std::string(row.param.Label); });

// A file-size limit as "ulimit -f 1" sets it: the caches that do not fit are one line
// each and are built again, no temporary file stays, and the screensaver plays and ends
// as usual.
TEST(UnluckyMachineTest, AFileSizeLimitCostsOnlyTheCachesThatDoNotFit)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    RunExtras extras;
    extras.Launcher = FileSizeLimit(1024);
    ProgramRun run({"/s"}, "null", true, {}, {{"sskvs3/ss.dat", OneScene("TKVS3_SM_RotatingCube")}}, extras);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    // The tiled dirt behind the cube.
    EXPECT_EQ(WaitForDrawing(0, 0, 200, 200, {RootBlack}), "");
    EndWithAKeyRelease(run, window);
    const std::string err = run.Stderr();
    const fs::path atlas = run.Exe().parent_path() / "cache" / "1.6.4.jar" / "GlobalPacked";
    EXPECT_EQ(LinesNaming(err, "could not write \"" + atlas.string() + "\" (File too large); skipped"), 1) << err;
    EXPECT_FALSE(fs::exists(atlas));
    EXPECT_TRUE(fs::is_regular_file(run.Settings())) << err;
    EXPECT_EQ(Temporaries(run.Exe().parent_path()), std::vector<fs::path>{});
    EXPECT_EQ(Temporaries(run.Home() / "sskvs3"), std::vector<fs::path>{});
}

// The dialog closes on a full disk (its data folder writable) with a model added:
// "models.dat", now too long for the disk, cannot be saved and stays as it was, at the
// cost of one line on standard error; the saves after it ("blocks.dat", then
// "mainsettings.dat" at the end) still run, and the run ends with the error report of
// the failed save.
TEST(UnluckyMachineTest, AFullDiskStillTriesEverySaveOfTheDialog)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    TKVS_ModelManager many;
    for (int i = 0; i < 60; ++i) {
        TKVS_Model* model = many.Add("Model " + std::to_string(i));
        for (int k = 0; k < 6; ++k) model->AddSide();
    }
    TMemoryStream modelBytes;
    many.SaveToStream(modelBytes);
    const std::vector<uint8_t> models(modelBytes.Memory(), modelBytes.Memory() + modelBytes.Size());
    const size_t disk = 8192;  // bytes per file
    ASSERT_GT(models.size(), disk);

    RunExtras extras;
    extras.Launcher = FileSizeLimit(disk);
    Places places;
    ProgramRun run({}, "null", true, {}, {{"sskvs3/models.dat", models}}, extras);
    const std::string window = WaitForDialog(run);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    Dialog d(window);
    Make(d, places, Change::AddModel);
    run.Close(window);
    EXPECT_EQ(run.Wait(), 1) << run.Stderr();  // the fatal exit of the report
    const std::string err = run.Stderr();
    const fs::path data = run.Home() / "sskvs3";
    EXPECT_EQ(LinesNaming(err, (data / "models.dat").string()), 1) << err;
    EXPECT_EQ(testsupport::ReadBytes(data / "models.dat"), models);
    EXPECT_EQ(Temporaries(data), std::vector<fs::path>{});
    for (const fs::path& saved : {data / "ss.dat", data / "bgs.dat", data / "blocks.dat", run.Settings()}) {
        EXPECT_TRUE(fs::is_regular_file(saved)) << saved << "\n" << err;
        EXPECT_EQ(LinesNaming(err, saved.string()), 0) << err;
    }
    TKVS_Blocks blocks;
    blocks.LoadFromFile((data / "blocks.dat").string());
    ASSERT_EQ(blocks.Count(), 1);
    EXPECT_EQ(blocks.GetBlock(0)->GetName(), "Block");

    ASSERT_TRUE(fs::is_directory(data / "logs"));
    const std::vector<std::string> reports = run.Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& report = reports[0];
    EXPECT_NE(report.find("Error: TFrmConfig.FormCloseQuery\r\nException: Cannot create file \"" +
                          (data / "models.dat").string()),
              std::string::npos)
        << report;
}

// --- Two monitors -----------------------------------------------------------------------

// Two monitors side by side on the private server, the primary one on the right; the
// server's own monitor list is restored at the end.
class TwoMonitors {
public:
    static constexpr int PrimaryX = ScreenW / 2;
    TwoMonitors()
    {
        const std::string size = std::to_string(ScreenW / 2) + "/169x" + std::to_string(ScreenH) + "/211";
        X("xrandr", {"--setmonitor", "LEFT", size + "+0+0", "none"});
        X("xrandr", {"--setmonitor", "*RIGHT", size + "+" + std::to_string(PrimaryX) + "+0", "none"});
        FOk = X("xrandr", {"--listmonitors"}).Stdout.find("*RIGHT") != std::string::npos;
    }
    ~TwoMonitors()
    {
        X("xrandr", {"--delmonitor", "RIGHT"});
        X("xrandr", {"--delmonitor", "LEFT"});
    }
    bool Ok() const { return FOk; }

private:
    bool FOk = false;
};

TEST(UnluckyMachineTest, ThePrimaryMonitorAwayFromTheOriginIsCoveredAndCaptured)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    TwoMonitors monitors;
    ASSERT_TRUE(monitors.Ok()) << X("xrandr", {"--listmonitors"}).Stdout;
    // A white window on the primary monitor, so its capture behind the falling blocks
    // can be told from a black one.
    const int deskX = TwoMonitors::PrimaryX + 100, deskY = 100, deskW = 300, deskH = 200;
    Parent onDesktop(deskX, deskY, deskW, deskH);
    ASSERT_FALSE(onDesktop.Id().empty());
    ASSERT_EQ(WaitForDrawing(deskX + 4, deskY + 4, 40, deskH - 8, {RootBlack}), "");

    ProgramRun run({"/s"}, "null", true, {}, {{"sskvs3/ss.dat", OneScene("TKVS3_SM_FallingBlocks")}});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    const std::string info = X("xwininfo", {"-id", window}).Stdout;
    for (const std::string& line : std::vector<std::string>{
             "Absolute upper-left X:  " + std::to_string(TwoMonitors::PrimaryX), "Absolute upper-left Y:  0",
             "Width: " + std::to_string(ScreenW / 2), "Height: " + std::to_string(ScreenH)})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in " << info;

    // The capture of the white window shows where it stood, over most of its place
    // (falling blocks hide some of it); the other monitor stays as it was.
    const auto inside = Grid(deskX + 8, deskY + 8, deskW - 16, deskH - 16);
    int best = 0;
    bool leftUntouched = true;
    for (int attempt = 0; attempt < 40 && best * 10 < static_cast<int>(inside.size()) * 4; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Screenshot s;
        if (!s.Ok()) continue;
        int white = 0;
        for (const auto& [x, y] : inside) white += s.At(x, y) == White ? 1 : 0;
        best = std::max(best, white);
        for (const auto& [x, y] : Grid(0, 0, TwoMonitors::PrimaryX, ScreenH))
            leftUntouched = leftUntouched && s.At(x, y) == RootBlack;
    }
    EXPECT_GE(best * 10, static_cast<int>(inside.size()) * 4) << best << " of " << inside.size();
    EXPECT_TRUE(leftUntouched);
    EndWithAKeyRelease(run, window);
}

}  // namespace
