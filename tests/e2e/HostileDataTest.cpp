// Data a hostile resource pack or an unlucky machine brings: the real executable on a
// generated game with the bad input beside it. The screensaver still ends promptly on
// a key, memory stays bounded, and many packs do not exhaust the open-file limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;
using Bytes = std::vector<uint8_t>;

// A ZIP archive of the given items, deflated, as bytes.
Bytes ZipBytes(const std::vector<std::pair<std::string, Bytes>>& items)
{
    testsupport::ScratchDir dir;
    const fs::path file = dir / "a.zip";
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return {};
    for (const auto& [name, bytes] : items)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), ZIP_FL_ENC_UTF_8);
    zip_close(z);
    return testsupport::ReadBytes(file);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// "models.dat" with one model of `sides` front sides over the whole texture.
Bytes ModelsWithSides(int32_t sides)
{
    Bytes b = Int32(1);
    const std::string name = "Model 0";
    b.insert(b.end(), name.begin(), name.end());
    b.resize(b.size() + 20 - name.size(), 0);
    const Bytes count = Int32(sides);
    b.insert(b.end(), count.begin(), count.end());
    Bytes side(34, 0);
    side[0] = 1;   // front
    side[9] = 15;  // U2
    side[13] = 15; // V2
    side[17] = 8;  // on the cube's face
    b.reserve(b.size() + static_cast<size_t>(sides) * side.size());
    for (int32_t i = 0; i < sides; ++i) b.insert(b.end(), side.begin(), side.end());
    return b;
}

// A PNG of 68 bytes whose header claims 30000 x 30000 pixels of 32 bits (3.4 GB), with
// the data of one row.
Bytes PngClaiming30000Square()
{
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
            0x44, 0x52, 0x00, 0x00, 0x75, 0x30, 0x00, 0x00, 0x75, 0x30, 0x08, 0x06, 0x00, 0x00,
            0x00, 0x66, 0x27, 0xF8, 0xBA, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
            0xDA, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0xE9, 0xFA, 0xDC, 0xD8,
            0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
}

// A picture that faulted one of FreeImage's loaders of other formats, kept beside the
// picture fuzzer's corpus.
Bytes KeptBadPicture(const std::string& name)
{
    return testsupport::ReadBytes(testsupport::SourceDir() / "tests/fuzz/corpus/pictures" / name);
}

const char* const PackName = ".kelvaro/resourcepacks/Hostile.zip";

// Chooses the pack (it lies below HOME) in the program's main settings.
std::function<void(const ProgramRun&)> ChoosePack()
{
    return [](const ProgramRun& run) {
        testsupport::WriteBytes(run.Settings(), MainSettings(true, (run.Home() / PackName).string()));
    };
}

struct HostileCase {
    const char* Name;
    std::string Scene;
    std::map<std::string, Bytes> HomeFiles;
    bool ChoosesPack;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.Name; }

class HostileScreensaverTest : public ::testing::TestWithParam<HostileCase> {};

// The program starts on the bad input, draws for a while, and ends promptly on a key
// release however slow the data would make a frame; nothing is reported and the
// memory it took stays far below what the data claims. Promptness is the processor
// time from the key to the end, not the clock's: a busy machine stretches the wall
// time of any run, while a frame the data made slow costs its processor time anywhere
// (an uncut million-character splash took 10 s of it, a model drawn with all of its
// million sides over 200 s; a frame and the clean-up take well under a second).
TEST_P(HostileScreensaverTest, EndsPromptlyOnAKeyRelease)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const HostileCase& c = GetParam();
    std::map<std::string, Bytes> files = c.HomeFiles;
    files["sskvs3/ss.dat"] = SceneSettings(c.Scene, false, 60);
    ProgramRun run({"/s"}, "null", true, {}, files,
                   RunExtras{c.ChoosesPack ? ChoosePack() : nullptr, {}});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    // Start-up gets its own wait: the frames are on screen before the key.
    EXPECT_EQ(WaitForDrawing(0, 0, ScreenW, ScreenH, {RootBlack}), "");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(PeakMiB(run.Pid()), 1024) << "MiB taken";

    EXPECT_LT(EndWithAKeyRelease(run, window), PromptEndCpuSeconds)
        << c.Name << ": processor seconds after the key release";
}

HostileCase SplashLine(const char* name, size_t length)
{
    return {name,
            "TKVS3_SM_TitleScreen",
            {{PackName, ZipBytes({{"assets/kelvaro/texts/splashes.txt", Text(std::string(length, 'M') + "\n")}})}},
            true};
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileScreensaverTest,
    ::testing::Values(
        SplashLine("SplashOfAMillionCharacters", 1000000),
        SplashLine("SplashOfFiveMillionCharacters", 5000000),
        HostileCase{"ModelOfAMillionSides", "TKVS3_SM_RotatingCube", {{"sskvs3/models.dat", ModelsWithSides(1000000)}}, false},
        // The same 68 bytes as a block texture, a font page and a panorama picture.
        HostileCase{"PicturesClaiming30000Square",
                    "TKVS3_SM_TitleScreen",
                    {{PackName, ZipBytes({{"assets/kelvaro/textures/blocks/zz_claim.png", PngClaiming30000Square()},
                                          {"assets/kelvaro/textures/font/unicode_page_00.png", PngClaiming30000Square()},
                                          {"assets/kelvaro/textures/gui/title/background/panorama_0.png",
                                           PngClaiming30000Square()}})}},
                    true},
        // Named like PNGs: a PSD that segfaulted the atlas packing, a TGA font page that
        // decoded for ever, an ICO panorama that asked for 6 GiB.
        HostileCase{"PicturesOfOtherFormats",
                    "TKVS3_SM_TitleScreen",
                    {{PackName, ZipBytes({{"assets/kelvaro/textures/blocks/zz_psd.png", KeptBadPicture("known_bad_psd_segfault")},
                                          {"assets/kelvaro/textures/font/unicode_page_00.png", KeptBadPicture("known_bad_tga_hang")},
                                          {"assets/kelvaro/textures/gui/title/background/panorama_0.png",
                                           KeptBadPicture("known_bad_ico_6gib")}})}},
                    true}),
    [](const auto& p) { return std::string(p.param.Name); });

// A pack whose icon is a PSD named "pack.png" (it segfaulted FreeImage's PSD loader)
// and whose block texture is the TGA that never ended: the dialog still opens, and
// closes in order.
TEST(HostileConfigurationTest, PackPicturesOfOtherFormats)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const Bytes pack = ZipBytes({{"pack.png", KeptBadPicture("known_bad_psd_segfault")},
                                 {"assets/kelvaro/textures/blocks/dirt.png", KeptBadPicture("known_bad_tga_hang")}});
    ProgramRun run({}, "null", true, {}, {{PackName, pack}}, RunExtras{ChoosePack(), {}});
    const std::string window = run.WaitForWindow({"--name", "^ $"});
    ASSERT_FALSE(window.empty()) << run.Stderr();
    run.Close(window);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
}

// Sets the soft limit on open files for what the test starts while it lives.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t files)
    {
        getrlimit(RLIMIT_NOFILE, &FSaved);
        rlimit lowered = FSaved;
        lowered.rlim_cur = std::min(files, FSaved.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &FSaved); }

private:
    rlimit FSaved{};
};

// 1,100 packs under the usual limit of 1,024 open files: the configuration mode mounts
// every one of them, opens its window, writes its caches and ends in order.
TEST(HostileConfigurationTest, ManyPacksUnderTheUsualOpenFileLimit)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const Bytes pack = ZipBytes({{"pack.kvmeta", Text("{\"pack\":{\"description\":\"many\"}}")},
                                 {"assets/kelvaro/textures/blocks/dirt.png", PngClaiming30000Square()}});
    std::map<std::string, Bytes> files;
    for (int i = 0; i < 1100; ++i)
        files[".kelvaro/resourcepacks/Many" + std::to_string(i) + ".zip"] = pack;
    std::unique_ptr<ProgramRun> run;
    {
        const OpenFileLimit limit(1024);
        run = std::make_unique<ProgramRun>(std::vector<std::string>{}, "null", true,
                                           std::map<std::string, std::string>{}, files);
    }
    const std::string window = run->WaitForWindow({"--name", "^ $"});
    ASSERT_FALSE(window.empty()) << run->Stderr();
    bool atlasCached = false;
    for (const auto& entry : fs::recursive_directory_iterator(run->Exe().parent_path() / "cache"))
        atlasCached = atlasCached || entry.path().filename() == "GlobalPacked";
    EXPECT_TRUE(atlasCached) << run->Stderr();
    run->Close(window);
    EXPECT_EQ(run->Wait(), 0) << run->Stderr();
    EXPECT_FALSE(run->HasReports());
    EXPECT_EQ(run->Stderr().find("Too many open files"), std::string::npos) << run->Stderr();
}

}  // namespace

namespace {

// "blocks.dat" of `count` blocks, each with its own ID, a name and six empty textures.
Bytes ManyBlocks(int32_t count)
{
    Bytes b = Int32(count);
    b.reserve(static_cast<size_t>(count) * 110);
    auto put16 = [&b](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    for (int32_t i = 0; i < count; ++i) {
        // In reverse order of their labels, as a sorted insertion likes least.
        const std::string name = "Block " + std::to_string(count - i);
        put16(static_cast<uint16_t>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        put16(static_cast<uint16_t>((count - i) % 65536));
        put16(static_cast<uint16_t>(i % 16));
        for (int k = 0; k < 6; ++k)
            put16(0);
        b.push_back(0);
        for (int k = 0; k < 18; ++k) {
            const float one = 1.0f;
            uint8_t bytes[4];
            std::memcpy(bytes, &one, 4);
            b.insert(b.end(), bytes, bytes + 4);
        }
        put16(0);
    }
    return b;
}

// A pack whose "pack.kvmeta" description is `escapes` backslash-u escapes followed by
// `letters` plain letters; both compress to almost nothing.
Bytes DescribedPack(size_t escapes, size_t letters)
{
    std::string meta = "{\n \"pack\": {\n  \"description\": \"";
    meta.reserve(meta.size() + escapes * 6 + letters + 16);
    for (size_t i = 0; i < escapes; ++i)
        meta += "\\u0041";
    meta.append(letters, 'M');
    meta += "\"\n }\n}\n";
    return ZipBytes({{"pack.kvmeta", Text(meta)}});
}

struct HostileDialogCase {
    const char* Name;
    std::map<std::string, Bytes> HomeFiles;
};
void PrintTo(const HostileDialogCase& c, std::ostream* os) { *os << c.Name; }

class HostileDialogTest : public ::testing::TestWithParam<HostileDialogCase> {};

// The configuration dialog shows within the usual wait for a window (its fill once took
// 15 to 30 s and more on such data), draws its pages and ends in order on Close.
TEST_P(HostileDialogTest, OpensPromptlyAndClosesInOrder)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({}, "null", true, {}, GetParam().HomeFiles);
    const std::string window = run.WaitForWindow({"--name", "^ $"});
    ASSERT_FALSE(window.empty()) << run.Stderr();
    EXPECT_LT(PeakMiB(run.Pid()), 1024) << "MiB taken";
    run.Close(window);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileDialogTest,
    ::testing::Values(HostileDialogCase{"HundredThousandBlocks", {{"sskvs3/blocks.dat", ManyBlocks(100000)}}},
                      HostileDialogCase{"TwoMillionEscapes", {{PackName, DescribedPack(2000000, 0)}}},
                      HostileDialogCase{"SixtyMegabyteDescription", {{PackName, DescribedPack(0, 60u << 20)}}}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
