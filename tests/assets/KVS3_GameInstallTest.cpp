// The file system over installations made by the project's game generator.
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Versions.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Puts the global Versions and FileSystem over a freshly generated game for the length of one
// test. Dir is declared before Game because members are initialized in declaration order and
// Game's path is built from Dir.
struct Mounted {
    testsupport::ScratchDir Dir;
    fs::path Game;
    explicit Mounted(const std::vector<std::string>& args, bool allPacks = true)
        : Game(Dir / ".kelvaro")
    {
        // The game has to be on disk first, since the TKVS3_Versions constructor scans the folder
        // at once.
        testsupport::MakeGame(Game, args);
        Versions = std::make_unique<TKVS3_Versions>((Game / "versions").string());
        FileSystem = std::make_unique<TKVS3_Filesystem>();
        FileSystem->Setup(Game.string(), allPacks);
    }
    ~Mounted()
    {
        // This body runs before the members are destroyed, so both globals are gone while Dir
        // still exists.
        FileSystem.reset();
        Versions.reset();
    }
};

// The position of a name in the result is the archive index that ListFolder and GetFile take: 0 is
// the game's jar, 1 the first pack.
std::vector<std::string> ArchiveFiles()
{
    std::vector<std::string> r;
    for (const TArchiveRec& a : FileSystem->Archives())
        r.push_back(fs::path(a.Zip->FileName()).filename().string());
    return r;
}

}  // namespace

TEST(GeneratedGame, DefaultInstallationMountsNewestWithItsPacks)
{
    Mounted m({});
    EXPECT_EQ(CurrentVersionFolder, "1.6.4");
    EXPECT_EQ(ArchiveFiles(), (std::vector<std::string>{"1.6.4.jar", "BrightBlocks.zip", "NightTones.zip"}));

    std::unique_ptr<TKVS3_FSL> list = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    FileSystem->ListFolder(BlockTextureFolder, 0, list, true);
    EXPECT_EQ(list->Count(), 23);
    for (const char* name : {"dirt.png", "grass_side.png", "stone.png", "log_oak.png", "leaves_oak.png"})
        EXPECT_GE(list->IndexOf(std::string(BlockTextureFolder) + name), 0) << name;

    // The pack's own textures come first and hide the game's; the rest follow once.
    auto packList = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    FileSystem->ListFolder("assets\\kelvaro\\textures\\blocks\\", 1, packList, true);
    ASSERT_GT(packList->Count(), 0);
    EXPECT_EQ((*packList)[0].ArchiveIndex, 1);
    const int dirt = packList->IndexOf(std::string(BlockTextureFolder) + "dirt.png");
    ASSERT_GE(dirt, 0);
    EXPECT_EQ((*packList)[dirt].ArchiveIndex, 1);
    auto packOnly = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    // With false the listing stays within archive 1, which tells how many entries at the front of
    // packList must be the pack's.
    FileSystem->ListFolder(BlockTextureFolder, 1, packOnly, false);
    for (int i = 0; i < packList->Count(); ++i) {
        // IndexOf must give back the entry's own position; a smaller one would mean the name was
        // already listed.
        EXPECT_EQ(packList->IndexOf((*packList)[i].Name), i) << "listed twice: " << (*packList)[i].Name;
        EXPECT_EQ((*packList)[i].ArchiveIndex, i < packOnly->Count() ? 1 : 0) << (*packList)[i].Name;
    }
    // A name found in both archives counts once: with 5 pack textures, 3 of them also in the game,
    // 5 + 23 - 3 = 25 would be expected.
    EXPECT_EQ(packList->Count(), packOnly->Count() + 23 - [&] {
        int shared = 0;
        for (int i = 0; i < packOnly->Count(); ++i)
            shared += list->IndexOf((*packOnly)[i].Name) >= 0;
        return shared;
    }());

    std::unique_ptr<TMemoryStream> packDirt, gameDirt;
    // Lookup must not depend on letter case or on the direction of the slashes.
    ASSERT_TRUE(FileSystem->GetFile("Assets/Kelvaro/Textures/Blocks/Dirt.PNG", 1, packDirt, true));
    ASSERT_TRUE(FileSystem->GetFile(std::string(BlockTextureFolder) + "dirt.png", 0, gameDirt, true));
    EXPECT_NE(packDirt->Data(), gameDirt->Data());
    std::unique_ptr<TMemoryStream> splashes;
    EXPECT_TRUE(FileSystem->GetFile("ASSETS\\KELVARO\\TEXTS\\SPLASHES.TXT", 2, splashes, true));
}

TEST(GeneratedGame, BrokenNewestAndBrokenPacksAreSkipped)
{
    // Only the jar differs from the default installation: 1.6.2 replaces 1.6.4, and none of the
    // options may add an archive or drop a good pack.
    Mounted m({"--broken-newest", "--broken-pack", "--damaged-pack", "--zip-folder"});
    EXPECT_EQ(CurrentVersionFolder, "1.6.2");
    EXPECT_EQ(ArchiveFiles(), (std::vector<std::string>{"1.6.2.jar", "BrightBlocks.zip", "NightTones.zip"}));
}

TEST(GeneratedGame, NoArchiveWithBlockTextures)
{
    ErrorLog.reset();
    // Mounting is done by the constructor, so building a temporary is enough to raise the error.
    EXPECT_THROW(Mounted({"--broken-all"}), EKVS3_NoValidJar);
}
