// The background list without a GPU: built-ins, adding, deleting with re-indexing,
// the texture window, and "bgs.dat" byte for byte, damaged files included.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CommonOID.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "scene/KVS3_Renderer.h"
#include "scene/RendererFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Builds the expected file contents piece by piece, independently of the code that saves them.
// Each call returns the object, so a whole file can be written as one chain ending in FData.
class Bytes {
public:
    Bytes& U8(uint8_t v)
    {
        FData.push_back(v);
        return *this;
    }
    Bytes& I32(int32_t v)
    {
        return Raw(&v, 4);
    }
    Bytes& F32(float v)
    {
        return Raw(&v, 4);
    }
    Bytes& Str(const std::string& s)
    {
        // A string is a 16-bit length, then, unless it is empty, a zero byte and the characters.
        // "One" becomes 03 00 00 4F 6E 65, and an empty string is just 00 00.
        const uint16_t n = static_cast<uint16_t>(s.size());
        Raw(&n, 2);
        if (n)
            U8(0).Raw(s.data(), s.size());
        return *this;
    }
    Bytes& Raw(const void* p, size_t n)
    {
        // Bytes are taken as they lie in memory, so numbers get the byte order of the machine.
        const auto* b = static_cast<const uint8_t*>(p);
        FData.insert(FData.end(), b, b + n);
        return *this;
    }
    Bytes& Record(const std::string& name, uint8_t kind, const std::string& path, float r,
                  float g, float b, uint8_t tiled)
    {
        // The order of the fields is the file format. With both strings empty a record has 2 + 1 +
        // 2 + 12 + 1 = 18 bytes.
        return Str(name).U8(kind).Str(path).F32(r).F32(g).F32(b).U8(tiled);
    }
    std::vector<uint8_t> FData;
};

class BackgroundList : public RendererFixture {
protected:
    fs::path BgsFile() const { return FHome / "sskvs3" / "bgs.dat"; }
};

// The least a scene needs here: a chosen background id that DeleteBackground can change.
class PlainScene : public TKVS3_BasicRenderer {
public:
    explicit PlainScene(int32_t id) { FBackgroundID = id; }
};

TEST_F(BackgroundList, TheThreeBuiltIns)
{
    ASSERT_EQ(Renderer->BackgroundCount(), 3);
    struct Expected {
        const char* Name;
        uint8_t Kind;
        const char* Path;
        float R, G, B;
        bool Tiled;
    };
    const Expected e[] = {
        {"Dirt", 2, "assets/kelvaro/textures/blocks/dirt.png", 0.4f, 0.4f, 0.4f, true},
        {"Black", 0, "", 0, 0, 0, false},
        {"Screen Capture", 3, "", 1, 1, 1, false},
    };
    for (int i = 0; i < 3; ++i) {
        const TKVS3_Background& b = Renderer->GetBackground(i);
        EXPECT_EQ(b.Name, e[i].Name);
        EXPECT_EQ(b.Kind, e[i].Kind);
        EXPECT_EQ(b.Path, e[i].Path);
        EXPECT_FLOAT_EQ(b.R, e[i].R);
        EXPECT_FLOAT_EQ(b.G, e[i].G);
        EXPECT_FLOAT_EQ(b.B, e[i].B);
        EXPECT_EQ(b.Tiled, e[i].Tiled);
        // Listing a background loads nothing: there is no texture and no picture yet.
        EXPECT_EQ(b.TexID, -1);
        EXPECT_EQ(b.Image, nullptr);
    }
    EXPECT_THROW(Renderer->GetBackground(3), EListError);
    EXPECT_THROW(Renderer->GetBackground(-1), EListError);
}

TEST_F(BackgroundList, AddedBackgroundsAreNamedAfterTheCountBeforeThem)
{
    TKVS3_Background& first = Renderer->AddBackground();
    EXPECT_EQ(first.Name, "Untitled 3");
    EXPECT_EQ(first.Kind, 0);
    EXPECT_EQ(first.Path, "");
    EXPECT_EQ(first.TexID, -1);
    EXPECT_FLOAT_EQ(first.R, 1.0f);
    EXPECT_FLOAT_EQ(first.G, 1.0f);
    EXPECT_FLOAT_EQ(first.B, 1.0f);
    EXPECT_FALSE(first.Tiled);
    // The number is the count before adding, which is now 4.
    EXPECT_EQ(Renderer->AddBackground().Name, "Untitled 4");
    Renderer->DeleteBackground(4);
    EXPECT_EQ(Renderer->AddBackground().Name, "Untitled 4");
    // This removes "Untitled 3", so the remaining "Untitled 4" moves down to index 3 and the count
    // is 4 again. The next one therefore gets the same name.
    Renderer->DeleteBackground(3);
    EXPECT_EQ(Renderer->AddBackground().Name, "Untitled 4");  // names can repeat
    EXPECT_EQ(Renderer->GetBackground(3).Name, "Untitled 4");
}

struct DeleteCase {
    int Count;     // backgrounds before the deletion
    int Index;     // the one deleted
    // The background id of a scene before the deletion, and below it the id expected afterwards.
    int32_t Before;
    int32_t After;
};

class DeleteReindex : public BackgroundList, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteReindex, ScenesFollowTheirBackground)
{
    const DeleteCase c = GetParam();
    // The list starts with the three built-ins, so larger counts are filled up and a smaller one
    // is reached by deleting from the end.
    while (Renderer->BackgroundCount() < c.Count)
        Renderer->AddBackground();
    while (Renderer->BackgroundCount() > c.Count)
        Renderer->DeleteBackground(Renderer->BackgroundCount() - 1);
    auto* scene = new PlainScene(c.Before);
    // The scene has to be registered, as the renderer adjusts the ids of the scenes it knows.
    Renderer->AddMode(scene);
    // The name is taken before the deletion, while the next background still has its old index. It
    // stays empty when the last one is deleted.
    const std::string follower =
        c.Index + 1 < c.Count ? Renderer->GetBackground(c.Index + 1).Name : "";
    Renderer->DeleteBackground(c.Index);
    EXPECT_EQ(Renderer->BackgroundCount(), c.Count - 1);
    EXPECT_EQ(scene->FBackgroundID, c.After);
    // A scene that loses its own background passes to the one that moved into its place, which
    // equal ids alone would not prove.
    if (c.Before == c.Index && !follower.empty()) {
        EXPECT_EQ(Renderer->GetBackground(c.After).Name, follower);
    }
}

// Ids above the deleted index drop by one, and the result is capped at the new last index. With 5
// and index 3 deleted, 4 becomes 3 and 2 stays. With 4, deleting the last turns 3 into 2. An id of
// 9 with 6 backgrounds becomes 8 and is capped at 4. No background, -1, stays -1, which is also
// the result once the list is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteReindex,
    ::testing::Values(DeleteCase{5, 3, 4, 3}, DeleteCase{5, 3, 3, 3}, DeleteCase{5, 3, 2, 2},
                      DeleteCase{5, 3, -1, -1}, DeleteCase{4, 3, 3, 2}, DeleteCase{4, 3, 0, 0},
                      DeleteCase{6, 4, 5, 4}, DeleteCase{6, 3, 9, 4}, DeleteCase{1, 0, 0, -1}));

TEST_F(BackgroundList, DeletingAnIndexOutsideTheListTouchesNothing)
{
    auto* scene = new PlainScene(2);
    Renderer->AddMode(scene);
    // Index 3 is one past the end. The throw has to come before any scene is re-indexed or
    // anything is removed.
    EXPECT_THROW(Renderer->DeleteBackground(3), EListError);
    EXPECT_EQ(scene->FBackgroundID, 2);
    EXPECT_EQ(Renderer->BackgroundCount(), 3);
}

struct RectCase {
    int32_t W, H;
    bool Tiled, HasImage;
    int32_t IW, IH;
    // Expected repetitions across and down.
    float US, VS;
};

TEST(BackgroundTexture, RepetitionsOfTiledAndStretchedBackgrounds)
{
    // The tiled values fit a tile 64 pixels wide that keeps the picture's proportions. A 32 x 16
    // picture becomes 64 x 32, so 640 x 480 takes 640 / 64 = 10 and 480 / 32 = 15 repetitions. A
    // 16 x 16 one becomes 64 x 64, and 900 / 64 = 14.0625.
    const RectCase cases[] = {
        {1600, 900, true, true, 16, 16, 25.0f, 14.0625f},
        {640, 480, true, true, 32, 16, 10.0f, 15.0f},
        {64, 64, true, true, 16, 16, 1.0f, 1.0f},
        {640, 480, false, true, 16, 16, 1.0f, 1.0f},
        {640, 480, true, false, 0, 0, 1.0f, 1.0f},   // failed to load: stretched white
        {640, 480, true, true, 0, 16, 1.0f, 1.0f},   // empty picture: never divide by 0
    };
    for (const RectCase& c : cases) {
        // Start values no case expects, so an output left unwritten fails.
        float us = -1, vs = -1;
        BackgroundTexRect(c.W, c.H, c.Tiled, c.HasImage, c.IW, c.IH, us, vs);
        EXPECT_FLOAT_EQ(us, c.US) << c.W << "x" << c.H << " " << c.IW << "x" << c.IH;
        EXPECT_FLOAT_EQ(vs, c.VS) << c.W << "x" << c.H << " " << c.IW << "x" << c.IH;
    }
}

TEST_F(BackgroundList, FileHoldsOnlyTheUserBackgroundsByteForByte)
{
    Renderer->SaveBackgrounds();
    // With only built-ins the file is a 32-bit count of 0 and nothing else.
    EXPECT_EQ(testsupport::ReadBytes(BgsFile()), std::vector<uint8_t>(4, 0));

    TKVS3_Background& empty = Renderer->AddBackground();
    empty.Name = "";
    empty.Kind = 0;
    TKVS3_Background& tiled = Renderer->AddBackground();
    tiled.Name = "Stone";
    tiled.Kind = 2;
    tiled.Path = "assets/kelvaro/textures/blocks/stone.png";
    tiled.R = 0.25f;
    tiled.G = 0.5f;
    tiled.B = 0.75f;
    tiled.Tiled = true;
    tiled.TexID = 42;  // never stored
    Renderer->SaveBackgrounds();

    Bytes expected;
    expected.I32(2)
        .Record("", 0, "", 1.0f, 1.0f, 1.0f, 0)
        .Record("Stone", 2, "assets/kelvaro/textures/blocks/stone.png", 0.25f, 0.5f, 0.75f, 1);
    const std::vector<uint8_t> written = testsupport::ReadBytes(BgsFile());
    EXPECT_EQ(written, expected.FData);
    // The empty record: 2 zero bytes, kind, 2 zero bytes, 12 colour bytes, tiled.
    EXPECT_EQ(written.size(), 4u + 18u + (2 + 1 + 5) + 1 + (2 + 1 + 40) + 12 + 1);

    // A fresh manager reads them back after the built-ins.
    Renderer = std::make_unique<TKVS3_Renderer>();
    // User backgrounds are appended, so the two records land at indexes 3 and 4.
    Renderer->LoadSettings();
    ASSERT_EQ(Renderer->BackgroundCount(), 5);
    const TKVS3_Background& b = Renderer->GetBackground(4);
    EXPECT_EQ(b.Name, "Stone");
    EXPECT_EQ(b.Kind, 2);
    EXPECT_EQ(b.Path, "assets/kelvaro/textures/blocks/stone.png");
    EXPECT_FLOAT_EQ(b.G, 0.5f);
    EXPECT_TRUE(b.Tiled);
    // The 42 set before saving did not survive.
    EXPECT_EQ(b.TexID, -1);
    EXPECT_EQ(Renderer->GetBackground(3).Name, "");
    // Saving what was loaded gives the same bytes, so neither direction drops or changes a field.
    Renderer->SaveBackgrounds();
    EXPECT_EQ(testsupport::ReadBytes(BgsFile()), expected.FData);
}

struct DamagedCase {
    const char* What;
    std::vector<uint8_t> File;
    std::vector<std::string> Names;  // the user backgrounds that load
};

TEST_F(BackgroundList, DamagedFilesLoadTheirCompleteRecordsAndAreNotRewritten)
{
    // 59 bytes: the count takes 4, "One" 6 + 1 + 13 + 12 + 1 = 33 and "Two" 6 + 1 + 2 + 12 + 1 =
    // 22. The cuts below rely on these sizes.
    const std::vector<uint8_t> two =
        Bytes().I32(2).Record("One", 1, "/tmp/x.png", 1, 0, 0, 0).Record("Two", 0, "", 0, 1, 0, 1).FData;
    auto cut = [&](size_t n) { return std::vector<uint8_t>(two.begin(), two.begin() + n); };
    std::vector<uint8_t> bigCount = two;
    const int32_t huge = 0x7FFFFFFF;
    // Overwrites just the count, so the loader must stop where the data ends and not reserve or
    // expect two billion records.
    std::memcpy(bigCount.data(), &huge, 4);
    // A record counts only when its last byte is there. Cutting 20 bytes leaves 2 of the second
    // record, the length of its name without the text; cutting one byte removes just its tiled
    // flag, and it is still dropped. 4 + 6 + 1 + 13 + 3 ends 3 bytes into the first float. A name
    // length of 65535 with 2 characters behind it gives no record.
    const DamagedCase cases[] = {
        {"empty", {}, {}},
        {"cut count", {2, 0}, {}},
        {"count only", Bytes().I32(3).FData, {}},
        {"negative count", Bytes().I32(-5).Record("X", 0, "", 1, 1, 1, 0).FData, {}},
        {"count past the records", bigCount, {"One", "Two"}},
        {"cut inside the second name", cut(two.size() - 20), {"One"}},
        {"cut in the last byte", cut(two.size() - 1), {"One"}},
        {"cut inside the first colour", cut(4 + 6 + 1 + 13 + 3), {}},
        {"name length past the end", Bytes().I32(1).U8(0xFF).U8(0xFF).U8(0).Raw("ab", 2).FData, {}},
        {"kind past 3 is kept", Bytes().I32(1).Record("K", 9, "", 1, 1, 1, 7).FData, {"K"}},
    };
    for (const DamagedCase& c : cases) {
        testsupport::WriteBytes(BgsFile(), c.File);
        Renderer = std::make_unique<TKVS3_Renderer>();
        // Damage is not reported by an exception; the list just ends early.
        ASSERT_NO_THROW(Renderer->LoadSettings()) << c.What;
        std::vector<std::string> names;
        for (int i = 3; i < Renderer->BackgroundCount(); ++i)
            names.push_back(Renderer->GetBackground(i).Name);
        EXPECT_EQ(names, c.Names) << c.What;
        // Destroyed before the file is compared, so a save on destruction would show as changed
        // bytes.
        Renderer.reset();  // the destructor does not save either
        EXPECT_EQ(testsupport::ReadBytes(BgsFile()), c.File) << c.What;
    }
}

}  // namespace
