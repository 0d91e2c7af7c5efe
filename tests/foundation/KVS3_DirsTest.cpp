#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>

#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Dirs.h"
#include "support/TestSupport.h"

namespace {

// Sets or unsets HOME for one test and puts the old value back.
class HomeOverride {
public:
    explicit HomeOverride(const char* value)
    {
        if (const char* old = std::getenv("HOME"))
            FOld = old;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~HomeOverride()
    {
        if (FOld)
            setenv("HOME", FOld->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> FOld;
};

// Our entry's home folder in the user database, "" without one.
std::string DatabaseHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(KVS3_Dirs, FoldersFollowHome)
{
    const std::string database = DatabaseHome();
    const struct {
        const char* home;  // nullptr: unset
        std::string special;
        std::string appData;
    } cases[] = {
        {"/home/u", "/home/u", "/home/u/"},
        {"/home/u/", "/home/u/", "/home/u/"},
        // An unset or empty HOME is not the current folder: the user database tells.
        {"", database, WithTrailingBackslash(database)},
        {nullptr, database, WithTrailingBackslash(database)},
    };
    for (const auto& c : cases) {
        HomeOverride home(c.home);
        const std::string base = c.appData;
        EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), c.special);
        EXPECT_EQ(GetAppDataDir(), base);
        EXPECT_EQ(GetGameDir(), base + ".kelvaro/");
        EXPECT_EQ(GetDataDir(), base + "sskvs3/");
        EXPECT_EQ(GetCacheDir(), base + "sskvs3/cache/");
    }
    EXPECT_EQ(GetSpecialFolder(5), "");
}

TEST(KVS3_Dirs, GameDirNeedsAVersionsFolder)
{
    testsupport::ScratchDir dir;
    HomeOverride home(dir.Str().c_str());

    Init_KVS3_Dirs();
    EXPECT_EQ(GameDir, nullptr);
    EXPECT_FALSE(IsGameDir(""));
    // The data cache (and so the data folder) exists after every start.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sskvs3" / "cache"));
    Done_KVS3_Dirs();

    std::filesystem::create_directories(dir / ".kelvaro" / "versions");
    Init_KVS3_Dirs();
    ASSERT_NE(GameDir, nullptr);
    EXPECT_EQ(PCharToStr(GameDir), dir.Str() + "/.kelvaro/");
    EXPECT_TRUE(IsGameDir(""));
    EXPECT_TRUE(IsGameDir(dir.Str() + "/.kelvaro"));
    EXPECT_FALSE(IsGameDir(dir.Str()));
    Done_KVS3_Dirs();
    EXPECT_EQ(GameDir, nullptr);
}

TEST(KVS3_Dirs, AFileNamedVersionsDoesNotCount)
{
    testsupport::ScratchDir dir;
    std::filesystem::create_directories(dir / ".kelvaro");
    testsupport::WriteText(dir / ".kelvaro" / "versions", "not a folder");
    EXPECT_FALSE(IsGameDir(dir.Str() + "/.kelvaro/"));
}

}  // namespace
