/*
 * Mounts game folders and resource packs built on disk and checks what the archive file system
 * finds, lists and extracts. Game writes the version folders and MakeZip the archives; Mount then
 * fills the globals Versions and FileSystem, in that order, and the tests ask by name, by folder
 * or by archive and item index. Index 0 is the game's own archive and packs follow from 1. Other
 * tests use a TKVS3_Filesystem of their own and AddArchive, which needs no game folder. Because
 * the globals outlive a test, ~Game resets those two, and tests that depend on another global set
 * it first.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Versions.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::RunProgram;
using testsupport::ScratchDir;
using testsupport::WriteBytes;
using testsupport::WriteText;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // stored name, content

// A ZIP written with libzip, items in the given order ("" content and a trailing "/"
// make a folder entry).
void MakeZip(const fs::path& file, const Entries& entries, bool deflate = true)
{
    fs::create_directories(file.parent_path());
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_NE(z, nullptr);
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            ASSERT_GE(zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // The last argument 0 leaves the bytes with the caller. libzip reads them during
        // zip_close, so entries must stay alive and unchanged until then, which the reference
        // parameter ensures.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // The archive is written here, not by the calls above, so write errors show up in this result.
    ASSERT_EQ(zip_close(z), 0);
}

// A missing stream gives a text of its own, so "not found" can be told from an item that is found
// but empty.
std::string Text(const std::unique_ptr<TMemoryStream>& s)
{
    return s ? std::string(s->Data().begin(), s->Data().end()) : std::string("<none>");
}

// The trailing slash is part of the name: it keeps a neighbour such as blocksx/ from matching as a
// prefix. PackThenGame and GameOnly are built from this constant during static initialisation, so
// it has to stay defined above them.
const std::string Blocks = "assets/kelvaro/textures/blocks/";

// A game folder with versions/<v>/<v>.json and .jar for each version given.
struct Game {
    ScratchDir Dir;
    fs::path Folder() const { return Dir / ".kelvaro"; }
    // The folder, the .json and the .jar share the version's name. The release time decides which
    // version counts as newer, so tests set it to control the order in which jars are tried.
    void AddVersion(const std::string& v, const std::string& time, const Entries& jar)
    {
        fs::create_directories(Folder() / "versions" / v);
        WriteText(Folder() / "versions" / v / (v + ".json"),
                  "{\n  \"id\": \"" + v + "\",\n  \"releaseTime\": \"" + time + "\",\n  \"type\": \"release\"\n}\n");
        MakeZip(Folder() / "versions" / v / (v + ".jar"), jar);
    }
    // May be called again on the same folder: each call replaces both globals. allPacks decides
    // whether the archives in resourcepacks are mounted behind the game's.
    void Mount(bool allPacks)
    {
        Versions = std::make_unique<TKVS3_Versions>((Folder() / "versions").string());
        // Assigned before Setup runs, so when Setup throws, FileSystem still exists and a test can
        // look at what it holds.
        FileSystem = std::make_unique<TKVS3_Filesystem>();
        FileSystem->Setup(Folder().string(), allPacks);
    }
    // The body runs before the member Dir is destroyed, so the mounted archives are let go while
    // their folder still exists.
    ~Game()
    {
        FileSystem.reset();
        Versions.reset();
    }
};

// File names in index order, without folders, so one comparison checks both which archives were
// mounted and the index each one got.
std::vector<std::string> ArchiveNames()
{
    std::vector<std::string> r;
    for (int i = 0; i < FileSystem->ArchiveCount(); ++i) {
        TArchiveRec rec;
        FileSystem->GetArchiveRec(i, rec);
        r.push_back(fs::path(rec.Zip->FileName()).filename().string());
    }
    return r;
}

// Game archive and one pack that overrides dirt.png.
class PackOverGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of the items matters, since listings are expected in stored order.
        // blocksx/near.png shares the folder's name up to the slash, readme.txt and noext are
        // there for the filter to reject, and sub/deep.jpg shows that subfolders are included.
        game.AddVersion("1.6.4", "2013-09-19T15:52:37+00:00",
                        {{"assets/", ""},
                         {Blocks, ""},
                         {Blocks + "stone.png", "GAME stone"},
                         {Blocks + "dirt.png", "GAME dirt"},
                         {Blocks + "readme.txt", "not a texture"},
                         {Blocks + "noext", "no extension"},
                         {Blocks + "sub/deep.jpg", "GAME deep"},
                         {"assets/kelvaro/textures/blocksx/near.png", "outside the folder"},
                         {"assets/kelvaro/texts/splashes.txt", "GAME splashes"},
                         {"pack.png", "GAME icon"}});
        // grass_side.png is stored before dirt.png, so an alphabetical listing would not pass for
        // one in stored order.
        MakeZip(game.Folder() / "resourcepacks" / "pack1.zip",
                {{"pack.png", "PACK icon"},
                 {Blocks + "grass_side.png", "PACK grass"},
                 {Blocks + "dirt.png", "PACK dirt"}});
        game.Mount(true);
        ASSERT_EQ(FileSystem->ArchiveCount(), 2);
    }
    Game game;
};

struct GetFileCase {
    const char* Label;
    std::string Name;
    // Archive index to look in first: 0 is the game, 1 the pack, and 7 in the table lies past the
    // last archive.
    uint16_t Pack;
    bool FallBack;
    std::string Expected;  // "<none>" when not found
};

void PrintTo(const GetFileCase& c, std::ostream* os) { *os << c.Label; }

class GetFileTable : public PackOverGame, public ::testing::WithParamInterface<GetFileCase> {};

// The stream starts as null, so the return value and the stream have to tell the same story: found
// with the right bytes at position 0, or not found and still null.
TEST_P(GetFileTable, PackHidesGame)
{
    const GetFileCase& c = GetParam();
    std::unique_ptr<TMemoryStream> s;
    const bool found = FileSystem->GetFile(c.Name, c.Pack, s, c.FallBack);
    EXPECT_EQ(found, c.Expected != "<none>");
    EXPECT_EQ(Text(s), c.Expected);
    if (s) {
        EXPECT_EQ(s->Position(), 0);
    }
}

// With two archives mounted, index 7 names none. It is not an error: with fallback the game
// answers, without it the file is missing. The same file is asked for through the pack and through
// index 0 to show that the pack hides the game's copy without replacing it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetFileTable,
    ::testing::Values(GetFileCase{"PackCopyWins", Blocks + "dirt.png", 1, true, "PACK dirt"},
                      GetFileCase{"GameCopyWithPackZero", Blocks + "dirt.png", 0, true, "GAME dirt"},
                      GetFileCase{"FallsBackToGame", Blocks + "stone.png", 1, true, "GAME stone"},
                      GetFileCase{"NoFallBack", Blocks + "stone.png", 1, false, "<none>"},
                      GetFileCase{"BeyondLastFallsBack", Blocks + "dirt.png", 7, true, "GAME dirt"},
                      GetFileCase{"BeyondLastNoFallBack", Blocks + "dirt.png", 7, false, "<none>"},
                      GetFileCase{"CapitalsAndBackslashes", "ASSETS\\Kelvaro\\TEXTS\\Splashes.TXT", 1, true,
                                  "GAME splashes"},
                      GetFileCase{"PackOnlyFile", Blocks + "grass_side.png", 1, false, "PACK grass"},
                      GetFileCase{"Missing", Blocks + "nothing.png", 1, true, "<none>"}),
    [](const auto& p) { return std::string(p.param.Label); });

// A failed lookup must not touch a stream the caller already holds. Comparing pointers also
// catches a stream that was replaced by an equal one.
TEST_F(PackOverGame, MissingFileLeavesTheStreamAlone)
{
    auto s = std::make_unique<TMemoryStream>();
    TMemoryStream* before = s.get();
    EXPECT_FALSE(FileSystem->GetFile("nope", 0, s, true));
    EXPECT_EQ(s.get(), before);
}

struct ListCase {
    const char* Label;
    std::string Folder;
    int32_t Pack;
    // Adds the game's items after the pack's, leaving out names the pack already gave.
    bool IncludeGame;
    std::string Filter;
    std::vector<std::pair<int, std::string>> Expected;  // archive index, name
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.Label; }

class ListFolderTable : public PackOverGame, public ::testing::WithParamInterface<ListCase> {};

// Each listed item is fetched twice, by its recorded indexes and by name in that same archive
// without fallback, and both must give the same bytes. This would catch an item index that belongs
// to another archive or that counts only the filtered items.
TEST_P(ListFolderTable, ListsPackFirstThenGameOnly)
{
    const ListCase& c = GetParam();
    auto list = std::make_unique<TKVS3_FSL>(c.Filter);
    list->Add(5, 5, "stale.png");  // cleared first
    FileSystem->ListFolder(c.Folder, c.Pack, list, c.IncludeGame);
    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < list->Count(); ++i) {
        got.emplace_back((*list)[i].ArchiveIndex, (*list)[i].Name);
        // The recorded position really is that item.
        std::unique_ptr<TMemoryStream> s;
        ASSERT_TRUE(FileSystem->ExtractItem((*list)[i].ArchiveIndex, (*list)[i].ItemIndex, s));
        std::unique_ptr<TMemoryStream> byName;
        ASSERT_TRUE(FileSystem->GetFile((*list)[i].Name, static_cast<uint16_t>((*list)[i].ArchiveIndex), byName, false));
        EXPECT_EQ(Text(s), Text(byName));
    }
    EXPECT_EQ(got, c.Expected);
}

// dirt.png is in both archives but appears once, as the pack's. The pack's items come first, then
// stone.png and sub/deep.jpg, which only the game has.
const std::vector<std::pair<int, std::string>> PackThenGame = {
    {1, Blocks + "grass_side.png"}, {1, Blocks + "dirt.png"}, {0, Blocks + "stone.png"}, {0, Blocks + "sub/deep.jpg"}};
const std::vector<std::pair<int, std::string>> GameOnly = {
    {0, Blocks + "stone.png"}, {0, Blocks + "dirt.png"}, {0, Blocks + "sub/deep.jpg"}};

// Pack 0 with IncludeGame names the game twice, yet its items are listed once. Index 9 contributes
// nothing, so the result is the game's list or an empty one. An empty filter lets everything
// through, including the entry for the folder itself and the file without an extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFolderTable,
    ::testing::Values(
        ListCase{"PackAndGame", Blocks, 1, true, BlockTextureFilter, PackThenGame},
        ListCase{"BackslashesAndCapitals", "Assets\\KELVARO\\textures\\Blocks\\", 1, true, BlockTextureFilter,
                 PackThenGame},
        ListCase{"PackZeroListsGameOnce", Blocks, 0, true, BlockTextureFilter, GameOnly},
        ListCase{"BeyondLastListsGame", Blocks, 9, true, BlockTextureFilter, GameOnly},
        ListCase{"BeyondLastWithoutGame", Blocks, 9, false, BlockTextureFilter, {}},
        ListCase{"PackOnly", Blocks, 1, false, BlockTextureFilter,
                 {{1, Blocks + "grass_side.png"}, {1, Blocks + "dirt.png"}}},
        ListCase{"EmptyFilterTakesEverything", Blocks, 0, false, "",
                 {{0, Blocks},
                  {0, Blocks + "stone.png"},
                  {0, Blocks + "dirt.png"},
                  {0, Blocks + "readme.txt"},
                  {0, Blocks + "noext"},
                  {0, Blocks + "sub/deep.jpg"}}}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(FileList, CapacityGrowsByTenAndFilterRules)
{
    TKVS3_FSL list(BlockTextureFilter);
    std::vector<int> capacities;
    for (int i = 0; i < 21; ++i) {
        // Read before the Add, so capacities[i] is the capacity with i items in the list: 0 for
        // none, 10 for 1 to 10, 20 for 11 to 20, and the value after the loop is 30 for 21.
        capacities.push_back(list.Capacity());
        list.Add(0, i, "Tex\\N" + std::to_string(i) + ".PNG");
    }
    capacities.push_back(list.Capacity());
    EXPECT_EQ(capacities.front(), 0);
    EXPECT_EQ(capacities[1], 10);
    EXPECT_EQ(capacities[10], 10);
    EXPECT_EQ(capacities[11], 20);
    EXPECT_EQ(capacities.back(), 30);
    EXPECT_EQ(list.IndexOf("TEX/n20.png"), 20);
    // Names are normalised when added: Tex\N3.PNG is kept as tex/n3.png. IndexOf does the same to
    // the name it is given.
    EXPECT_EQ(list[3].Name, "tex/n3.png");

    // The extension must match whole, so pngx and pn both fail, and a name that ends in a slash is
    // a folder even when it reads dir.png.
    for (const char* rejected : {"a.txt", "noext", "dir.png/", "a.pngx", "a.pn"})
        list.Add(0, 0, rejected);
    for (const char* accepted : {"b.JPG", "c.bmp", "x.y/d.png"})
        list.Add(0, 0, accepted);
    // 21 from the loop and 3 accepted; the five rejected names left no gap or empty item.
    EXPECT_EQ(list.Count(), 24);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    TFSLItem item;
    EXPECT_THROW(list.GetItem(0, item), EListError);
}

// The first-match scan that IndexOf answers by its index of names.
int FirstOfName(const TKVS3_FSL& list, const std::string& name)
{
    // A plain scan that normalises just the wanted name, since the listed ones already are. It is
    // the yardstick for IndexOf, so it should stay free of any lookup structure.
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].Name == NormaliseArchiveName(name))
            return i;
    return -1;
}

TEST(FileList, IndexOfIsTheFirstItemOfThatNameHoweverWritten)
{
    TKVS3_FSL list("");
    // Items 0, 1 and 3 all normalise to a/dirt.png and items 2 and 5 to a/stone.png; the first of
    // each must win. The empty name and "a/" are names like any other, while "a" without the slash
    // is not in the list.
    const std::vector<std::string> added = {"a/Dirt.png", "A\\DIRT.PNG", "a/stone.png", "a/dirt.png",
                                            "b/dirt.png", "a/stone.png", "", "a/"};
    for (size_t i = 0; i < added.size(); ++i)
        list.Add(0, static_cast<int32_t>(i), added[i]);
    for (const char* name : {"a/dirt.png", "A/Stone.PNG", "b\\DIRT.png", "", "a/", "c/none.png", "a"}) {
        EXPECT_EQ(list.IndexOf(name), FirstOfName(list, name)) << name;
    }
    EXPECT_EQ(list.IndexOf("a/dirt.png"), 0);
    EXPECT_EQ(list.IndexOf("A/STONE.png"), 2);
    // A name the filter turns away is not listed, so it is not found either.
    TKVS3_FSL filtered(BlockTextureFilter);
    filtered.Add(0, 0, "x.txt");
    filtered.Add(0, 1, "x.png");
    EXPECT_EQ(filtered.IndexOf("x.txt"), -1);
    // 0 is the place in the list, not the item index 1 that x.png was added with.
    EXPECT_EQ(filtered.IndexOf("X.PNG"), 0);
    list.Clear();
    EXPECT_EQ(list.IndexOf("a/dirt.png"), -1);
    // a/stone.png stood at 2 before Clear, so an answer of 2 here would come from a name index
    // that was not emptied with the list.
    list.Add(0, 7, "a/stone.png");
    EXPECT_EQ(list.IndexOf("a/stone.png"), 0);
}

// Thousands of textures in a pack and in the game, many in both and some only differing
// in case: the list is the one the rule gives item by item (pack items in its order, then
// the game's the pack lacks), built from the archives' own names.
TEST(FileList, ManyItemsListAsTheRuleGivesThem)
{
    // The pack gets 1000 + 429 + 600 = 2029 items, of which 143 (i divisible by 21) repeat a name
    // in capitals, leaving 1886. The game adds the 1714 textures whose number is divisible by
    // neither 3 nor 7, so the list has 3600 items.
    const int count = 3000;
    Entries gameItems = {{Blocks, ""}};
    Entries packItems;
    for (int i = 0; i < count; ++i) {
        gameItems.push_back({Blocks + "t" + std::to_string(i) + ".png", "g"});
        if (i % 3 == 0)
            packItems.push_back({Blocks + "t" + std::to_string(i) + ".png", "p"});
        if (i % 7 == 0)
            packItems.push_back({Blocks + "T" + std::to_string(i) + ".PNG", "P"});  // the same name again
        if (i % 5 == 0)
            packItems.push_back({Blocks + "pack" + std::to_string(i) + ".jpg", "p"});
    }
    Game game;
    game.AddVersion("1.6.4", "2013-09-19T15:52:37+00:00", gameItems);
    MakeZip(game.Folder() / "resourcepacks" / "pack.zip", packItems);
    game.Mount(true);
    ASSERT_EQ(FileSystem->ArchiveCount(), 2);

    // Works out the rule separately: insert().second is true only for the first sighting of a
    // normalised name, and the pack is walked before the game, so the pack's copy is the one kept.
    std::vector<std::pair<int, std::string>> expected;
    std::set<std::string> seen;
    for (const auto& [archive, items] : {std::pair<int, const Entries*>{1, &packItems}, {0, &gameItems}})
        for (const auto& item : *items)
            if (ExtensionInFilter(item.first, BlockTextureFilter) &&
                seen.insert(NormaliseArchiveName(item.first)).second)
                expected.emplace_back(archive, NormaliseArchiveName(item.first));

    std::unique_ptr<TKVS3_FSL> list = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    FileSystem->ListFolder(Blocks, 1, list, true);
    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < list->Count(); ++i)
        got.emplace_back((*list)[i].ArchiveIndex, (*list)[i].Name);
    EXPECT_EQ(got, expected);
    // Getting i back also shows that no earlier item has the same name, as IndexOf returns the
    // first.
    for (int i = 0; i < list->Count(); i += 97)
        EXPECT_EQ(list->IndexOf((*list)[i].Name), i);
}

// An item's name is read as the ZIP format has it: in UTF-8 where the item says so, and
// otherwise in code page 437, so a name written in Latin-1 lists with the letter that
// byte is there.
TEST(Mount, NamesWithoutTheUtf8FlagAreCodePage437)
{
    ScratchDir dir;
    // Two names on disk: one spelt in UTF-8 with the bytes C3 BC, the other with the single byte
    // FC. Code page 437 reads FC as a superscript n, which is E2 81 BF in UTF-8, so both can be
    // listed without clashing.
    testsupport::MakeGame(dir / "game", {"--packs", "0", "--texture-name", "W\xc3\xbcrfel.png",
                                          "--texture-name", "W\xfcrfel.png"});
    TKVS3_Filesystem fsys;
    fsys.AddArchive((dir / "game/versions/1.6.4/1.6.4.jar").string());
    std::unique_ptr<TKVS3_FSL> list = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    fsys.ListFolder(Blocks, 0, list, true);
    EXPECT_GE(list->IndexOf(Blocks + "w\xc3\xbcrfel.png"), 0);          // Würfel.png
    EXPECT_GE(list->IndexOf(Blocks + "w\xe2\x81\xbfrfel.png"), 0);      // Wⁿrfel.png
    std::unique_ptr<TMemoryStream> s;
    EXPECT_TRUE(fsys.GetFile(Blocks + "W\xe2\x81\xbfrfel.png", 0, s, false));
}

TEST(Mount, PacksAreDenseAndFoldersAndNonZipsLeftOut)
{
    Game game;
    game.AddVersion("1.6.4", "2013-09-19T15:52:37+00:00", {{Blocks + "dirt.png", "GAME"}});
    const fs::path packs = game.Folder() / "resourcepacks";
    // Only a.zip and d.ZIP should be mounted. b.zip is text, c.zip is a folder, whose inner.zip
    // must not be picked up either, e.zip.txt has the wrong extension and f.zip has no bytes. The
    // capitals of d.ZIP do not matter.
    MakeZip(packs / "a.zip", {{"pack.kvmeta", "A"}});
    WriteText(packs / "b.zip", "this is not a zip archive");
    fs::create_directories(packs / "c.zip");
    MakeZip(packs / "c.zip" / "inner.zip", {{"x", "y"}});
    MakeZip(packs / "d.ZIP", {{"pack.kvmeta", "D"}});
    MakeZip(packs / "e.zip.txt", {{"pack.kvmeta", "E"}});
    WriteBytes(packs / "f.zip", {});

    game.Mount(false);
    EXPECT_EQ(ArchiveNames(), std::vector<std::string>{"1.6.4.jar"});
    game.Mount(true);
    EXPECT_EQ(ArchiveNames(), (std::vector<std::string>{"1.6.4.jar", "a.zip", "d.ZIP"}));
    std::unique_ptr<TMemoryStream> s;
    // d.ZIP has index 2 although three candidates beside it were turned down: skipped files use up
    // no index.
    ASSERT_TRUE(FileSystem->GetFile("pack.kvmeta", 2, s, false));
    EXPECT_EQ(Text(s), "D");

    // A broken or missing file is passed over without an exception, and the count stays at 3.
    FileSystem->AddArchive((packs / "b.zip").string());
    FileSystem->AddArchive((packs / "missing.zip").string());
    EXPECT_EQ(FileSystem->ArchiveCount(), 3);
    // Adding does not look for duplicates, so a.zip now holds two indexes.
    FileSystem->AddArchive((packs / "a.zip").string());
    EXPECT_EQ(FileSystem->ArchiveCount(), 4);

    // A new Setup starts from scratch.
    FileSystem->Setup(game.Folder().string() + "/", false);
    EXPECT_EQ(ArchiveNames(), std::vector<std::string>{"1.6.4.jar"});
    // The folder was passed with a slash at its end, and none is added to it.
    EXPECT_EQ(FileSystem->GameFolder(), game.Folder().string() + "/");
}

// By release time the order is 1.8, 1.7, 1.6, 1.5. The 1.8 jar cannot be opened and 1.7 has no
// picture in the blocks folder, so 1.6 is taken; 1.5 would do as well but is older.
TEST(Mount, StepsBackToTheNewestArchiveWithBlockTextures)
{
    Game game;
    game.AddVersion("1.5", "2013-03-01T00:00:00+00:00", {{Blocks + "old.png", "1.5"}});
    game.AddVersion("1.6", "2013-07-01T00:00:00+00:00", {{Blocks + "stone.png", "1.6"}});
    // Newer, but its only "textures" are a folder entry, a text file and one outside the folder.
    game.AddVersion("1.7", "2013-10-01T00:00:00+00:00",
                    {{Blocks, ""}, {Blocks + "notes.txt", "x"}, {"assets/kelvaro/textures/items/a.png", "x"}});
    fs::create_directories(game.Folder() / "versions" / "1.8");
    WriteText(game.Folder() / "versions" / "1.8" / "1.8.json", "\"releaseTime\": \"2014-01-01T00:00:00+00:00\"");
    WriteText(game.Folder() / "versions" / "1.8" / "1.8.jar", "broken");

    // Emptied first, so the value checked below can only have been set by this mount.
    CurrentVersionFolder.clear();
    game.Mount(false);
    EXPECT_EQ(CurrentVersionFolder, "1.6");
    EXPECT_EQ(ArchiveNames(), std::vector<std::string>{"1.6.jar"});
}

TEST(Mount, NoGameFolderMountsNothing)
{
    ScratchDir dir;
    // Leaves the global null on purpose: with no game folder, Setup has to get by without a
    // version list.
    Versions.reset();
    TKVS3_Filesystem fsys;
    fsys.Setup((dir / "nothing").string(), true);
    EXPECT_EQ(fsys.ArchiveCount(), 0);
    std::unique_ptr<TMemoryStream> s;
    EXPECT_FALSE(fsys.GetFile("a", 0, s, true));
    // ListFolder creates the list when handed a null pointer, so a caller gets an empty list to
    // walk, not null.
    std::unique_ptr<TKVS3_FSL> list;
    fsys.ListFolder(Blocks, 0, list, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0);
}

TEST(Mount, NoUsableVersionWithoutErrorLogStops)
{
    Game game;
    game.AddVersion("1.6", "2013-07-01T00:00:00+00:00", {{"assets/kelvaro/texts/splashes.txt", "x"}});
    // Without an error log there is nobody to report to, so the exception reaches the caller. With
    // one, the process ends instead, as the next test shows.
    ErrorLog.reset();
    EXPECT_THROW(game.Mount(false), EKVS3_NoValidJar);
    EXPECT_EQ(FileSystem->ArchiveCount(), 0);
}

// Through the real error log: the report is written and the process ends.
TEST(MountDeathTest, NoUsableVersionGoesToTheErrorLog)
{
    Game game;
    game.AddVersion("1.6", "2013-07-01T00:00:00+00:00", {{"pack.png", "x"}});
    ScratchDir home;
    // The block runs in a child process, so its environment, ErrorLog and mount do not reach this
    // one. What it leaves behind is the log file under home, which is read afterwards. The
    // environment is set before the log object is created.
    EXPECT_EXIT(
        {
            setenv("HOME", home.Str().c_str(), 1);
            setenv("SSKVS3_UNATTENDED", "1", 1);
            ErrorLog = std::make_unique<TKVS3_ErrorLog>();
            game.Mount(false);
        },
        ::testing::ExitedWithCode(1), "An Error Occured. Please send the error log to Quillon.");
    bool found = false;
    for (const auto& e : fs::directory_iterator(home / "sskvs3" / "logs")) {
        const std::string text = ReadText(e.path());
        // The log uses CR LF line ends, and the search includes them to show that the message ends
        // its line there.
        found = found || text.find("Error: Unable to find a valid Kelvaro jar. Make sure you have ran Kelvaro 1.6 "
                                   "or higher.\r\n") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

TEST(Mount, CacheDirAndStampNameTheArchive)
{
    Game game;
    game.AddVersion("1.6.4", "2013-09-19T15:52:37+00:00", {{Blocks + "dirt.png", "GAME"}});
    const fs::path jar = game.Folder() / "versions" / "1.6.4" / "1.6.4.jar";
    std::tm t{};
    // struct tm counts years from 1900 and months from 0, so 8 is September. With tm_isdst at -1,
    // mktime works out daylight saving itself, which keeps this at 15:52:38 local time in any
    // zone.
    t.tm_year = 2013 - 1900;
    t.tm_mon = 8;
    t.tm_mday = 19;
    t.tm_hour = 15;
    t.tm_min = 52;
    t.tm_sec = 38;
    t.tm_isdst = -1;
    const utimbuf times{std::mktime(&t), std::mktime(&t)};
    ASSERT_EQ(utime(jar.c_str(), &times), 0);

    game.Mount(false);
    ProgramCacheDir = "/somewhere/cache/";
    EXPECT_EQ(ArchiveCacheDir(0), "/somewhere/cache/1.6.4.jar/");
    TCacheStamp stamp;
    ArchiveStamp(0, stamp);
    EXPECT_EQ(stamp.FileSize, static_cast<int64_t>(fs::file_size(jar)));
    // FileAge is a DOS date and time: years since 1980, month and day in the high half, and hour,
    // minute and seconds divided by 2 in the low half. 2013-09-19 gives 0x4333 and 15:52:38 gives
    // 0x7E93, with 38 seconds stored as 19, so the stamp is 0x43337E93.
    const uint32_t date = (33u << 9) | (9u << 5) | 19u, time = (15u << 11) | (52u << 5) | 19u;
    EXPECT_EQ(static_cast<uint32_t>(stamp.FileAge), (date << 16) | time);
    // One archive is mounted, so 1 is the first index past the end.
    EXPECT_THROW(ArchiveStamp(1, stamp), EListError);
    EXPECT_THROW(ArchiveCacheDir(-1), EListError);
}

TEST(ZipReader, DamagedItemCountsAsMissing)
{
    Game game;
    const std::string marker = "MARKER-0123456789-MARKER";
    game.AddVersion("1.6.4", "2013-09-19T15:52:37+00:00", {{Blocks + "dirt.png", "GAME dirt"}});
    const fs::path pack = game.Folder() / "resourcepacks" / "p.zip";
    // Stored, not deflated, so that the marker appears in the file as it is and can be found and
    // altered.
    MakeZip(pack, {{Blocks + "dirt.png", marker}}, false);
    std::vector<uint8_t> bytes = testsupport::ReadBytes(pack);
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find(marker);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3] ^= 0x20;  // stored data no longer matches its CRC-32
    WriteBytes(pack, bytes);

    game.Mount(true);
    ASSERT_EQ(FileSystem->ArchiveCount(), 2);
    std::unique_ptr<TMemoryStream> s;
    // Damage counts as absence for the fallback too: the pack's copy fails its checksum and the
    // game's is served.
    EXPECT_TRUE(FileSystem->GetFile(Blocks + "dirt.png", 1, s, true));
    EXPECT_EQ(Text(s), "GAME dirt");
    std::unique_ptr<TMemoryStream> item;
    // Asking by index has no fallback. A damaged item, an item index past the end and an archive
    // index past the end all answer false, where ArchiveStamp throws for a bad archive index.
    EXPECT_FALSE(FileSystem->ExtractItem(1, 0, item));
    EXPECT_EQ(item, nullptr);
    EXPECT_FALSE(FileSystem->ExtractItem(1, 99, item));
    EXPECT_FALSE(FileSystem->ExtractItem(7, 0, item));
}

TEST(ZipReader, ExtractItemWritesAtThePositionAndRewinds)
{
    ScratchDir dir;
    MakeZip(dir / "a.zip", {{"x.txt", "WORLD"}});
    TKVS3_Filesystem fsys;
    fsys.AddArchive((dir / "a.zip").string());
    auto s = std::make_unique<TMemoryStream>();
    // Leaves the position at 6, which is where the item has to be written. A caller can put its
    // own bytes in front this way.
    s->WriteBuffer("HELLO ", 6);
    ASSERT_TRUE(fsys.ExtractItem(0, 0, s));
    EXPECT_EQ(Text(s), "HELLO WORLD");
    EXPECT_EQ(s->Position(), 0);
}

// Archives written by other tools: the JDK's jar (kept as files it made) and Python's
// zipfile.
struct ForeignCase {
    const char* Label;
    const char* Tool;
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.Label; }

class ForeignArchive : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignArchive, ReadsNamesAndBytes)
{
    ScratchDir dir;
    const std::string tool = GetParam().Tool;
    const fs::path zipFile = dir / "pack.zip";
    // 208890 bytes, so the item does not fit into a single 64 KiB buffer.
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i) + "\n";
    // 310 bytes with zeros and non-text values among them; a reader that stopped at a zero or
    // converted line ends would return something else.
    const std::string stoneBytes(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\0') + "\xff\xfe");

    if (tool == "jar-deflated" || tool == "jar-stored") {
        // Made once by the JDK's jar from these same contents (make-jar-archives.sh).
        fs::copy_file(testsupport::SourceDir() / "tests/assets/archives" / (tool + ".zip"), zipFile);
    } else {
        const std::string compression = tool == "python-stored" ? "ZIP_STORED" : "ZIP_DEFLATED";
        WriteText(dir / "stone.bin", stoneBytes);
        WriteText(dir / "big.txt", big);
        // The backslashes are escaped twice: four in this source are two in the script and one in
        // the stored name. Together with the mixed case, this checks that names are normalised
        // when the archive is read, not only when it is asked.
        const std::string script =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile." + compression + ")\n"
            "z.writestr('assets/kelvaro/textures/blocks/', b'')\n"
            "z.writestr('assets\\\\kelvaro\\\\textures\\\\blocks\\\\Stone.PNG', open(sys.argv[2], 'rb').read())\n"
            "z.writestr('ASSETS/KELVARO/TEXTURES/BLOCKS/Sub/leaves.png', b'leaves')\n"
            "z.writestr('assets/kelvaro/texts/splashes.txt', open(sys.argv[3], 'rb').read())\n"
            "z.close()\n";
        WriteText(dir / "make.py", script);
        const auto r = RunProgram("python3", {(dir / "make.py").string(), zipFile.string(),
                                              (dir / "stone.bin").string(), (dir / "big.txt").string()});
        ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    }

    TKVS3_Filesystem fsys;
    fsys.AddArchive(zipFile.string());
    ASSERT_EQ(fsys.ArchiveCount(), 1);
    std::unique_ptr<TKVS3_FSL> list = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    fsys.ListFolder("assets/kelvaro/textures/blocks/", 0, list, true);
    std::vector<std::string> names;
    for (int i = 0; i < list->Count(); ++i)
        names.push_back((*list)[i].Name);
    // Sorted because the tools may store the items in different orders, and the order is not what
    // is tested here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{Blocks + "stone.png", Blocks + "sub/leaves.png"}));

    std::unique_ptr<TMemoryStream> s;
    ASSERT_TRUE(fsys.GetFile("Assets/Kelvaro/Textures/Blocks/STONE.png", 0, s, false));
    EXPECT_EQ(Text(s), stoneBytes);
    // The stream still holds the picture from the lookup above. GetFile replaces that content,
    // unlike ExtractItem, which writes into the stream it is given.
    ASSERT_TRUE(fsys.GetFile("assets\\kelvaro\\texts\\SPLASHES.TXT", 0, s, false));
    EXPECT_EQ(Text(s), big);
    EXPECT_TRUE(ArchiveHasFile(zipFile.string(), "assets\\kelvaro\\textures\\blocks\\", BlockTextureFilter));
    // The folder exists but holds just a .txt file, so the filter decides the answer.
    EXPECT_FALSE(ArchiveHasFile(zipFile.string(), "assets\\kelvaro\\texts\\", BlockTextureFilter));
}

INSTANTIATE_TEST_SUITE_P(Tools, ForeignArchive,
                         ::testing::Values(ForeignCase{"JarDeflated", "jar-deflated"},
                                           ForeignCase{"JarStored", "jar-stored"},
                                           ForeignCase{"PythonDeflated", "python-deflated"},
                                           ForeignCase{"PythonStored", "python-stored"}),
                         [](const auto& p) { return std::string(p.param.Label); });

TEST(ZipReader, ArchiveHasFileAnswersFalseForAnythingBroken)
{
    ScratchDir dir;
    // Begins with the signature of a local file header but has no central directory, so looking at
    // the first bytes alone would take it for an archive.
    WriteText(dir / "text.zip", "PK\x03\x04 but nothing more");
    fs::create_directories(dir / "folder.zip");
    for (const fs::path& p : {dir / "missing.zip", dir / "text.zip", dir / "folder.zip"})
        EXPECT_FALSE(ArchiveHasFile(p.string(), Blocks, BlockTextureFilter)) << p;
}


// --- Descriptors and sizes ---------------------------------------------------------------

int OpenDescriptors()
{
    // Counts the descriptor of the directory iterator itself too. Each call includes it, so
    // differences between two calls are right while a single value is not exact. Needs Linux's
    // /proc.
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Many more archives than may stay open: every one serves its items, over and over, and
// the process holds no more than a few of their files open.
TEST(ZipReader, ManyArchivesHoldOnlyAFewFilesOpen)
{
    ScratchDir dir;
    // More than three times the limit, so going through the archives in turn forces earlier ones
    // to be closed and opened again.
    const int count = 3 * OpenArchiveLimit + 2;
    for (int i = 0; i < count; ++i)
        MakeZip(dir / ("p" + std::to_string(i) + ".zip"), {{"a.txt", "A" + std::to_string(i)}, {"b.txt", "B" + std::to_string(i)}});
    const int before = OpenDescriptors();
    TKVS3_Filesystem fsys;
    for (int i = 0; i < count; ++i)
        fsys.AddArchive((dir / ("p" + std::to_string(i) + ".zip")).string());
    ASSERT_EQ(fsys.ArchiveCount(), count);
    EXPECT_LE(OpenDescriptors() - before, OpenArchiveLimit);
    // The second round returns to archives that have been closed since and asks for the other item
    // in capitals, so the names have to survive a close and a reopen.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<TMemoryStream> s;
            ASSERT_TRUE(fsys.GetFile(round == 0 ? "a.txt" : "B.TXT", static_cast<uint16_t>(i), s, false)) << i;
            EXPECT_EQ(Text(s), (round == 0 ? "A" : "B") + std::to_string(i));
        }
    }
    EXPECT_LE(OpenDescriptors() - before, OpenArchiveLimit);
    fsys.CloseAll();
    EXPECT_EQ(OpenDescriptors(), before);
}

// An archive rewritten while it was closed: its recorded positions no longer name the
// same items, so they answer as missing instead of serving another item's bytes.
TEST(ZipReader, ArchiveChangedWhileClosedAnswersMissing)
{
    ScratchDir dir;
    MakeZip(dir / "a.zip", {{"one.txt", "ONE"}, {"two.txt", "TWO"}});
    TKVS3_Filesystem fsys;
    fsys.AddArchive((dir / "a.zip").string());
    for (int i = 0; i < OpenArchiveLimit; ++i) {  // pushes a.zip out of the open ones
        MakeZip(dir / ("o" + std::to_string(i) + ".zip"), {{"x", "y"}});
        fsys.AddArchive((dir / ("o" + std::to_string(i) + ".zip")).string());
    }
    // Same names and the same 3-byte sizes in the opposite order: item 0 was one.txt and is
    // two.txt now, so a reader that checked only the number of items or their sizes would hand out
    // the wrong bytes.
    MakeZip(dir / "a.zip", {{"two.txt", "TWO"}, {"one.txt", "ONE"}});
    std::unique_ptr<TMemoryStream> s;
    EXPECT_FALSE(fsys.ExtractItem(0, 0, s));
    // Missing even though the new file does contain two.txt, because the name leads to the
    // position recorded when the archive was added.
    EXPECT_FALSE(fsys.GetFile("two.txt", 0, s, false));
    EXPECT_EQ(s, nullptr);
}

// Rewrites the uncompressed size the archive states for its only item, in the local
// header and in the central directory alike.
void StateItemSize(const fs::path& zipFile, uint32_t size)
{
    std::vector<uint8_t> b = testsupport::ReadBytes(zipFile);
    const std::string all(b.begin(), b.end());
    const auto put = [&b, size](size_t at) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(size >> (8 * i));
    };
    // Takes the first match of each signature, so it suits an archive with one item whose data
    // does not contain these bytes.
    const size_t local = all.find("PK\x03\x04");
    const size_t central = all.find("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // The uncompressed size is a little-endian 32-bit field at offset 22 of the local header and
    // 24 of the central one. Both are changed so that the two headers agree and only the data
    // contradicts them.
    put(local + 22);
    put(central + 24);
    WriteBytes(zipFile, b);
}

struct ItemSizeCase {
    const char* Label;
    int64_t StatedSize;  // -1: as written
    // Most bytes the caller wants from the item; -1 reads it whole.
    int64_t ReadLimit;
    bool Found;
    size_t Bytes;  // what the stream holds when found
};
void PrintTo(const ItemSizeCase& c, std::ostream* os) { *os << c.Label; }

class ArchiveItemSize : public ::testing::TestWithParam<ItemSizeCase> {};

// The item is 256 KiB of zeros, deflated to a few hundred bytes.
TEST_P(ArchiveItemSize, TheStatedSizeBoundsWhatIsInflated)
{
    const ItemSizeCase& c = GetParam();
    ScratchDir dir;
    const std::string zeros(256 * 1024, '\0');
    MakeZip(dir / "p.zip", {{"big.bin", zeros}});
    if (c.StatedSize >= 0)
        StateItemSize(dir / "p.zip", static_cast<uint32_t>(c.StatedSize));
    TKVS3_Filesystem fsys;
    fsys.AddArchive((dir / "p.zip").string());
    ASSERT_EQ(fsys.ArchiveCount(), 1);
    std::unique_ptr<TMemoryStream> s;
    // The read limit shortens the result and is not a failure: with 1000, the stream holds the
    // first 1000 bytes and the answer is still true.
    ASSERT_EQ(fsys.GetFile("big.bin", 0, s, false, c.ReadLimit), c.Found);
    if (c.Found) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Size(), static_cast<int64_t>(c.Bytes));
        EXPECT_EQ(Text(s), zeros.substr(0, c.Bytes));
    } else {
        EXPECT_EQ(s, nullptr);
    }
}

// The item really holds 262144 bytes. Stating 1000 or 307200 contradicts that, so a whole read
// answers missing. With 3 GiB stated and a limit of 4096, the read ends before the contradiction
// can show, and those bytes are served. 3LL << 30 fits an unsigned 32-bit field but not a signed
// one.
INSTANTIATE_TEST_SUITE_P(
    Items, ArchiveItemSize,
    ::testing::Values(
        ItemSizeCase{"Honest", -1, -1, true, 256 * 1024},
        ItemSizeCase{"HonestWithinTheReadLimit", -1, 256 * 1024, true, 256 * 1024},
        ItemSizeCase{"HonestCutToTheReadLimit", -1, 1000, true, 1000},
        // Inflates to more than it states: damaged.
        ItemSizeCase{"InflatesPastItsStatedSize", 1000, -1, false, 0},
        ItemSizeCase{"StatesMoreThanItHolds", 300 * 1024, -1, false, 0},
        // States 3 GiB: never inflated whole; its start can still be read.
        ItemSizeCase{"StatesMoreThanAnyItemMayHold", 3LL << 30, -1, false, 0},
        ItemSizeCase{"StatesMoreButOnlyItsStartIsRead", 3LL << 30, 4096, true, 4096}),
    [](const auto& p) { return std::string(p.param.Label); });


// The pack setting is stored in lower case; the file on disk keeps its own letters.
TEST(PackFile, StoredLowerCasePathFindsTheFileAsNamedOnDisk)
{
    ScratchDir dir;
    const fs::path game = dir / "Home" / ".kelvaro";
    const fs::path pack = game / "resourcepacks" / "BrightBlocks.zip";
    // The content is no archive, so the search goes by the name and by being a file, and does not
    // open it.
    WriteText(pack, "zip bytes");
    fs::create_directories(game / "resourcepacks" / "Folder.zip");
    const std::string lower = LowerCase(pack.string());
    // Guards the test itself: if lowering changed nothing, the checks below would pass without any
    // matching of letters.
    ASSERT_NE(lower, pack.string());

    // The result is the spelling on disk, folders included, since Home is lowered in the setting
    // as well. A folder, a name that matches nothing and an empty setting all give an empty
    // string.
    EXPECT_EQ(FindPackFile(game.string(), lower), pack.string());
    EXPECT_EQ(FindPackFile(game.string(), pack.string()), pack.string());
    EXPECT_EQ(FindPackFile(game.string(), LowerCase((game / "resourcepacks" / "Folder.zip").string())), "");
    EXPECT_EQ(FindPackFile(game.string(), LowerCase((game / "resourcepacks" / "Night.zip").string())), "");
    EXPECT_EQ(FindPackFile(game.string(), ""), "");
}

}  // namespace
