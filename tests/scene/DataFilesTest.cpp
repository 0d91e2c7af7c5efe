// The scene settings, backgrounds, models and blocks files as an unlucky machine holds
// them: links, unusual permissions, files that cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scene/RendererFixture.h"
#include "support/FileAccess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

mode_t Mode(const fs::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

class DataFiles : public RendererFixture {
protected:
    fs::path Data(const std::string& name) const { return FHome / "sskvs3" / name; }

    // Makes Data(name) a link to a private file elsewhere, FHome / "kept" / name.
    void LinkElsewhere(const std::string& name)
    {
        const fs::path real = FHome / "kept" / name;
        fs::create_directories(real.parent_path());
        testsupport::WriteText(real, "old contents");
        ::chmod(real.c_str(), 0600);
        fs::create_symlink(real, Data(name));
    }
};

// Every file the dialog saves goes through the same rule as "mainsettings.dat": the
// user's link stays and the file keeps its permissions.
TEST_F(DataFiles, EverySavedFileIsWrittenThroughItsLinkAndKeepsItsPermissions)
{
    TKVS_ModelManager models;
    models.Add("Stairs")->AddSide();
    TKVS_Blocks blocks;
    blocks.AddBlock("Stone", 1, 0);
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Save;
        std::function<void(TStream&)> Expected;
    } files[] = {
        {"models.dat", [&](const std::string& f) { models.SaveToFile(f); },
         [&](TStream& s) { models.SaveToStream(s); }},
        {"blocks.dat", [&](const std::string& f) { blocks.SaveToFile(f); },
         [&](TStream& s) { blocks.SaveToStream(s); }},
        {"ss.dat", [](const std::string&) { Renderer->SaveSettings(); },
         [](TStream& s) { TOIDManager().SaveToStream(s, *Renderer->Settings); }},
        {"bgs.dat", [](const std::string&) { Renderer->SaveSettings(); },
         [](TStream& s) { s.WriteValue<int32_t>(0); }},  // no user backgrounds
    };
    for (const auto& f : files) LinkElsewhere(f.Name);
    for (const auto& f : files) f.Save(Data(f.Name).string());
    for (const auto& f : files) {
        const fs::path real = FHome / "kept" / f.Name;
        EXPECT_TRUE(fs::is_symlink(Data(f.Name))) << f.Name;
        EXPECT_EQ(Mode(real), 0600u) << f.Name;
        TMemoryStream expected;
        f.Expected(expected);
        EXPECT_EQ(testsupport::ReadBytes(real),
                  std::vector<uint8_t>(expected.Memory(), expected.Memory() + expected.Size()))
            << f.Name;
    }
    // Nothing else was left beside the files.
    EXPECT_EQ(std::distance(fs::directory_iterator(FHome / "sskvs3"), {}), 4);
    EXPECT_EQ(std::distance(fs::directory_iterator(FHome / "kept"), {}), 4);
}

struct UnreadableCase {
    const char* Name;
    std::function<void(const fs::path&)> Make;
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.Name; }

class UnreadableSettings : public DataFiles,
                           public ::testing::WithParamInterface<UnreadableCase> {};

// A scene settings or backgrounds file that cannot be read is one line on standard
// error and the defaults, never a failure of the start-up.
TEST_P(UnreadableSettings, GiveOneLineEachAndTheDefaults)
{
    for (const char* name : {"ss.dat", "bgs.dat"}) GetParam().Make(Data(name));
    testsupport::PermissionBitsBind bound;
    if (!bound.Ok()) GTEST_SKIP() << "permission bits cannot be made to bind";
    ::testing::internal::CaptureStderr();
    ASSERT_NO_THROW(Renderer->LoadSettings());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find(Data("ss.dat").string()), std::string::npos) << err;
    EXPECT_NE(err.find(Data("bgs.dat").string()), std::string::npos) << err;
    EXPECT_EQ(Renderer->FRandomTime, 60);
    EXPECT_EQ(Renderer->BackgroundCount(), 3);  // the built-ins only
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableSettings,
    ::testing::Values(
        UnreadableCase{"no_read_permission",
                       [](const fs::path& f) {
                           testsupport::WriteBytes(f, {4, 'O', 'I', 'D', '1', 1, 0, 0, 0, 0});
                           ::chmod(f.c_str(), 0);
                       }},
        UnreadableCase{"folder", [](const fs::path& f) { fs::create_directories(f / "x"); }},
        UnreadableCase{"fifo", [](const fs::path& f) { ::mkfifo(f.c_str(), 0644); }}),
    [](const ::testing::TestParamInfo<UnreadableCase>& param) { return std::string(param.param.Name); });

}  // namespace
