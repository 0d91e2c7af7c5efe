#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/CommonOID.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/OIDTestBytes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace oidbytes;

namespace {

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
    std::printf("settings pack=%s vsync=%d ms=%d semi=%d music=%d\n", CurrTexturePack.c_str(),
                GFX_VSYNC ? 1 : 0, GFX_MULTISAMPLE, GFX_SEMITRANSPARENT ? 1 : 0, SET_MUSIC ? 1 : 0);
    std::printf("cache=%s version=%s\n", ProgramCacheDir.c_str(), ProgramVersion.c_str());
    std::fflush(stdout);
    if (std::string(mode) == "change") {
        CurrTexturePack = "/home/u/.kelvaro/resourcepacks/pack.zip";
        GFX_MULTISAMPLE = 3;
        GFX_SEMITRANSPARENT = false;
    }
    Done_KVS3_GlobalVars();
    Done_CommonOID();
}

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
        fs::copy_file(fs::read_symlink("/proc/self/exe"), folder / "program",
                      fs::copy_options::overwrite_existing);
    }
    fs::path Settings() const { return FFolder / "mainsettings.dat"; }
    testsupport::RunResult Run(const std::string& mode = "keep") const
    {
        return testsupport::RunProgram((FFolder / "program").string(),
                                       {"--gtest_also_run_disabled_tests",
                                        "--gtest_filter=MainSettingsChild.DISABLED_Run"},
                                       {{ChildVar, mode}});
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
    Append(onlyVsync, Entry("GFX_VSYNC", "Binary", {0}));
    Bytes oddFlag = Header(1);
    Append(oddFlag, Entry("set_music", "Binary", {5}));
    Bytes cutInSemi(full.begin(), full.end() - 35);  // inside "gfx_semitransparent"

    Settings vsyncOff;
    vsyncOff.vsync = 0;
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

    const auto other = second.Run();
    EXPECT_TRUE(Contains(other.Stdout, Settings{}.Line())) << other.Stdout;
    EXPECT_EQ(testsupport::ReadBytes(second.Settings()), Settings{}.File());
}

TEST(MainSettings, AnUnwritableFileIsSkippedWithOneLine)
{
    testsupport::ScratchDir dir;
    ProgramCopy program(dir / "bin");
    // A folder where the file should be: neither readable as settings nor replaceable,
    // even for root.
    fs::create_directories(program.Settings() / "keep");
    const auto run = program.Run();
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_TRUE(Contains(run.Stdout, Settings{}.Line())) << run.Stdout;
    const auto mentions = [&](const std::string& line) {
        return Contains(line, "mainsettings.dat") && Contains(line, "write");
    };
    int lines = 0;
    size_t start = 0;
    while (start < run.Stderr.size()) {
        const size_t end = run.Stderr.find('\n', start);
        const std::string line = run.Stderr.substr(start, end - start);
        if (mentions(line))
            ++lines;
        start = end == std::string::npos ? run.Stderr.size() : end + 1;
    }
    EXPECT_EQ(lines, 1) << run.Stderr;
    EXPECT_TRUE(fs::is_directory(program.Settings() / "keep"));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.Folder()), {}), 2);
}

}  // namespace
