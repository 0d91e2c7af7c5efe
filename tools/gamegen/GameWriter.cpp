/*
 * Builds a game folder on disk from one set of options: version folders with a JSON description
 * and an archive, then the resource packs and their broken variants. WriteGame hands the options
 * to a Writer, whose Run fixes the order. Pictures are painted, encoded in memory and added to an
 * archive, which is closed before its file time is set. The random generator is shared by the
 * whole program, so it is seeded again just before painting. The functions after the class tell,
 * from the same options, which version counts as newest and which textures a reader will find, so
 * they must change together with the writing code.
 */
#include "GameWriter.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <utime.h>

#include "Artwork.h"
#include "BitmapFont.h"
#include "HostilePictures.h"
#include "Pixmap.h"
#include "ZipWriter.h"
#include "platform/Random.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace {

// These prefixes end in a slash because file names are appended to them directly.
const std::string kBlocks = "assets/kelvaro/textures/blocks/";
const std::string kFont = "assets/kelvaro/textures/font/";
const std::string kTitle = "assets/kelvaro/textures/gui/title/";
const std::string kSplashes = "assets/kelvaro/texts/splashes.txt";
// Block textures that do not decode, after the good ones (--bad-pictures).
struct BadPicture {
    const char* Name;
    const char* Bytes;
};
// AddGameContent and ScreensaverBlockTextures both walk this table in order, so a new entry shows
// up in the archive and in the expected list alike. An empty text gives an entry of zero bytes.
const BadPicture kBadPictures[] = {{"zz_broken.png", "This is not a picture.\n"},
                                   {"zz_empty.png", ""}};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Only the ending of the name matters here, which is why some callers pass just ".png".
std::vector<uint8_t> Picture(const Pixmap& p, const std::string& name)
{
    return EncodePicture(p, FormatForName(name));
}

// The page number becomes two lowercase hex digits: page 26 is unicode_page_1a.png.
std::string FontPageName(int page)
{
    char name[64];
    std::snprintf(name, sizeof name, "unicode_page_%02x.png", page);
    return kFont + name;
}

// Page 00 carries printable ASCII; every other page is empty.
std::vector<uint8_t> FontPagePicture(int page, int size)
{
    Pixmap p(size, size);
    if (page == 0) {
        // The page is a grid of 16 x 16 cells indexed by character code. At size 256 a cell is 16
        // pixels and the scale 2, so 'A' (65) is in column 1, row 4 and is drawn at (18, 64). Its
        // 8 rows then fill the cell's height exactly. The size has to be at least 128 for the
        // scale to reach 1.
        const int cell = size / 16;
        const int scale = size / 128;  // a font pixel is 2 x 2 page pixels at 256
        for (int code = 0x21; code <= 0x7E; ++code)
            DrawGlyph(p, code, (code % 16) * cell + scale, (code / 16) * cell, scale,
                      Rgba{255, 255, 255, 255});
    }
    return Picture(p, ".png");
}

class Writer {
public:
    explicit Writer(const GameOptions& options) : O(options) {}

    void Run();

private:
    void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes);
    void Stamp(const fs::path& path);
    void Note(const fs::path& path);
    std::string PackMeta(const std::string& description);
    void WriteVersion(const VersionSpec& v, bool withTextures);
    void AddGameContent(ZipWriter& zip, const VersionSpec& v);
    static std::string PackFileName(int number);
    void MakePack(int number, const fs::path& path, bool announce = true);
    void MakeHostilePack(const fs::path& path);
    void MakeHugeIconPacks(const fs::path& folder);

    // Held by reference, so the options must outlive the Writer; WriteGame uses a temporary Writer
    // within a single statement.
    const GameOptions& O;
};

void Writer::Note(const fs::path& path)
{
    if (O.Verbose)
        std::cout << path.string() << "\n";
}

void Writer::Stamp(const fs::path& path)
{
    StampFile(O, path);
}

// Creates missing parent folders first. The inner block destroys the stream before Stamp runs,
// because a write that came later would replace the time just set. Empty input still creates the
// file.
void Writer::WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    {
        TFileStream out(path.string(), fmCreate);
        if (!bytes.empty())
            out.WriteBuffer(bytes.data(), bytes.size());
    }
    Stamp(path);
    Note(path);
}

// The description goes into the JSON text unescaped, so callers pass it already escaped. That is
// why the first named pack spells its ampersand and line break as JSON escapes with doubled
// backslashes.
std::string Writer::PackMeta(const std::string& description)
{
    return "{\n"
           "  \"pack\": {\n"
           "    \"pack_format\": 1,\n"
           "    \"description\": \"" +
           description +
           "\"\n"
           "  }\n"
           "}\n";
}

// Fills the archive of a version that has block textures. The order of the block entries is the
// one ScreensaverBlockTextures reports, so the two must stay in step.
void Writer::AddGameContent(ZipWriter& zip, const VersionSpec& v)
{
    // The version id is part of each seed key, so two versions hold the same texture names but
    // pictures seeded separately.
    const std::string key = "game/" + v.Id + "/";
    SeedFor(O.Seed, key + "pack.png");
    zip.AddFile("pack.png", Picture(PaintPackIcon(64, 'K', Look{}), "pack.png"));
    zip.AddFile("pack.kvmeta", Bytes(PackMeta("The default look of Kelvaro")));

    zip.AddFolder(kBlocks);
    for (const TextureSpec& spec : GameBlockTextures(O)) {
        SeedFor(O.Seed, key + spec.Name);
        zip.AddFile(kBlocks + spec.Name, Picture(PaintBlockTexture(spec, Look{}), spec.Name));
    }
    if (O.BadPictures)
        for (const BadPicture& bad : kBadPictures)
            zip.AddFile(kBlocks + bad.Name, Bytes(bad.Bytes));

    if (!O.FontPages.empty()) {
        zip.AddFolder(kFont);
        // Pages other than 0 all have the same content, so one of them is encoded once and its
        // bytes serve them all.
        const std::vector<uint8_t> emptyPng = FontPagePicture(1, O.FontSize);
        for (int page : O.FontPages)
            zip.AddFile(FontPageName(page), page == 0 ? FontPagePicture(0, O.FontSize) : emptyPng);
    }

    if (O.Panorama)
        for (int f = 0; f < 6; ++f) {
            const std::string name = "background/panorama_" + std::to_string(f) + ".png";
            SeedFor(O.Seed, key + name);
            zip.AddFile(kTitle + name, Picture(PaintPanorama(f, 256), name));
        }
    if (O.Logo) {
        SeedFor(O.Seed, key + "kelvaro.png");
        zip.AddFile(kTitle + "kelvaro.png", Picture(PaintTitleLogo(O.LogoSize), ".png"));
    }

    if (O.Splashes) {
        const std::string text = "Made of blocks!\n"
                                 "Now with falling blocks!\n"
                                 "Kelvaro " + v.Id + "!\n"
                                 "Seed " + std::to_string(O.Seed) + "!\n"
                                 "100% pixels!\n"
                                 "Look, a panorama!\n"
                                 "Also try the other scenes!\n"
                                 "This splash is long enough that it has to be made smaller to fit\n"
                                 "Blocky!\n";
        zip.AddFile(kSplashes, Bytes(text));
    }
}

// Writes the description and then the archive of one version. Without textures the archive still
// has the block folder, but no picture in it.
void Writer::WriteVersion(const VersionSpec& v, bool withTextures)
{
    const fs::path folder = O.Out / "versions" / v.Id;
    std::string json = "{\n  \"id\": \"" + v.Id + "\",\n";
    // The optional lines carry their own trailing comma. The mainClass line always follows, so the
    // JSON stays well formed whichever of them is left out. The release time is not checked, which
    // lets tests supply one that does not parse.
    if (!v.ReleaseTime.empty())
        json += "  \"time\": \"" + v.ReleaseTime + "\",\n  \"releaseTime\": \"" + v.ReleaseTime +
                "\",\n";
    if (!v.Type.empty())
        json += "  \"type\": \"" + v.Type + "\",\n";
    json += "  \"mainClass\": \"net.kelvaro.client.main.Main\",\n"
            "  \"minimumLauncherVersion\": 9,\n"
            "  \"libraries\": [\n"
            "    {\n"
            "      \"name\": \"net.sf.jopt-simple:jopt-simple:4.5\"\n"
            "    }\n"
            "  ]\n"
            "}\n";
    // WriteFile also creates the version folder, so it exists by the time the archive is opened.
    WriteFile(folder / (v.Id + ".json"), Bytes(json));

    const fs::path jar = folder / (v.Id + ".jar");
    {
        ZipWriter zip(jar.string());
        zip.AddFile("META-INF/MANIFEST.MF", Bytes("Manifest-Version: 1.0\r\n\r\n"));
        if (withTextures) {
            AddGameContent(zip, v);
        } else {
            // A version from before the block textures moved: the block folder holds
            // nothing a block list accepts, and pictures lie only elsewhere.
            zip.AddFolder(kBlocks);
            zip.AddFile(kBlocks + "readme.txt", Bytes("Block textures live elsewhere.\n"));
            // One seeding serves both pictures below, so the second may depend on the random
            // numbers the first one drew. Keep their order to keep the pictures.
            SeedFor(O.Seed, "old/" + v.Id);
            zip.AddFile("assets/kelvaro/textures/items/stick.png",
                        Picture(PaintBlockTexture({"stick.png", 16, 16}, Look{}), ".png"));
            zip.AddFile("textures/blocks/dirt.png",
                        Picture(PaintBlockTexture({"dirt.png", 16, 16}, Look{}), ".png"));
            zip.AddFile(kSplashes, Bytes("This version has no block textures!\n"));
        }
        // The archive has to be complete before Stamp, since further writing would change the file
        // time.
        zip.Close();
    }
    Stamp(jar);
    Note(jar);
}

// What sets a named pack apart. A null Splashes means the pack brings no splash file, and HasIcon
// false leaves out pack.png.
struct PackStyle {
    const char* FileName;
    const char* Description;
    Look Style;
    bool HasIcon;
    const char* Splashes;
};

// The first packs have a character of their own; later ones are numbered.
const PackStyle kPacks[] = {
    {"BrightBlocks.zip", "Bright \\u0026 sunny blocks\\nfor the day", {1.3, {255, 240, 210, 255}},
     true, "Brighter than the sun!\nShiny blocks!\n"},
    {"NightTones.zip", "Dark tones for the night", {0.6, {170, 180, 255, 255}}, false, nullptr},
};

// Pack numbers start at 1, as the table is read at number - 1. With two named packs, number 3
// becomes Pack3.zip.
std::string Writer::PackFileName(int number)
{
    if (number <= static_cast<int>(std::size(kPacks)))
        return kPacks[number - 1].FileName;
    return "Pack" + std::to_string(number) + ".zip";
}

// Seed keys, icon letter and look come from the number, not from the path. A pack written under
// another path therefore has the same content, which the damaged pack relies on. With announce
// false the path is not printed.
void Writer::MakePack(int number, const fs::path& path, bool announce)
{
    // The defaults for a numbered pack: an icon, no splashes, and a look whose tint is chosen
    // below.
    PackStyle style{nullptr, nullptr, {}, true, nullptr};
    const std::string name = PackFileName(number);
    std::string description;
    if (number <= static_cast<int>(std::size(kPacks))) {
        style = kPacks[number - 1];
        description = style.Description;
    } else {
        description = "Generated pack number " + std::to_string(number);
        SeedFor(O.Seed, "pack-look/" + name);
        // Each channel starts at 120, so the tint never gets very dark, and a highest draw of 135
        // just reaches 255. Braced initialisers are evaluated from left to right, so red, green
        // and blue take their random numbers in a fixed order.
        style.Style.Tint = {static_cast<uint8_t>(120 + Random(136)),
                            static_cast<uint8_t>(120 + Random(136)),
                            static_cast<uint8_t>(120 + Random(136)), 255};
    }
    {
        ZipWriter zip(path.string());
        const std::string key = "pack/" + name + "/";
        if (style.HasIcon) {
            SeedFor(O.Seed, key + "pack.png");
            zip.AddFile("pack.png", Picture(PaintPackIcon(128, name[0], style.Style), ".png"));
        }
        zip.AddFile("pack.kvmeta", Bytes(PackMeta(description)));
        // The overrides: the common blocks in the pack's look, one in another size,
        // and one texture that only the pack has.
        std::vector<TextureSpec> overrides = {{"dirt.png", 16, 16}, {"stone.png", 16, 16},
                                              {"grass_side.png", 16, 16},
                                              {"leaves_oak.png", 32, 32}};
        overrides.push_back({"pack_only_" + std::to_string(number) + ".png", 16, 16});
        for (const TextureSpec& spec : overrides) {
            // Seeding per texture keeps each picture unchanged when overrides are added, removed
            // or reordered.
            SeedFor(O.Seed, key + spec.Name);
            zip.AddFile(kBlocks + spec.Name,
                        Picture(PaintBlockTexture(spec, style.Style), spec.Name));
        }
        if (style.Splashes)
            zip.AddFile(kSplashes, Bytes(style.Splashes));
        zip.Close();
    }
    Stamp(path);
    if (announce)
        Note(path);
}

// Puts the pictures of each requested kind into one archive, in the order of the options. A kind
// that matches no branch adds nothing.
void Writer::MakeHostilePack(const fs::path& path)
{
    {
        ZipWriter zip(path.string());
        zip.AddFile("pack.kvmeta", Bytes(PackMeta("Pictures no real pack has")));
        // Lists name(0) to name(count - 1).
        const auto names = [](int count, const std::function<std::string(int)>& name) {
            std::vector<std::string> out;
            for (int i = 0; i < count; ++i)
                out.push_back(name(i));
            return out;
        };
        for (const std::string& kind : O.Hostile) {
            if (kind == "huge-font-pages") {
                // The picture is encoded once and stored under 24 names, unicode_page_00.png to
                // unicode_page_17.png.
                zip.AddCopies(names(24, FontPageName), SolidPng(O.HugeWidth, O.HugeHeight, true));
            } else if (kind == "padded-font-pages") {
                // Sound 256 x 256 pages, each followed by zeros to the largest item the
                // screensaver extracts.
                constexpr size_t padded = 64u << 20;
                zip.AddFile(FontPageName(0), PaddedTo(FontPagePicture(0, 256), padded));
                std::vector<std::string> others = names(40, FontPageName);
                // Page 0 is already in the archive with its letters, so its name is dropped and
                // pages 1 to 39 share the padded empty page.
                others.erase(others.begin());
                zip.AddCopies(others, PaddedTo(FontPagePicture(1, 256), padded));
            } else if (kind == "huge-title") {
                std::vector<std::string> title = names(6, [](int f) {
                    return kTitle + "background/panorama_" + std::to_string(f) + ".png";
                });
                // The logo joins the six panorama faces, so seven names share the picture.
                title.push_back(kTitle + "kelvaro.png");
                zip.AddCopies(title, SolidPng(O.HugeWidth, O.HugeHeight, false));
            } else if (kind == "huge-blocks") {
                // Dirt is also the scenes' default background.
                zip.AddCopies(names(50, [](int i) {
                                  // Index 0 becomes dirt.png; the others are zz_huge_01.png to
                                  // zz_huge_49.png.
                                  char name[32];
                                  std::snprintf(name, sizeof name, "zz_huge_%02d.png", i);
                                  return kBlocks + (i == 0 ? std::string("dirt.png") : std::string(name));
                              }),
                              SolidPng(O.HugeWidth, O.HugeHeight, false));
            }
        }
        zip.Close();
    }
    Stamp(path);
    Note(path);
}

void Writer::MakeHugeIconPacks(const fs::path& folder)
{
    // Encoded once before the loop, because the packs differ only in their file names.
    const std::vector<uint8_t> icon = SolidPng(O.HugeWidth, O.HugeHeight, false);
    for (int n = 1; n <= O.HugeIconPacks; ++n) {
        const fs::path path = folder / ("HugeIcon" + std::to_string(n) + ".zip");
        {
            ZipWriter zip(path.string());
            zip.AddFile("pack.png", icon);
            zip.AddFile("pack.kvmeta", Bytes(PackMeta("An icon of " + std::to_string(O.HugeWidth) +
                                                      " x " + std::to_string(O.HugeHeight))));
            zip.Close();
        }
        Stamp(path);
        Note(path);
    }
}

// Creates both top folders, then writes versions before packs. MakePack and the other archive
// writers do not create folders themselves, so the resourcepacks folder must exist first.
void Writer::Run()
{
    fs::create_directories(O.Out / "versions");
    fs::create_directories(O.Out / "resourcepacks");

    const int newest = NewestVersionIndex(O.Versions);
    for (size_t i = 0; i < O.Versions.size(); ++i) {
        // BrokenNewest compares with the index found by release time, not by position in the list,
        // so the version without textures can stand anywhere.
        const bool broken = O.BrokenAll || (O.BrokenNewest && static_cast<int>(i) == newest);
        WriteVersion(O.Versions[i], !broken);
    }

    const fs::path packs = O.Out / "resourcepacks";
    for (int n = 1; n <= O.Packs; ++n)
        MakePack(n, packs / PackFileName(n));
    if (O.BrokenPack)
        WriteFile(packs / "Broken.zip", Bytes("This is not a ZIP archive.\n"));
    if (O.DamagedPack) {
        // A real pack cut off before its central directory.
        const fs::path whole = packs / "Damaged.zip.part";
        // Written under a temporary name and not announced, as this file is removed again below.
        MakePack(1, whole, false);
        TMemoryStream bytes;
        bytes.LoadFromFile(whole.string());
        fs::remove(whole);
        // Keeps the first three fifths, so 1000 bytes become 600. A ZIP file's central directory
        // is at its end and is lost with the rest.
        bytes.Data().resize(bytes.Data().size() * 3 / 5);
        WriteFile(packs / "Damaged.zip", bytes.Data());
    }
    if (!O.Hostile.empty())
        MakeHostilePack(packs / "Hostile.zip");
    MakeHugeIconPacks(packs);
    if (O.ZipFolder) {
        fs::create_directories(packs / "Folder.zip");
        WriteFile(packs / "Folder.zip" / "pack.kvmeta", Bytes(PackMeta("A folder, not a pack")));
    }
}

// Days from 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before.
    y -= m <= 2;
    // An era is 400 years or 146097 days. Subtracting 399 first makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here and February month 11. For 1 January 1970 the year is 1969, so era is
    // 4, yoe 369, doy 306 and doe 135080. The sum 584388 + 135080 - 719468 is 0, as it should be.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly n decimal digits at a fixed position. It fails when the text is too short or holds
// anything else there, a sign or space included; value is then not meaningful.
bool Digits(const std::string& s, size_t at, size_t n, int& value)
{
    if (at + n > s.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Seconds since 1970, or nothing when the text does not follow the layout.
std::optional<int64_t> ParseTime(const std::string& s)
{
    // Only the digits at their fixed positions are read. The separators between them and the sign
    // of the zone offset are ignored, so +02:00 and -02:00 both subtract 7200 seconds. A time
    // ending in Z instead of an offset is too short and gives nothing.
    int y, mo, d, h, mi, se, zh, zm;
    if (!Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) || !Digits(s, 8, 2, d) ||
        !Digits(s, 11, 2, h) || !Digits(s, 14, 2, mi) || !Digits(s, 17, 2, se) ||
        !Digits(s, 20, 2, zh) || !Digits(s, 23, 2, zm))
        return std::nullopt;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is checked before it indexes kDays. February has 29 days in that table, so the
    // 29th needs the separate leap year test.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) ||
        h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    // The day count is 64-bit, so the product does not overflow. 2013-09-19T15:52:37+00:00 is day
    // 15967 and gives 1379605957.
    return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - zh * 3600 - zm * 60;
}

}  // namespace

int NewestVersionIndex(const std::vector<VersionSpec>& versions)
{
    const int64_t kMissing = DaysFromCivil(1899, 12, 30) * 86400;
    const int64_t kFallback = DaysFromCivil(1960, 1, 1) * 86400;
    int best = -1;
    int64_t bestTime = 0;
    for (size_t i = 0; i < versions.size(); ++i) {
        const std::string& t = versions[i].ReleaseTime;
        const int64_t time = t.empty() ? kMissing : ParseTime(t).value_or(kFallback);
        // The first version is taken whatever its time, since times before 1970 are negative. The
        // strict comparison then keeps the earlier entry on a tie. An empty list leaves -1.
        if (best < 0 || time > bestTime) {
            best = static_cast<int>(i);
            bestTime = time;
        }
    }
    return best;
}

// Shared by the archive writer and the expected list, so both see the same names in the same
// order.
std::vector<TextureSpec> GameBlockTextures(const GameOptions& options)
{
    std::vector<TextureSpec> specs = BlockTextureSpecs(options.Textures);
    for (const std::string& name : options.TextureNames)
        specs.push_back({name, 16, 16});
    return specs;
}

std::vector<std::string> ScreensaverBlockTextures(const GameOptions& options)
{
    // Every version with block textures has the same ones, in the order they are written.
    std::vector<std::string> names;
    // BrokenNewest spoils a single version, so a second one still supplies textures; with just one
    // version nothing is left to list.
    if (options.BrokenAll || (options.BrokenNewest && options.Versions.size() < 2))
        return names;
    for (const TextureSpec& spec : GameBlockTextures(options))
        names.push_back(kBlocks + spec.Name);
    if (options.BadPictures)
        for (const BadPicture& bad : kBadPictures)
            names.push_back(kBlocks + bad.Name);
    return names;
}

// Call this after the last write to the file. It sets access and modification time alike, in whole
// seconds, does nothing without a given time, and throws when the system refuses.
void StampFile(const GameOptions& options, const fs::path& path)
{
    if (!options.MTime)
        return;
    struct utimbuf times {};
    times.actime = static_cast<time_t>(*options.MTime);
    times.modtime = static_cast<time_t>(*options.MTime);
    if (utime(path.c_str(), &times) != 0)
        throw std::runtime_error("cannot set the time of " + path.string());
}

void WriteGame(const GameOptions& options)
{
    Writer(options).Run();
}
