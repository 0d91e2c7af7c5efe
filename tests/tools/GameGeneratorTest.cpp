// The test game generator: the installation it writes is what the screensaver's tests
// run against, so its archives, pictures and broken cases are checked here with the
// same libraries the program reads them with.
#include <FreeImage.h>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <memory>
#include <optional>
#include <zip.h>

#include "support/GameFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::ScratchDir;

namespace {

// Kept in lower case because BlockTextures compares it with lower-cased names. With its final
// slash it is also the exact name of the folder's own entry in an archive.
const std::string kBlocks = "assets/kelvaro/textures/blocks/";

// The items of a ZIP archive by name, in directory order; nothing when it does not open.
struct Archive {
    // Keeps the order of the archive's directory, which the map below loses by sorting. A name
    // stored twice would be listed twice here, while Files would keep the bytes of the later one.
    std::vector<std::string> Names;
    std::map<std::string, std::vector<uint8_t>> Files;

    bool Has(const std::string& name) const { return Files.count(name) != 0; }
    // A name that is not there gives a shared empty vector instead of an error, so a missing item
    // and an empty one look alike. Where that difference matters the tests ask Has as well. The
    // reference points into this archive and must not outlive it.
    const std::vector<uint8_t>& operator[](const std::string& name) const
    {
        static const std::vector<uint8_t> none;
        auto it = Files.find(name);
        return it == Files.end() ? none : it->second;
    }
    // Block textures as the screensaver's block list takes them.
    std::vector<std::string> BlockTextures() const
    {
        std::vector<std::string> out;
        for (const std::string& n : Names) {
            std::string lower = n;
            // Only the comparison ignores case: the name goes into the result as the archive
            // spells it, so that it can be looked up with the operator above.
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            const size_t dot = lower.find_last_of('.');
            const std::string ext = dot == std::string::npos ? "" : lower.substr(dot);
            // The prefix test also lets subfolders through, so "extra/glowstone.png" below the
            // blocks folder counts. A name without a dot has an empty extension and is left out,
            // as is a text file such as readme.txt.
            if (lower.rfind(kBlocks, 0) == 0 && (ext == ".png" || ext == ".jpg" || ext == ".bmp"))
                out.push_back(n);
        }
        return out;
    }
};

// Reads the whole archive into memory and closes it, so the result does not depend on the file
// afterwards. Only a failed open gives nothing; an item that cannot be read is reported as a
// failure of the running test, and the loop goes on with the next one.
std::optional<Archive> OpenArchive(const fs::path& path)
{
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the directory with the items' own headers and refuse an
    // archive where they disagree, which a plain open might let pass.
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z)
        return std::nullopt;
    Archive a;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        // The buffer takes the unpacked size from the directory, all at once. For this reason the
        // case with padded font pages does not come through here.
        std::vector<uint8_t> bytes(st.size);
        zip_file_t* f = zip_fopen_index(z, i, 0);
        EXPECT_NE(f, nullptr) << st.name;
        if (f) {
            // Getting exactly the stated number of bytes shows that the item unpacks to its full
            // length.
            EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(st.size));
            zip_fclose(f);
        }
        a.Names.push_back(st.name);
        a.Files[st.name] = std::move(bytes);
    }
    zip_close(z);
    return a;
}

// For archives that have to be there: the exception ends the calling test as failed and names the
// path. Cases that expect an unreadable archive call OpenArchive instead.
Archive MustOpen(const fs::path& path)
{
    std::optional<Archive> a = OpenArchive(path);
    if (!a)
        throw std::runtime_error("not a ZIP archive: " + path.string());
    return *a;
}

struct Picture {
    int Width = 0, Height = 0;
    FREE_IMAGE_FORMAT Format = FIF_UNKNOWN;
    std::vector<uint8_t> Rgba;  // top row first, 4 bytes a pixel

    // The offset is (y * Width + x) * 4: in a picture 16 wide, the pixel (3, 2) starts at byte (2
    // * 16 + 3) * 4 = 140. Nothing is checked against the borders, so callers must stay inside the
    // picture.
    const uint8_t* At(int x, int y) const { return &Rgba[(static_cast<size_t>(y) * Width + x) * 4]; }
};

// Turns encoded bytes into plain RGBA, whatever the file format. Empty bytes, an unknown signature
// and a picture that fails to load all give nothing, so a test can tell a bad picture from a good
// one without an exception.
std::optional<Picture> Decode(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return std::nullopt;
    // FreeImage reads straight from the caller's bytes here and does not change them, which is why
    // the const can be cast away. The bytes must stay alive until the stream is closed.
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem, 0);
    FIBITMAP* dib = fif == FIF_UNKNOWN ? nullptr : FreeImage_LoadFromMemory(fif, mem, 0);
    // The loaded bitmap no longer needs the stream, so closing it before the check below covers
    // success and failure alike.
    FreeImage_CloseMemory(mem);
    if (!dib)
        return std::nullopt;
    // The conversion makes a second bitmap, and both have to be unloaded. Afterwards palette,
    // 24-bit and 32-bit pictures can be read by the same loop.
    FIBITMAP* rgba = FreeImage_ConvertTo32Bits(dib);
    FreeImage_Unload(dib);
    Picture p;
    p.Format = fif;
    p.Width = static_cast<int>(FreeImage_GetWidth(rgba));
    p.Height = static_cast<int>(FreeImage_GetHeight(rgba));
    p.Rgba.resize(static_cast<size_t>(p.Width) * p.Height * 4);
    for (int y = 0; y < p.Height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(rgba, p.Height - 1 - y);
        for (int x = 0; x < p.Width; ++x) {
            uint8_t* out = &p.Rgba[(static_cast<size_t>(y) * p.Width + x) * 4];
            // The order of the channels in memory differs between platforms, so the library's
            // index constants pick them and the result is always red, green, blue, alpha.
            out[0] = line[x * 4 + FI_RGBA_RED];
            out[1] = line[x * 4 + FI_RGBA_GREEN];
            out[2] = line[x * 4 + FI_RGBA_BLUE];
            out[3] = line[x * 4 + FI_RGBA_ALPHA];
        }
    }
    FreeImage_Unload(rgba);
    return p;
}

// The counterpart of MustOpen for pictures: bytes that do not decode end the calling test with an
// exception.
Picture MustDecode(const std::vector<uint8_t>& bytes)
{
    std::optional<Picture> p = Decode(bytes);
    if (!p)
        throw std::runtime_error("not a picture");
    return *p;
}

struct Mean {
    double R = 0, G = 0, B = 0;
};

// Averages a rectangle so that tests can judge the look of a texture without depending on single
// pixels, which change with the seed. Alpha is ignored. The rectangle must lie inside the picture
// and must not be empty, since the sums are divided by its area.
Mean MeanColour(const Picture& p, int x0, int y0, int w, int h)
{
    Mean m;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            m.R += p.At(x, y)[0];
            m.G += p.At(x, y)[1];
            m.B += p.At(x, y)[2];
        }
    const double n = double(w) * h;
    return {m.R / n, m.G / n, m.B / n};
}

// Counts the pixels with an alpha of 128 or more; the comparison adds 1 or 0. Fainter pixels count
// as clear.
int OpaqueCount(const Picture& p, int x0, int y0, int w, int h)
{
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            n += p.At(x, y)[3] > 127;
    return n;
}

// Every regular file under a folder with its bytes, by relative path.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    // Folders are entered too, as a name ending in "/" without bytes. Comparing two trees
    // therefore also notices an empty folder that is missing, or a file standing where a folder
    // should be.
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : "")] =
            e.is_regular_file() ? ReadBytes(e.path()) : std::vector<uint8_t>{};
    return files;
}

// One default game shared by the tests that only read it.
class DefaultGame : public ::testing::Test {
protected:
    // Runs once before the first test of a suite. Dir has to be set first, because Game() reads
    // it, and the game must exist before its archive can be opened.
    static void SetUpTestSuite()
    {
        Dir = new ScratchDir;
        testsupport::MakeGame(Dir->Path() / "game");
        Jar = new Archive(MustOpen(Game() / "versions/1.6.4/1.6.4.jar"));
    }
    static void TearDownTestSuite()
    {
        // The archive lives in memory by now, so deleting it and removing the folder do not depend
        // on each other.
        delete Jar;
        delete Dir;
    }
    static fs::path Game() { return Dir->Path() / "game"; }

    // Shared by the tests of one suite, which must not change the game. DefaultGamePictures
    // derives from this class but is a suite of its own, so it makes the game again; suites run
    // one after the other, so the two never use these pointers together.
    static ScratchDir* Dir;
    static Archive* Jar;
};
ScratchDir* DefaultGame::Dir = nullptr;
Archive* DefaultGame::Jar = nullptr;

}  // namespace

TEST(GameGenerator, SameSeedAndOptionsGiveTheSameBytes)
{
    ScratchDir dir;
    // The options for broken files are included so that the damage, too, has to come out the same
    // each time. The seed's value must stay second in the list, because it is replaced by its
    // index below.
    const std::vector<std::string> args = {"--seed", "7", "--packs", "3", "--broken-pack",
                                           "--damaged-pack", "--zip-folder", "--bad-pictures",
                                           "--broken-newest"};
    std::vector<std::string> seed8 = args;
    seed8[1] = "8";
    testsupport::MakeGame(dir / "a", args);
    testsupport::MakeGame(dir / "b", args);
    testsupport::MakeGame(dir / "c", seed8);

    const auto a = Tree(dir / "a");
    // Compares names, folders and file contents in one go; a single differing byte anywhere fails
    // it.
    EXPECT_EQ(a, Tree(dir / "b"));
    const auto c = Tree(dir / "c");
    ASSERT_EQ(a.size(), c.size());
    // Another seed keeps the layout but changes the pictures.
    const std::string dirt = kBlocks + "dirt.png";
    // The older version is compared because --broken-newest leaves the newest one without block
    // textures. A texture missing from both would read as empty on both sides, and the check for a
    // difference would fail.
    const Archive jarA = MustOpen(dir / "a/versions/1.6.2/1.6.2.jar");
    const Archive jarC = MustOpen(dir / "c/versions/1.6.2/1.6.2.jar");
    EXPECT_EQ(jarA.Names, jarC.Names);
    EXPECT_NE(jarA[dirt], jarC[dirt]);
}

TEST_F(DefaultGame, EveryArchivePassesPythonsZipCheck)
{
    std::vector<fs::path> archives;
    // Searches the whole game folder, so an archive written to an unexpected place changes the
    // count and stops the test.
    for (const auto& e : fs::recursive_directory_iterator(Game()))
        if (e.is_regular_file() && (e.path().extension() == ".jar" || e.path().extension() == ".zip"))
            archives.push_back(e.path());
    ASSERT_EQ(archives.size(), 4u);  // two versions, two packs
    for (const fs::path& a : archives) {
        // Python's zipfile module is a second reader, independent of the libzip that the other
        // tests use. Its listing has to name pack.kvmeta, which is expected in versions and packs
        // alike.
        const auto list = testsupport::RunProgram("python3", {"-m", "zipfile", "-l", a.string()});
        EXPECT_EQ(list.ExitCode, 0) << a << list.Stderr;
        EXPECT_NE(list.Stdout.find("pack.kvmeta"), std::string::npos) << a;
        const auto check = testsupport::RunProgram("python3", {"-m", "zipfile", "-t", a.string()});
        EXPECT_EQ(check.ExitCode, 0) << a << check.Stderr;
        // MustOpen goes on to read the items in full through libzip, with its consistency check.
        EXPECT_NO_THROW(MustOpen(a)) << a;
    }
}

TEST_F(DefaultGame, VersionDescriptionsCarryTheKeysTheScreensaverReads)
{
    const std::string json = ReadText(Game() / "versions/1.6.4/1.6.4.json");
    // The searched texts include line ends, the two-space indent and the comma, so they fix the
    // layout of the file as well as its values. On a failure the whole description is printed.
    EXPECT_NE(json.find("\n  \"id\": \"1.6.4\",\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\n  \"releaseTime\": \"2013-09-19T15:52:37+00:00\",\n"), std::string::npos);
    EXPECT_NE(json.find("\n  \"type\": \"release\",\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(Game() / "versions/1.6.2/1.6.2.json"));
    EXPECT_TRUE(fs::is_directory(Game() / "resourcepacks"));
}

TEST_F(DefaultGame, GameArchiveHoldsEveryFileTheScenesRead)
{
    std::vector<std::string> wanted = {"pack.png", "pack.kvmeta", "assets/kelvaro/texts/splashes.txt",
                                       "assets/kelvaro/textures/gui/title/kelvaro.png"};
    for (const char* b : {"dirt.png", "grass_side.png", "stone.png", "log_oak.png", "leaves_oak.png"})
        wanted.push_back(kBlocks + b);
    for (int f = 0; f < 6; ++f)
        wanted.push_back("assets/kelvaro/textures/gui/title/background/panorama_" + std::to_string(f) + ".png");
    for (int p = 0; p < 256; ++p) {
        // Page numbers are two lower-case hexadecimal digits, so page 10 is "0a" and the last,
        // 255, is "ff". The longest name has 48 characters and fits the buffer.
        char name[80];
        std::snprintf(name, sizeof name, "assets/kelvaro/textures/font/unicode_page_%02x.png", p);
        wanted.push_back(name);
    }
    // Uses EXPECT, not ASSERT, so one run names all the missing files.
    for (const std::string& w : wanted)
        EXPECT_TRUE(Jar->Has(w)) << w;

    // The block list in archive order: the common blocks first, all formats present.
    const std::vector<std::string> blocks = Jar->BlockTextures();
    // 23 counts pictures of the three formats, in subfolders too. ASSERT is needed because the
    // next line reads the first element.
    ASSERT_EQ(blocks.size(), 23u);
    EXPECT_EQ(blocks[0], kBlocks + "dirt.png");
    std::set<FREE_IMAGE_FORMAT> formats;
    // Each block has to decode, or MustDecode ends the test. The format comes from the file's
    // content and not from its extension, so a PNG merely named .jpg would not count as JPEG.
    for (const std::string& b : blocks)
        formats.insert(MustDecode((*Jar)[b]).Format);
    EXPECT_EQ(formats, (std::set<FREE_IMAGE_FORMAT>{FIF_PNG, FIF_JPEG, FIF_BMP}));

    // Both calls return a reference to the same stored vector, so begin and end belong together.
    // Were the file missing, both would point into the shared empty one and the text would be
    // empty.
    const std::string splashes((*Jar)["assets/kelvaro/texts/splashes.txt"].begin(),
                               (*Jar)["assets/kelvaro/texts/splashes.txt"].end());
    EXPECT_GE(std::count(splashes.begin(), splashes.end(), '\n'), 5);
}

struct PictureCase {
    const char* Name;
    int Width, Height;
};

// Joins the shared game with a parameter for each case, so the twelve pictures below are separate
// tests that read one game.
class DefaultGamePictures : public DefaultGame, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(DefaultGamePictures, DecodesAtItsStatedSize)
{
    const PictureCase& c = GetParam();
    // Checked on its own so that a missing picture is not reported as one that does not decode.
    ASSERT_TRUE(Jar->Has(c.Name));
    const Picture p = MustDecode((*Jar)[c.Name]);
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.Height, c.Height);
}

// The sizes vary on purpose, so a generator drawing one fixed size would fail. The two "still"
// pictures are sixteen times as high as wide: 16 x 256 and 32 x 512. JPEG, BMP and a subfolder
// each have a case, and the first and last font pages stand for the rest.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DefaultGamePictures,
    ::testing::Values(PictureCase{"assets/kelvaro/textures/blocks/dirt.png", 16, 16},
                      PictureCase{"assets/kelvaro/textures/blocks/cobblestone.png", 32, 32},
                      PictureCase{"assets/kelvaro/textures/blocks/water_still.png", 16, 256},
                      PictureCase{"assets/kelvaro/textures/blocks/lava_still.png", 32, 512},
                      PictureCase{"assets/kelvaro/textures/blocks/sand.jpg", 16, 16},
                      PictureCase{"assets/kelvaro/textures/blocks/brick.bmp", 16, 16},
                      PictureCase{"assets/kelvaro/textures/blocks/extra/glowstone.png", 16, 16},
                      PictureCase{"assets/kelvaro/textures/font/unicode_page_00.png", 256, 256},
                      PictureCase{"assets/kelvaro/textures/font/unicode_page_ff.png", 256, 256},
                      PictureCase{"assets/kelvaro/textures/gui/title/background/panorama_3.png", 256, 256},
                      PictureCase{"assets/kelvaro/textures/gui/title/kelvaro.png", 256, 256},
                      PictureCase{"pack.png", 64, 64}));

TEST_F(DefaultGame, BlockTexturesHaveTheirRecognisableColours)
{
    const Picture dirt = MustDecode((*Jar)[kBlocks + "dirt.png"]);
    const Mean d = MeanColour(dirt, 0, 0, 16, 16);
    // The margins ask for a clear order of red, green and blue: a mean of (130, 95, 70) passes, as
    // 130 > 115 and 95 > 80, while a grey one fails.
    EXPECT_TRUE(d.R > d.G + 20 && d.G > d.B + 10) << "dirt is brown";

    const Mean s = MeanColour(MustDecode((*Jar)[kBlocks + "stone.png"]), 0, 0, 16, 16);
    // Grey means that the strongest and weakest channel lie close together, here less than 6
    // apart. The next check keeps a nearly black tile, which would pass this one, from counting as
    // stone.
    EXPECT_LT(std::max({s.R, s.G, s.B}) - std::min({s.R, s.G, s.B}), 6) << "stone is grey";
    EXPECT_GT(s.R, 90);

    const Picture grass = MustDecode((*Jar)[kBlocks + "grass_side.png"]);
    // Looks at the top three rows and the lower eight. Rows 3 to 7, where green may give way to
    // brown, are left out so that the edge may run unevenly.
    const Mean top = MeanColour(grass, 0, 0, 16, 3);
    const Mean bottom = MeanColour(grass, 0, 8, 16, 8);
    EXPECT_TRUE(top.G > top.R + 30 && top.G > top.B + 30) << "grass_side is green on top";
    EXPECT_TRUE(bottom.R > bottom.G && bottom.G > bottom.B) << "and brown below";

    const Picture leaves = MustDecode((*Jar)[kBlocks + "leaves_oak.png"]);
    // The tile has 256 pixels, so the limits ask for more than half of it filled and at least one
    // hole.
    const int opaque = OpaqueCount(leaves, 0, 0, 16, 16);
    EXPECT_GT(opaque, 128) << "leaves are mostly leaf";
    EXPECT_LT(opaque, 256) << "leaves have holes";
    for (int i = 0; i < 256; ++i) {
        const uint8_t a = leaves.Rgba[i * 4 + 3];
        EXPECT_TRUE(a == 0 || a == 255) << "holes are fully transparent";
    }
}

TEST_F(DefaultGame, FontPageZeroHoldsReadableAsciiAndOtherPagesAreEmpty)
{
    const Picture page = MustDecode((*Jar)["assets/kelvaro/textures/font/unicode_page_00.png"]);
    // The page is a grid of 16 x 16 cells, each 16 pixels wide and high. The code's remainder by
    // 16 gives the column and its quotient the row: 'A' is 65, so its cell starts at x = 16, y =
    // 64.
    auto cellColumns = [&](int code) {
        // Visible columns of a cell, measured the way the screensaver measures widths.
        const int cx = (code % 16) * 16, cy = (code / 16) * 16;
        // These start values make an empty cell come out as -1 - 16 + 1 = -16, while a drawn one
        // gives at least 1. That is why the checks for empty cells ask for 0 or less.
        int lo = 16, hi = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (page.At(cx + x, cy + y)[3] > 0) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return hi - lo + 1;
    };
    // The range is printable ASCII without the blank, which has its own check below because it
    // must stay empty.
    for (int code = 0x21; code <= 0x7E; ++code)
        EXPECT_GT(cellColumns(code), 0) << "printable " << char(code);
    EXPECT_LE(cellColumns(' '), 0);
    // 0x41 + 0x80 is 193, the cell at column 1, row 12, eight rows below 'A'. It would be filled
    // if the drawing wrapped around after 128 codes.
    EXPECT_LE(cellColumns(0x41 + 0x80), 0) << "cells beyond ASCII are empty";
    EXPECT_LT(cellColumns('i'), cellColumns('W')) << "glyph widths differ";
    // A glyph is white where drawn.
    const int ax = ('A' % 16) * 16, ay = ('A' / 16) * 16;
    EXPECT_GT(OpaqueCount(page, ax, ay, 16, 16), 20);

    const Picture other = MustDecode((*Jar)["assets/kelvaro/textures/font/unicode_page_4e.png"]);
    // Page 4e stands for the pages other than 00: it has to be a full-sized picture, but without a
    // visible pixel.
    EXPECT_EQ(OpaqueCount(other, 0, 0, 256, 256), 0);
}

TEST_F(DefaultGame, TitleLogoLiesWhereTheTitleScreenCutsItsTwoPieces)
{
    const Picture logo = MustDecode((*Jar)["assets/kelvaro/textures/gui/title/kelvaro.png"]);
    // Left piece: the top 44 rows, first 155 columns; right piece: rows 45 to 88, first
    // 119 columns. Everything else stays clear.
    EXPECT_GT(OpaqueCount(logo, 0, 0, 155, 44), 1500);
    EXPECT_GT(OpaqueCount(logo, 0, 45, 119, 44), 1200);
    // The clear areas reach to the edges of the 256 x 256 picture: 155 + 101, 119 + 137 and 89 +
    // 167 are each 256. A single opaque pixel in one of them fails the test.
    EXPECT_EQ(OpaqueCount(logo, 155, 0, 101, 44), 0);
    EXPECT_EQ(OpaqueCount(logo, 119, 45, 137, 44), 0);
    EXPECT_EQ(OpaqueCount(logo, 0, 89, 256, 167), 0);
}

TEST_F(DefaultGame, PanoramaShowsSkyAboveGround)
{
    const Picture side = MustDecode((*Jar)["assets/kelvaro/textures/gui/title/background/panorama_0.png"]);
    // Takes a band well above the middle and one near the bottom, rows 40 to 79 and 220 to 249, so
    // the exact height of the horizon does not matter.
    const Mean sky = MeanColour(side, 0, 40, 256, 40);
    const Mean ground = MeanColour(side, 0, 220, 256, 30);
    EXPECT_GT(sky.B, sky.R + 30);
    EXPECT_LT(ground.B, sky.B - 60);
}

TEST_F(DefaultGame, PacksOverrideGameTexturesAndDescribeThemselves)
{
    const Archive bright = MustOpen(Game() / "resourcepacks/BrightBlocks.zip");
    const Archive night = MustOpen(Game() / "resourcepacks/NightTones.zip");
    for (const Archive* pack : {&bright, &night}) {
        // Has to come first: a pack without the texture would give empty bytes, which also differ
        // from the game's, and the next check would pass for the wrong reason.
        ASSERT_TRUE(pack->Has(kBlocks + "dirt.png"));
        EXPECT_NE((*pack)[kBlocks + "dirt.png"], (*Jar)[kBlocks + "dirt.png"]);
        EXPECT_TRUE(pack->Has("pack.kvmeta"));
    }
    EXPECT_TRUE(bright.Has("pack.png"));
    // The game's own icon is 64 wide, so 128 shows that the pack brings its own.
    EXPECT_EQ(MustDecode(bright["pack.png"]).Width, 128);
    EXPECT_FALSE(night.Has("pack.png")) << "this pack takes the game's icon";
    const Mean lit = MeanColour(MustDecode(bright[kBlocks + "dirt.png"]), 0, 0, 16, 16);
    const Mean dark = MeanColour(MustDecode(night[kBlocks + "dirt.png"]), 0, 0, 16, 16);
    // Both packs recolour the same texture, so the means can be compared directly. The gap of 40
    // has to be plain to see, not just present.
    EXPECT_GT(lit.R, dark.R + 40);
    const std::string meta(bright["pack.kvmeta"].begin(), bright["pack.kvmeta"].end());
    EXPECT_NE(meta.find("  \"pack\": {\n"), std::string::npos) << meta;
    EXPECT_NE(meta.find("    \"description\": \"Bright \\u0026 sunny blocks\\nfor the day\"\n"),
              std::string::npos)
        << meta;
}

// Options change only what they say; each case checks the game it made.
struct OptionCase {
    // Also becomes the test's name, with blanks turned into underscores, so labels have to differ
    // from one another.
    const char* Label;
    std::vector<std::string> Args;
    // Must return nothing, because the ASSERT macros leave a function by a plain return. Such a
    // return ends only the check, which is the last thing the test does.
    std::function<void(const fs::path& game)> Check;
};

// GoogleTest finds this by its name and prints the label for a failed case; otherwise it would
// show the raw bytes of the structure.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.Label; }

class GeneratorOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(GeneratorOptions, MakeWhatTheyAskFor)
{
    // Each case gets a folder and a game of its own, so the options of one cannot affect another.
    // The folder lives until the check has returned.
    ScratchDir dir;
    testsupport::MakeGame(dir / "game", GetParam().Args);
    GetParam().Check(dir / "game");
}

std::vector<std::string> FontPages(const Archive& jar)
{
    std::vector<std::string> pages;
    // Takes the two digits before ".png": from a name ending in "0a.png" the last six characters
    // start with "0a". The pages come out in archive order, which the comparisons below rely on.
    for (const std::string& n : jar.Names)
        if (n.rfind("assets/kelvaro/textures/font/unicode_page_", 0) == 0)
            pages.push_back(n.substr(n.size() - 6, 2));
    return pages;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratorOptions,
    ::testing::Values(
        OptionCase{"versions",
                   {"--versions", "a:2010-01-01T00:00:00+00:00:release,b::snapshot,c:2011-05-05T10:00:00+02:00:"},
                   [](const fs::path& g) {
                       // A version is given as name, time and type with colons between, and the
                       // time has colons of its own. Version a has the three parts, b leaves the
                       // time empty and c the type; an empty part has to leave its key out of the
                       // file, not write an empty value.
                       EXPECT_NE(ReadText(g / "versions/a/a.json").find("\"type\": \"release\""), std::string::npos);
                       const std::string b = ReadText(g / "versions/b/b.json");
                       EXPECT_EQ(b.find("releaseTime"), std::string::npos) << b;
                       EXPECT_NE(b.find("\"type\": \"snapshot\""), std::string::npos);
                       const std::string c = ReadText(g / "versions/c/c.json");
                       EXPECT_NE(c.find("\"releaseTime\": \"2011-05-05T10:00:00+02:00\""), std::string::npos);
                       EXPECT_EQ(c.find("\"type\""), std::string::npos) << c;
                       // Leaving out a part of the description must not cost a version its archive
                       // or its block textures.
                       for (const char* v : {"a", "b", "c"})
                           EXPECT_FALSE(MustOpen(g / "versions" / v / (std::string(v) + ".jar")).BlockTextures().empty());
                   }},
        OptionCase{"texture count", {"--textures", "30"},
                   [](const fs::path& g) {
                       const auto blocks = MustOpen(g / "versions/1.6.4/1.6.4.jar").BlockTextures();
                       ASSERT_EQ(blocks.size(), 30u);
                       // The default game has 23 block textures, and 30 - 23 = 7 matches the
                       // number in the last name: the additional ones come after the usual ones.
                       EXPECT_EQ(blocks.back(), kBlocks + "block_007.png");
                   }},
        OptionCase{"font subset", {"--font-pages", "00,0A,ff", "--font-size", "512"},
                   [](const fs::path& g) {
                       const Archive jar = MustOpen(g / "versions/1.6.4/1.6.4.jar");
                       // "0A" was asked for in upper case, but the file name has to be in lower
                       // case.
                       EXPECT_EQ(FontPages(jar), (std::vector<std::string>{"00", "0a", "ff"}));
                       const Picture p = MustDecode(jar["assets/kelvaro/textures/font/unicode_page_00.png"]);
                       EXPECT_EQ(p.Width, 512);
                       // A page of 512 has cells of 32 pixels, so 'A' starts at (32, 128). Twice
                       // the size means four times the pixels, hence 80 instead of the 20 asked of
                       // the normal page.
                       EXPECT_GT(OpaqueCount(p, ('A' % 16) * 32, ('A' / 16) * 32, 32, 32), 80);
                   }},
        OptionCase{"no title pictures or texts",
                   {"--font-pages", "none", "--no-panorama", "--no-logo", "--no-splashes", "--packs", "0"},
                   [](const fs::path& g) {
                       const Archive jar = MustOpen(g / "versions/1.6.4/1.6.4.jar");
                       EXPECT_TRUE(FontPages(jar).empty());
                       // Looks for the beginning of the logo's name, which the panorama pictures
                       // in the background folder do not share; those have their own check.
                       for (const std::string& n : jar.Names)
                           EXPECT_EQ(n.find("gui/title/k"), std::string::npos) << n;
                       EXPECT_FALSE(jar.Has("assets/kelvaro/textures/gui/title/background/panorama_0.png"));
                       EXPECT_FALSE(jar.Has("assets/kelvaro/texts/splashes.txt"));
                       EXPECT_FALSE(jar.BlockTextures().empty());
                       // The packs folder must exist even with no packs in it, as is_empty throws
                       // for a path that is not there.
                       EXPECT_TRUE(fs::is_empty(g / "resourcepacks"));
                   }},
        OptionCase{"large logo", {"--logo-size", "512"},
                   [](const fs::path& g) {
                       const Picture p = MustDecode(MustOpen(g / "versions/1.6.4/1.6.4.jar")["assets/kelvaro/textures/gui/title/kelvaro.png"]);
                       ASSERT_EQ(p.Width, 512);
                       // The left piece doubles with the picture: 155 x 44 becomes 310 x 88 and
                       // holds four times the pixels.
                       EXPECT_GT(OpaqueCount(p, 0, 0, 310, 88), 4 * 1500);
                       // Row 89, below both pieces, becomes row 178, and 178 + 334 reaches the
                       // bottom at 512.
                       EXPECT_EQ(OpaqueCount(p, 0, 178, 512, 334), 0);
                   }},
        OptionCase{"four packs", {"--packs", "4"},
                   [](const fs::path& g) {
                       for (const char* p : {"BrightBlocks.zip", "NightTones.zip", "Pack3.zip", "Pack4.zip"})
                           EXPECT_TRUE(MustOpen(g / "resourcepacks" / p).Has(kBlocks + "dirt.png")) << p;
                       // Besides the shared dirt texture, the fourth pack holds one with its own
                       // number in the name.
                       EXPECT_TRUE(MustOpen(g / "resourcepacks/Pack4.zip").Has(kBlocks + "pack_only_4.png"));
                   }},
        // The newest version is chosen as the screensaver chooses it: the zone offset is
        // always subtracted, so "old" (minus five hours read as plus) is earlier.
        OptionCase{"broken newest",
                   {"--broken-newest", "--versions",
                    "old:2013-01-01T00:00:00-05:00:release,new:2013-01-01T03:00:00+00:00:release,"
                    "zulu:2014-01-01T00:00:00Z:release"},
                   [](const fs::path& g) {
                       // With the offset always subtracted, "old" becomes 19:00 of the day before
                       // and "new" stays at 03:00, so "new" is the newest and loses its textures.
                       // With the sign respected, "old" would be 05:00 and the choice would go the
                       // other way.
                       const Archive newest = MustOpen(g / "versions/new/new.jar");
                       EXPECT_TRUE(newest.BlockTextures().empty());
                       // The broken archive still opens and still has its blocks folder, with a
                       // text file in it. What it lacks is a picture, so the failure shows only
                       // when the block list is built.
                       EXPECT_TRUE(newest.Has(kBlocks + "readme.txt"));
                       EXPECT_TRUE(newest.Has(kBlocks)) << "the folder entry is there";
                       EXPECT_FALSE(MustOpen(g / "versions/old/old.jar").BlockTextures().empty());
                       // This version has the latest date of the three and still keeps its
                       // textures, so a time ending in "Z" is not taken as the newest.
                       EXPECT_FALSE(MustOpen(g / "versions/zulu/zulu.jar").BlockTextures().empty());
                   }},
        OptionCase{"broken all", {"--broken-all"},
                   [](const fs::path& g) {
                       // With this option the older version loses its textures too, so no version
                       // is left to fall back on.
                       for (const char* v : {"1.6.4", "1.6.2"})
                           EXPECT_TRUE(MustOpen(g / "versions" / v / (std::string(v) + ".jar")).BlockTextures().empty());
                   }},
        OptionCase{"broken packs", {"--broken-pack", "--damaged-pack", "--zip-folder"},
                   [](const fs::path& g) {
                       const fs::path packs = g / "resourcepacks";
                       EXPECT_TRUE(fs::is_regular_file(packs / "Broken.zip"));
                       // The file is there but cannot be opened as an archive, so a program
                       // listing the folder meets it and has to cope.
                       EXPECT_FALSE(OpenArchive(packs / "Broken.zip"));
                       ASSERT_TRUE(fs::is_regular_file(packs / "Damaged.zip"));
                       // The damaged pack has a real size and the first letter of the ZIP
                       // signature, so a look at its start does not give it away; opening it has
                       // to fail. The ASSERT before this keeps file_size from throwing on a
                       // missing file.
                       EXPECT_GT(fs::file_size(packs / "Damaged.zip"), 1000u);
                       EXPECT_EQ(ReadBytes(packs / "Damaged.zip")[0], 'P');
                       EXPECT_FALSE(OpenArchive(packs / "Damaged.zip"));
                       // A folder whose name ends in .zip, which a test of the extension alone
                       // would take for a pack.
                       EXPECT_TRUE(fs::is_directory(packs / "Folder.zip"));
                       EXPECT_FALSE(fs::exists(packs / "Damaged.zip.part"));
                       // The bad packs come in addition: a normal one beside them must still open.
                       EXPECT_TRUE(OpenArchive(packs / "BrightBlocks.zip"));
                   }},
        OptionCase{"bad pictures", {"--bad-pictures"},
                   [](const fs::path& g) {
                       const Archive jar = MustOpen(g / "versions/1.6.4/1.6.4.jar");
                       const auto blocks = jar.BlockTextures();
                       // The usual 23 textures and the two bad ones. Both have a picture's
                       // extension, so the block list takes them in without knowing that they will
                       // not decode.
                       ASSERT_EQ(blocks.size(), 25u);
                       EXPECT_FALSE(Decode(jar[kBlocks + "zz_broken.png"]));
                       // Tells the two bad files apart: this one has bytes that are no picture,
                       // the other is present but has none. Has is needed for the other, since a
                       // missing item reads as empty too.
                       EXPECT_FALSE(jar[kBlocks + "zz_broken.png"].empty());
                       EXPECT_TRUE(jar.Has(kBlocks + "zz_empty.png"));
                       EXPECT_TRUE(jar[kBlocks + "zz_empty.png"].empty());
                   }},
        OptionCase{"hostile pack",
                   {"--hostile-pack", "huge-font-pages,huge-title,huge-blocks", "--huge-size", "300x200",
                    "--huge-icon-packs", "2"},
                   [](const fs::path& g) {
                       const Archive pack = MustOpen(g / "resourcepacks/Hostile.zip");
                       EXPECT_EQ(FontPages(pack).size(), 24u);
                       // Counting from 00, hexadecimal 17 is the 24th page, which fits the count
                       // above.
                       const Picture page = MustDecode(pack["assets/kelvaro/textures/font/unicode_page_17.png"]);
                       EXPECT_EQ(std::make_pair(page.Width, page.Height), std::make_pair(300, 200));
                       // The oversized font pages are wholly clear, while the title pictures below
                       // are opaque in all 300 * 200 = 60000 pixels.
                       EXPECT_EQ(OpaqueCount(page, 0, 0, 300, 200), 0);
                       std::vector<std::string> title = {"kelvaro.png"};
                       for (int f = 0; f < 6; ++f)
                           title.push_back("background/panorama_" + std::to_string(f) + ".png");
                       for (const std::string& name : title) {
                           const Picture p = MustDecode(pack["assets/kelvaro/textures/gui/title/" + name]);
                           EXPECT_EQ(std::make_pair(p.Width, p.Height), std::make_pair(300, 200)) << name;
                           EXPECT_EQ(OpaqueCount(p, 0, 0, 300, 200), 300 * 200) << name;
                       }
                       const auto blocks = pack.BlockTextures();
                       // Must hold before front and back are used below, as both need a list that
                       // is not empty.
                       ASSERT_EQ(blocks.size(), 50u);
                       EXPECT_EQ(blocks.front(), kBlocks + "dirt.png");
                       EXPECT_EQ(MustDecode(pack[blocks.back()]).Width, 300);
                       for (const char* icons : {"HugeIcon1.zip", "HugeIcon2.zip"})
                           EXPECT_EQ(MustDecode(MustOpen(g / "resourcepacks" / icons)["pack.png"]).Height, 200) << icons;
                       // Two such packs were asked for, so a third must not appear.
                       EXPECT_FALSE(fs::exists(g / "resourcepacks/HugeIcon3.zip"));
                   }},
        // 8192 x 8192 by default, in a few kilobytes: the header is read, not decoded.
        OptionCase{"huge pictures are small files", {"--hostile-pack", "huge-font-pages,huge-title"},
                   [](const fs::path& g) {
                       const Archive pack = MustOpen(g / "resourcepacks/Hostile.zip");
                       for (const char* name : {"font/unicode_page_00.png", "gui/title/kelvaro.png"}) {
                           const std::vector<uint8_t>& png = pack[std::string("assets/kelvaro/textures/") + name];
                           // Bytes 16 to 23 are cut out next, which needs a file at least that
                           // long.
                           ASSERT_GT(png.size(), 24u) << name;
                           // A PNG starts with 8 bytes of signature, then 4 of length and 4 of
                           // chunk name, so the width and height follow at 16 and 20, highest byte
                           // first. 00 00 20 00 is 0x2000, or 8192. Decoding instead would need
                           // 8192 * 8192 * 4 bytes, 256 MiB for each picture.
                           EXPECT_EQ(std::vector<uint8_t>(png.begin() + 16, png.begin() + 24),
                                     (std::vector<uint8_t>{0, 0, 0x20, 0, 0, 0, 0x20, 0}))
                               << name;
                       }
                       EXPECT_LT(pack["assets/kelvaro/textures/font/unicode_page_00.png"].size(), 10000u);
                       EXPECT_LT(fs::file_size(g / "resourcepacks/Hostile.zip"), 1000000u);
                   }},
        OptionCase{"padded font pages", {"--hostile-pack", "padded-font-pages"},
                   [](const fs::path& g) {
                       // Read item by item: the pages are 2.5 GiB together.
                       int error = 0;
                       // Opened directly, since MustOpen would unpack all the items into memory.
                       zip_t* z = zip_open((g / "resourcepacks/Hostile.zip").c_str(), ZIP_RDONLY, &error);
                       ASSERT_NE(z, nullptr);
                       int pages = 0;
                       for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
                           zip_stat_t st;
                           zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
                           if (std::string(st.name).find("unicode_page_") == std::string::npos)
                               continue;
                           ++pages;
                           // 64 << 20 is 64 MiB, and 40 such pages make the 2.5 GiB. The size
                           // comes from the directory, so nothing is unpacked here.
                           EXPECT_EQ(st.size, 64u << 20) << st.name;
                       }
                       EXPECT_EQ(pages, 40);
                       // Gives -1 when there is no such name, which must not be passed on as an
                       // index.
                       const zip_int64_t first = zip_name_locate(z, "assets/kelvaro/textures/font/unicode_page_00.png", 0);
                       ASSERT_GE(first, 0);
                       std::vector<uint8_t> bytes(64u << 20);
                       zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(first), 0);
                       ASSERT_NE(f, nullptr);
                       // One page is unpacked in full to show that the stated size is real and not
                       // just written in the directory.
                       EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
                       zip_fclose(f);
                       zip_close(z);
                       // Despite its padding the page still decodes as an ordinary 256-pixel one,
                       // with 'A' drawn in its usual cell.
                       const Picture p = MustDecode(bytes);
                       EXPECT_EQ(p.Width, 256);
                       EXPECT_GT(OpaqueCount(p, ('A' % 16) * 16, ('A' / 16) * 16, 16, 16), 20);
                   }},
        // A name goes in byte for byte; only a UTF-8 one carries the format's UTF-8 flag,
        // which a strict reader follows (an unflagged name is code page 437 to it).
        OptionCase{"texture names in UTF8 and Latin1",
                   {"--texture-name", "W\xc3\xbcrfel.png", "--texture-name", "W\xfcrfel.png", "--packs", "0"},
                   [](const fs::path& g) {
                       int error = 0;
                       zip_t* z = zip_open((g / "versions/1.6.4/1.6.4.jar").c_str(), ZIP_RDONLY, &error);
                       ASSERT_NE(z, nullptr);
                       // The item whose raw name is Blocks + raw, as read the other way.
                       const auto name = [z](const std::string& raw, zip_flags_t how) {
                           for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
                               const char* n = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
                               if (n && n == kBlocks + raw)
                                   return std::string(zip_get_name(z, static_cast<zip_uint64_t>(i), how));
                           }
                           return std::string("<none>");
                       };
                       EXPECT_EQ(name("W\xc3\xbcrfel.png", ZIP_FL_ENC_RAW), kBlocks + "W\xc3\xbcrfel.png");
                       // The strict reading gives the same bytes, so the name must be flagged as
                       // UTF-8; unflagged, its two bytes for one letter would come out as two
                       // other characters.
                       EXPECT_EQ(name("W\xc3\xbcrfel.png", ZIP_FL_ENC_STRICT), kBlocks + "W\xc3\xbcrfel.png");
                       EXPECT_EQ(name("W\xfcrfel.png", ZIP_FL_ENC_RAW), kBlocks + "W\xfcrfel.png");
                       // The byte fc alone is not valid UTF-8, so the name goes unflagged and a
                       // strict reader takes it as code page 437. There fc is a raised n, which is
                       // e2 81 bf in UTF-8.
                       EXPECT_EQ(name("W\xfcrfel.png", ZIP_FL_ENC_STRICT), kBlocks + "W\xe2\x81\xbfrfel.png");
                       zip_close(z);
                   }},
        OptionCase{"file times", {"--mtime", "1379592000"},
                   [](const fs::path& g) {
                       for (const auto& e : fs::recursive_directory_iterator(g)) {
                           if (!e.is_regular_file())
                               continue;
                           // The word struct is needed because the function stat, called on the
                           // next line, has the same name and hides the type.
                           struct stat st {};
                           ASSERT_EQ(stat(e.path().c_str(), &st), 0);
                           EXPECT_EQ(st.st_mtime, 1379592000) << e.path();
                       }
                   }}),
    [](const ::testing::TestParamInfo<OptionCase>& param) {
        std::string name = param.param.Label;
        // GoogleTest allows just letters, digits and underscores in these names, so labels may
        // hold blanks but no hyphens or other punctuation.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(GameGenerator, RejectsBadCommandLinesWithoutWriting)
{
    ScratchDir dir;
    const std::string gen = (testsupport::BuildDir() / "tools" / "kvgamegen").string();
    const std::string out = (dir / "game").string();
    // From the third entry on, the lines have --out and a mistake after it, so the folder could be
    // made if the options were not checked first. Among the mistakes are an unknown option, a
    // missing value, page 100 where the last is ff, a name leading out of the folder, and a
    // version given twice.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--seed", "3"},
        {"--out", out, "--frobnicate"},
        {"--out", out, "--textures"},
        {"--out", out, "--textures", "-1"},
        {"--out", out, "--font-pages", "100"},
        {"--out", out, "--font-size", "250"},
        {"--out", out, "--versions", "1.6.4"},
        {"--out", out, "--versions", "../evil:2013-01-01T00:00:00+00:00:release"},
        {"--out", out, "--versions", "a::release,a::release"},
        {"--out", out, "--hostile-pack", "huge-icons"},
        {"--out", out, "--hostile-pack", "huge-font-pages,padded-font-pages"},
        {"--out", out, "--huge-size", "0x16"},
        {"--out", out, "--huge-size", "16"},
        {"--out", out, "--scene", "Rotating Cube"},
        {"--out", out, "--data", (dir / "data").string(), "--scene", "Spinning Cube"},
    };
    for (const auto& args : bad) {
        const auto r = testsupport::RunProgram(gen, args);
        // 2 sets a rejected command line apart from success and from the 127 of a program that
        // could not be started. The arguments are printed because the loop has no other sign of
        // which line failed.
        EXPECT_EQ(r.ExitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.Stderr.find("kvgamegen: "), std::string::npos);
        // The same folder serves for all the lines, so one that wrongly writes a game also makes
        // the later checks fail; the first failure is the one to look at.
        EXPECT_FALSE(fs::exists(dir / "game")) << ::testing::PrintToString(args);
        EXPECT_FALSE(fs::exists(dir / "data")) << ::testing::PrintToString(args);
    }
    const auto help = testsupport::RunProgram(gen, {"--help"});
    // Asking for help is not an error: it exits with 0, writes to standard output, and needs no
    // --out.
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Stdout.find("--broken-newest"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "game"));
}
