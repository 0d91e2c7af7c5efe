// kvgamegen: writes a test installation of the game Kelvaro into a game folder, the same
// bytes for the same seed and options.
#include <FreeImage.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "GameWriter.h"
#include "SampleDataFiles.h"

namespace {

// Limits stated here, such as 16 to 1024 for a font page, are enforced by separate code in
// ParseArguments; change both together.
const char* kUsage =
    R"(Usage: kvgamegen --out DIR [options]

Writes a Kelvaro installation into DIR, the game folder itself (for example
$HOME/.kelvaro). The same seed and options give the same bytes. Files already in DIR
are kept; files the generator writes are replaced.

Options:
  --out DIR             the game folder to write (required)
  --seed N              seed of the pictures' noise (default 1)
  --versions LIST       versions as id:releasetime:type,... (default
                        1.6.4:2013-09-19T15:52:37+00:00:release,1.6.2:2013-07-05T13:09:02+00:00:release);
                        an empty release time or type leaves its line out of the
                        description
  --textures N          number of block textures in each version archive (default 23:
                        dirt, grass_side, stone, log_oak, leaves_oak first, then other
                        blocks in PNG, JPEG and BMP at 16x16, 32x32, 16x256 and 32x512;
                        beyond 23, numbered 16x16 blocks)
  --texture-name NAME   one more 16x16 block texture of that file name after them, its
                        bytes as given (UTF-8 or Latin-1, say; a name that is not UTF-8
                        goes in without the archive's UTF-8 flag); the extension
                        decides the format; may be given more than once
  --font-pages SET      which unicode_page_XX.png to write: all (default), none, or
                        hexadecimal page numbers such as 00,01,0a; page 00 carries
                        printable ASCII, the other pages are empty
  --font-size N         width and height of a font page, a multiple of 16 from 16 to
                        1024 (default 256)
  --logo-size N         size of the title logo picture, 256 or 512 (default 256)
  --packs N             resource packs in resourcepacks/ (default 2): BrightBlocks.zip,
                        NightTones.zip (without pack.png), then Pack3.zip, ...
  --no-panorama         leave out the six title panorama pictures
  --no-logo             leave out the title logo picture
  --no-splashes         leave out splashes.txt
  --broken-newest       the newest version's archive holds no block texture
  --broken-all          no version's archive holds a block texture
  --broken-pack         add resourcepacks/Broken.zip, a file that is not a ZIP archive
  --damaged-pack        add resourcepacks/Damaged.zip, a ZIP archive cut off early
  --zip-folder          add resourcepacks/Folder.zip/, a folder
  --bad-pictures        add zz_broken.png (not a picture) and zz_empty.png (no bytes)
                        to the block textures of every version archive
  --hostile-pack LIST   add resourcepacks/Hostile.zip, a pack of pictures no real pack
                        has: huge-font-pages (pages 00 to 17 as 1-bit pictures, a few
                        kilobytes each), padded-font-pages (pages 00 to 27, sound
                        256x256 pictures followed by zeros to 64 MiB each), huge-title
                        (the six panorama pictures and the title logo), huge-blocks (50
                        block textures: dirt.png, zz_huge_01.png ...), separated by commas;
                        one kind of font pages at most
  --huge-icon-packs N   add resourcepacks/HugeIcon1.zip ... HugeIconN.zip, each with a
                        huge pack.png (default 0)
  --huge-size WxH       size of the huge pictures (default 8192x8192, 64 megapixels)
  --data DIR            also write the sample data into DIR, the screensaver's data
                        folder (for example $HOME/sskvs3): models.dat with a model
                        of a whole block and blocks.dat with one block per block
                        texture, the data bench_scenes makes its pictures with
  --scene NAME          with --data, also write ss.dat that starts with the scene of
                        that name (as the dialog lists it, such as "Rotating Cube")
                        and never switches
  --mtime SECONDS       set the last-write time of every file written (Unix time)
  --verbose             print every file written
  --help                show this text
)";

// Marks a mistake in the command line, which main answers with a hint at --help and exit code 2.
// Failures while writing are other exceptions and end with code 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a decimal number that must fill the whole text and lie from lo to hi, both included. "12x"
// is refused because parsing stops at the x. strtoll itself allows leading spaces and a sign, so
// "+7" passes as 7. Callers rely on the range when they cast the result to a narrower type.
long long ParseNumber(const std::string& option, const std::string& text, long long lo, long long hi)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would reject a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw UsageError(option + " needs a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not \"" + text + "\"");
    return v;
}

// Empty parts in front or between separators are kept, one after the last separator is not: "a,,b"
// gives "a", "" and "b", while "a," gives just "a". Empty text gives no parts. Callers check for
// empty parts themselves.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

// Turns the list into versions in the order given. In "1.6.4:2013-09-19T15:52:37+00:00:release"
// the first colon is at 5 and the last at 31, so the release time is the 25 characters from 6 on.
// "1.6.4::" is accepted with an empty time and type. Neither of these two is checked further.
std::vector<VersionSpec> ParseVersions(const std::string& text)
{
    std::vector<VersionSpec> versions;
    for (const std::string& item : Split(text, ',')) {
        // The release time holds colons itself: the id ends at the first colon, the
        // type starts after the last.
        const size_t first = item.find(':');
        const size_t last = item.rfind(':');
        // Equal positions mean a single colon, which cannot separate three fields.
        if (first == std::string::npos || first == last)
            throw UsageError("--versions: \"" + item + "\" is not id:releasetime:type");
        VersionSpec v{item.substr(0, first), item.substr(first + 1, last - first - 1),
                      item.substr(last + 1)};
        // The id serves as a folder name, so a separator or a dot name would lead to another place
        // than a new folder of its own.
        if (v.Id.empty() || v.Id.find_first_of("/\\") != std::string::npos || v.Id == "." ||
            v.Id == "..")
            throw UsageError("--versions: \"" + v.Id + "\" cannot name a folder");
        // Two versions of one id would share a folder. The comparison is exact, so ids that differ
        // in case count as different.
        for (const VersionSpec& other : versions)
            if (other.Id == v.Id)
                throw UsageError("--versions: \"" + v.Id + "\" is given twice");
        versions.push_back(v);
    }
    // Reached with an empty list when the text is empty, since Split then returns nothing.
    if (versions.empty())
        throw UsageError("--versions needs at least one version");
    return versions;
}

// Gives page numbers from 0 to 255, without duplicates and in the order listed; "all" gives them
// ascending. Digits are hexadecimal in either case and one is enough, so "a,0A,01" becomes 10 and
// 1. Empty text has the same result as "none".
std::vector<int> ParsePages(const std::string& text)
{
    std::vector<int> pages;
    if (text == "all") {
        for (int p = 0; p < 256; ++p)
            pages.push_back(p);
        return pages;
    }
    if (text == "none")
        return pages;
    bool seen[256] = {};
    for (const std::string& item : Split(text, ',')) {
        char* end = nullptr;
        const long p = std::strtol(item.c_str(), &end, 16);
        // At most two characters keep strtol from overflowing, so errno needs no look here. The
        // range test also keeps p a valid index into seen; "-1" fails on it.
        if (item.empty() || item.size() > 2 || *end != '\0' || p < 0 || p > 255)
            throw UsageError("--font-pages: \"" + item + "\" is not a page from 00 to ff");
        if (!seen[p])
            pages.push_back(static_cast<int>(p));
        seen[p] = true;
    }
    return pages;
}

// Goes through the arguments from left to right. A repeated option replaces its earlier value,
// except --texture-name, which collects. --help returns at once, so neither later arguments nor
// the missing --out are complained about, though a mistake before it still is. Rules that involve
// two options wait until the loop is over, which lets them come in any order.
GameOptions ParseArguments(int argc, char** argv, bool& help)
{
    GameOptions o;
    // The default goes through the same parser; a later --font-pages replaces the whole list.
    o.FontPages = ParsePages("all");
    bool haveOut = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // Call it once per option. Whatever follows is taken, even text that starts with dashes:
        // "--out --seed" names the folder "--seed".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return o;
        } else if (arg == "--out") {
            o.Out = value();
            // An empty folder name counts as no --out at all, even if an earlier --out gave a good
            // one.
            haveOut = !o.Out.empty();
        } else if (arg == "--seed") {
            // The upper limit is the largest uint32_t, so the cast loses nothing.
            o.Seed = static_cast<uint32_t>(ParseNumber(arg, value(), 0, 4294967295LL));
        } else if (arg == "--versions") {
            o.Versions = ParseVersions(value());
        } else if (arg == "--textures") {
            o.Textures = static_cast<int>(ParseNumber(arg, value(), 0, 4096));
        } else if (arg == "--texture-name") {
            const std::string name = value();
            if (name.empty() || name.find('/') != std::string::npos)
                throw UsageError("--texture-name needs a file name without a folder");
            o.TextureNames.push_back(name);
        } else if (arg == "--font-pages") {
            o.FontPages = ParsePages(value());
        } else if (arg == "--font-size") {
            o.FontSize = static_cast<int>(ParseNumber(arg, value(), 16, 1024));
            // The range alone is not enough: 1000 passes it but leaves a remainder of 8.
            if (o.FontSize % 16 != 0)
                throw UsageError("--font-size must be a multiple of 16");
        } else if (arg == "--logo-size") {
            o.LogoSize = static_cast<int>(ParseNumber(arg, value(), 256, 512));
            if (o.LogoSize != 256 && o.LogoSize != 512)
                throw UsageError("--logo-size must be 256 or 512");
        } else if (arg == "--packs") {
            o.Packs = static_cast<int>(ParseNumber(arg, value(), 0, 100));
        } else if (arg == "--no-panorama") {
            o.Panorama = false;
        } else if (arg == "--no-logo") {
            o.Logo = false;
        } else if (arg == "--no-splashes") {
            o.Splashes = false;
        } else if (arg == "--broken-newest") {
            o.BrokenNewest = true;
        } else if (arg == "--broken-all") {
            o.BrokenAll = true;
        } else if (arg == "--broken-pack") {
            o.BrokenPack = true;
        } else if (arg == "--damaged-pack") {
            o.DamagedPack = true;
        } else if (arg == "--zip-folder") {
            o.ZipFolder = true;
        } else if (arg == "--bad-pictures") {
            o.BadPictures = true;
        } else if (arg == "--hostile-pack") {
            // Cleared so that a second --hostile-pack replaces the first list instead of adding to
            // it.
            o.Hostile.clear();
            for (const std::string& kind : Split(value(), ',')) {
                if (kind != "huge-font-pages" && kind != "padded-font-pages" && kind != "huge-title" &&
                    kind != "huge-blocks")
                    throw UsageError("--hostile-pack: \"" + kind + "\" is not a kind of picture it writes");
                o.Hostile.push_back(kind);
            }
            // Both kinds write pages 00 to 17, so they would clash over the same names. Counting
            // also refuses one font kind given twice.
            if (std::count(o.Hostile.begin(), o.Hostile.end(), "huge-font-pages") +
                    std::count(o.Hostile.begin(), o.Hostile.end(), "padded-font-pages") > 1)
                throw UsageError("--hostile-pack: the font pages can be of one kind only");
        } else if (arg == "--huge-icon-packs") {
            o.HugeIconPacks = static_cast<int>(ParseNumber(arg, value(), 0, 1000));
        } else if (arg == "--huge-size") {
            // "8192x" yields one part and is refused here; "x8192" yields two, and ParseNumber
            // then refuses the empty first one.
            const std::vector<std::string> sides = Split(value(), 'x');
            if (sides.size() != 2)
                throw UsageError("--huge-size needs WIDTHxHEIGHT");
            o.HugeWidth = static_cast<uint32_t>(ParseNumber(arg, sides[0], 1, 65535));
            o.HugeHeight = static_cast<uint32_t>(ParseNumber(arg, sides[1], 1, 65535));
        } else if (arg == "--data") {
            o.Data = value();
            if (o.Data.empty())
                throw UsageError("--data needs a folder");
        } else if (arg == "--scene") {
            o.Scene = value();
            // Checked while parsing, so a mistyped scene is reported before any file is written.
            // SceneNames sets up the screensaver's units and frees them again for this.
            const std::vector<std::string> names = SceneNames();
            if (std::find(names.begin(), names.end(), o.Scene) == names.end()) {
                std::string list;
                for (const std::string& n : names)
                    list += (list.empty() ? "\"" : ", \"") + n + "\"";
                throw UsageError("--scene: no scene \"" + o.Scene + "\"; the scenes are " + list);
            }
        } else if (arg == "--mtime") {
            o.MTime = ParseNumber(arg, value(), 0, 4102444800LL);
        } else if (arg == "--verbose") {
            o.Verbose = true;
        } else {
            throw UsageError("unknown option \"" + arg + "\"");
        }
    }
    // Tested after the loop because --out may stand anywhere among the arguments.
    if (!haveOut)
        throw UsageError("--out DIR is required");
    if (!o.Scene.empty() && o.Data.empty())
        throw UsageError("--scene needs --data");
    return o;
}

}  // namespace

// Parses first, then writes, and returns 0 for success or help, 1 when writing fails and 2 for a
// wrong command line.
int main(int argc, char** argv)
{
    GameOptions options;
    // Parsing stays ahead of FreeImage's start, so help and usage errors can return directly with
    // nothing to shut down.
    try {
        bool help = false;
        options = ParseArguments(argc, argv, help);
        if (help) {
            std::cout << kUsage;
            return 0;
        }
    } catch (const UsageError& e) {
        std::cerr << "kvgamegen: " << e.what() << "\n(kvgamegen --help lists the options)\n";
        return 2;
    }
    FreeImage_Initialise(FALSE);
    int rc = 0;
    try {
        WriteGame(options);
        // The sample data comes second and is skipped when WriteGame throws.
        if (!options.Data.empty())
            WriteSampleData(options);
    } catch (const std::exception& e) {
        std::cerr << "kvgamegen: " << e.what() << "\n";
        // The code is kept rather than returned here, so that FreeImage is shut down after a
        // failure too.
        rc = 1;
    }
    FreeImage_DeInitialise();
    return rc;
}
