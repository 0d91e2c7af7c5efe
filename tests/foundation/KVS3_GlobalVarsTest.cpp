/*
 * Checks that the main settings are loaded, saved and never lost. They live beside the executable,
 * so each case copies this test program into a scratch folder, prepares a settings file there and
 * starts the copy as a child. The child loads the settings, prints them, may change them, and
 * saves them on the way out. The parent then compares the printed line and the bytes of the file
 * with what a Settings value predicts. In the child, the work on the globals is nested between the
 * set-up and the end of CommonOID.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/CommonOID.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/OIDTestBytes.h"
#include "support/FileAccess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace oidbytes;

namespace {

// Carries the child's mode, "keep" or "change". It is unset in an ordinary run, so the child test
// skips itself even when disabled tests are asked for.
constexpr const char* ChildVar = "SSKVS3_MAINSETTINGS_CHILD";

// Runs only inside a copy of this executable started by the tests below: one whole
// program life of the main settings, printing what it loaded.
TEST(MainSettingsChild, DISABLED_Run)
{
    const char* mode = std::getenv(ChildVar);
    if (!mode)
        GTEST_SKIP();
    Init_CommonOID();
    Init_KVS3_GlobalVars();
    // Printed before any change, so the parent sees what was loaded and not what is about to be
    // saved.
    std::printf("settings pack=%s vsync=%d ms=%d semi=%d music=%d\n", CurrTexturePack.c_str(),
                GFX_VSYNC ? 1 : 0, GFX_MULTISAMPLE, GFX_SEMITRANSPARENT ? 1 : 0, SET_MUSIC ? 1 : 0);
    std::printf("cache=%s version=%s\n", ProgramCacheDir.c_str(), ProgramVersion.c_str());
    std::fflush(stdout);
    if (std::string(mode) == "change") {
        CurrTexturePack = "/home/u/.kelvaro/resourcepacks/pack.zip";
        GFX_MULTISAMPLE = 3;
        GFX_SEMITRANSPARENT = false;
    }
    // The file is written here from the values the globals hold by now, so the changes above have
    // to come first.
    Done_KVS3_GlobalVars();
    Done_CommonOID();
}

// The expected settings in both forms that can be checked: the line the child prints and the bytes
// of its file. The member defaults equal the program's own, so Settings{} is what a first run must
// show and write.
struct Settings {
    std::string pack;
    int vsync = 1, ms = 0, semi = 1, music = 1;

    std::string Line() const
    {
        return "settings pack=" + pack + " vsync=" + std::to_string(vsync) +
               " ms=" + std::to_string(ms) + " semi=" + std::to_string(semi) +
               " music=" + std::to_string(music) + "\n";
    }
    Bytes File() const
    {
        // The header holds the number of entries that follow, so it must change when one is added.
        // The order of the keys counts too, since whole files are compared.
        Bytes b = Header(5);
        Append(b, Entry("currtexturepack", "String", Plain(pack)));
        Append(b, Entry("gfx_vsync", "Binary", {static_cast<uint8_t>(vsync)}));
        Append(b, Entry("gfx_multisample", "Binary", {static_cast<uint8_t>(ms)}));
        Append(b, Entry("gfx_semitransparent", "Binary", {static_cast<uint8_t>(semi)}));
        Append(b, Entry("set_music", "Binary", {static_cast<uint8_t>(music)}));
        return b;
    }
};

// A copy of this test executable in its own folder, so its settings live there.
class ProgramCopy {
public:
    explicit ProgramCopy(const fs::path& folder) : FFolder(folder)
    {
        fs::create_directories(folder);
        // The link in /proc leads to the running binary. It is copied and not linked, so that the
        // program really has a folder of its own.
        fs::copy_file(fs::read_symlink("/proc/self/exe"), folder / "program",
                      fs::copy_options::overwrite_existing);
    }
    fs::path Settings() const { return FFolder / "mainsettings.dat"; }
    // Launcher: a command-line prefix such as setpriv's.
    testsupport::RunResult Run(const std::string& mode = "keep",
                               std::vector<std::string> launcher = {}) const
    {
        launcher.push_back((FFolder / "program").string());
        // The child test is disabled by its name and needs this flag to run. The filter picks it
        // alone; without it the copy would run the whole suite and start further copies.
        launcher.push_back("--gtest_also_run_disabled_tests");
        launcher.push_back("--gtest_filter=MainSettingsChild.DISABLED_Run");
        // The first word of the list is what gets started: the launcher if one was given, else the
        // copy itself. With a launcher, the copy's path stays in the list as one of its arguments.
        const std::string program = launcher.front();
        launcher.erase(launcher.begin());
        return testsupport::RunProgram(program, launcher, {{ChildVar, mode}});
    }
    const fs::path& Folder() const { return FFolder; }

private:
    fs::path FFolder;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(MainSettings, FirstRunWritesTheDefaults)
{
    testsupport::ScratchDir dir;
    ProgramCopy program(dir / "bin");
    const auto run = program.Run();
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_TRUE(Contains(run.Stdout, Settings{}.Line())) << run.Stdout;
    EXPECT_TRUE(Contains(run.Stdout, "cache=" + (dir / "bin").string() + "/cache/ version=" +
                                         SSKVS3_VERSION_TEXT))
        << run.Stdout;
    EXPECT_EQ(testsupport::ReadBytes(program.Settings()), Settings{}.File());
}

TEST(MainSettings, ExistingFilesLoadWhatIsCompleteAndKeepTheRest)
{
    Settings stored;
    stored.pack = "/p/pack.zip";
    stored.vsync = 0;
    stored.ms = 2;
    stored.semi = 0;
    stored.music = 0;
    const Bytes full = stored.File();

    Bytes onlyVsync = Header(1);
    // The key is in capitals here while File() writes small letters, so this row also shows that
    // loading ignores case.
    Append(onlyVsync, Entry("GFX_VSYNC", "Binary", {0}));
    Bytes oddFlag = Header(1);
    // A stored 5 loads as true and is written back as 1, which is why the expected file is the
    // plain default one.
    Append(oddFlag, Entry("set_music", "Binary", {5}));
    Bytes cutInSemi(full.begin(), full.end() - 35);  // inside "gfx_semitransparent"

    Settings vsyncOff;
    vsyncOff.vsync = 0;
    // The entry that is cut and the one after it keep their defaults, while pack, vsync and ms
    // still come from the file.
    Settings firstThree = stored;
    firstThree.semi = 1;
    firstThree.music = 1;

    const struct {
        const char* what;
        Bytes file;
        Settings expected;
    } cases[] = {
        {"all five", full, stored},
        {"only vsync", onlyVsync, vsyncOff},
        {"any non-zero flag is true", oddFlag, Settings{}},
        {"cut short", cutInSemi, firstThree},
        {"not a settings file", {'h', 'e', 'l', 'l', 'o'}, Settings{}},
        {"empty", {}, Settings{}},
    };
    for (const auto& c : cases) {
        testsupport::ScratchDir dir;
        ProgramCopy program(dir / "bin");
        testsupport::WriteBytes(program.Settings(), c.file);
        const auto run = program.Run();
        ASSERT_EQ(run.ExitCode, 0) << c.what << "\n" << run.Stderr;
        EXPECT_TRUE(Contains(run.Stdout, c.expected.Line())) << c.what << "\n" << run.Stdout;
        // The file written at the end holds all five keys.
        EXPECT_EQ(testsupport::ReadBytes(program.Settings()), c.expected.File()) << c.what;
    }
}

TEST(MainSettings, ChangesPersistBesideTheirOwnExecutable)
{
    testsupport::ScratchDir dir;
    ProgramCopy first(dir / "one");
    ProgramCopy second(dir / "two");
    ASSERT_EQ(first.Run("change").ExitCode, 0);

    Settings changed;
    changed.pack = "/home/u/.kelvaro/resourcepacks/pack.zip";
    changed.ms = 3;
    changed.semi = 0;
    EXPECT_EQ(testsupport::ReadBytes(first.Settings()), changed.File());
    const auto again = first.Run();
    EXPECT_TRUE(Contains(again.Stdout, changed.Line())) << again.Stdout;

    // The first copy has changed its settings by now; the second must still start from the
    // defaults, so the two share no place.
    const auto other = second.Run();
    EXPECT_TRUE(Contains(other.Stdout, Settings{}.Line())) << other.Stdout;
    EXPECT_EQ(testsupport::ReadBytes(second.Settings()), Settings{}.File());
}

using testsupport::LinesNaming;

// Masks out the file type, leaving the permission, set-id and sticky bits to compare with a chmod
// value. A link is followed, so the mode is the target's.
mode_t Mode(const fs::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

// "mainsettings.dat" is never lost: what cannot be read is left as it is, and what can
// be written is written where the user keeps it.
struct KeepCase {
    const char* Name;
    bool Loads;        // the stored settings are read
    bool Rewritten;    // the changed settings reach the file at the end
    bool BoundByBits;  // permission bits bind the program, as they do for a user
};
// GoogleTest finds this overload by argument lookup and prints a failing case by its name instead
// of as raw bytes.
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.Name; }

class MainSettingsKept : public ::testing::TestWithParam<KeepCase> {};

TEST_P(MainSettingsKept, NeverGivesWayToTheDefaults)
{
    const KeepCase& c = GetParam();
    const std::string kind = c.Name;
    testsupport::ScratchDir dir;
    ProgramCopy program(dir / "bin");
    Settings stored;
    // These two differ from the defaults and are not touched by the "change" mode, so both the
    // output and the saved file tell whether the stored settings were really in use.
    stored.vsync = 0;
    stored.music = 0;
    const fs::path settings = program.Settings();
    fs::path where = settings;  // where the bytes really are
    if (kind == "folder") {
        fs::create_directories(settings / "keep");
    } else if (kind == "FIFO") {
        // No process holds the other end, so simply opening the FIFO for reading would wait
        // without end; the program has to notice what it is first.
        ASSERT_EQ(::mkfifo(settings.c_str(), 0644), 0);
    } else if (kind == "symbolic link") {
        where = dir / "elsewhere" / "settings.dat";
        fs::create_directories(where.parent_path());
        testsupport::WriteBytes(where, stored.File());
        // The target is relative to the folder holding the link, not to the current folder, so
        // resolving it wrongly would miss the file.
        fs::create_symlink("../elsewhere/settings.dat", settings);
    } else {
        testsupport::WriteBytes(settings, stored.File());
    }
    // With 0200 the program may overwrite the file but not read it. It must still leave it alone,
    // because it never saw what it would destroy.
    const mode_t mode = kind == "no read permission" ? 0200 : kind == "private file" ? 0600 : 0644;
    if (fs::is_regular_file(where))
        ::chmod(where.c_str(), mode);
    // Locked only after the file has been put in. The folder is opened again right after the run,
    // before the checks, so a failing check cannot leave it locked.
    if (kind == "read-only folder")
        ::chmod(program.Folder().c_str(), 0555);

    const auto run = program.Run("change", c.BoundByBits ? testsupport::PermissionBitsBindLauncher()
                                                         : std::vector<std::string>{});
    ::chmod(program.Folder().c_str(), 0755);
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_TRUE(Contains(run.Stdout, (c.Loads ? stored : Settings{}).Line())) << run.Stdout;
    // A file that cannot be read is one line when it is read, and the change this run
    // made to the settings, which cannot reach it, one more at the end.
    EXPECT_EQ(LinesNaming(run.Stderr, "mainsettings.dat"), c.Loads ? 0 : 2) << run.Stderr;
    // Both messages name the file, so the count above cannot tell them apart; this one makes sure
    // that exactly one of them is about the save.
    EXPECT_EQ(LinesNaming(run.Stderr, "Cannot save the change to \"" + settings.string() + "\""), c.Loads ? 0 : 1)
        << run.Stderr;

    // Repeats what the child does in "change" mode, on top of whatever it was able to load.
    Settings changed = c.Loads ? stored : Settings{};
    changed.pack = "/home/u/.kelvaro/resourcepacks/pack.zip";
    changed.ms = 3;
    changed.semi = 0;
    if (kind == "folder") {
        EXPECT_TRUE(fs::is_directory(settings / "keep"));
    } else if (kind == "FIFO") {
        EXPECT_EQ(fs::status(settings).type(), fs::file_type::fifo);
    } else {
        EXPECT_EQ(testsupport::ReadBytes(where), c.Rewritten ? changed.File() : stored.File());
        EXPECT_EQ(Mode(where), mode);
    }
    if (kind == "symbolic link") {
        EXPECT_TRUE(fs::is_symlink(settings));
    }
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.Folder()), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Places, MainSettingsKept,
    ::testing::Values(KeepCase{"folder", false, false, false},
                      KeepCase{"FIFO", false, false, false},
                      KeepCase{"no read permission", false, false, true},
                      KeepCase{"symbolic link", true, true, false},
                      KeepCase{"private file", true, true, false},
                      KeepCase{"read-only folder", true, true, true}),
    [](const ::testing::TestParamInfo<KeepCase>& param) {
        // GoogleTest takes only letters, digits and underscores in a test name, so blanks and
        // hyphens are replaced.
        std::string name = param.param.Name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
