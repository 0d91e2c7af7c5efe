// Blocks: "blocks.dat", the palette, tile indexes, random picks and what a block draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "scene/KVS3_Blocks.h"
#include "support/TestSupport.h"

namespace {

// Checks block loading, saving, palette, tile lookup, random choice and face drawing against
// answers worked out by hand or by a simpler second method. The Put helpers build file bytes
// independently of the saving code, and LoadBytes feeds them to the loader through a memory
// stream, so a matching mistake in saving and loading cannot hide. Tests on the fixture share the
// global Models, Blocks and PackedImage, which are set up anew each time. The geometry tests after
// them mostly need no globals and compare the view tests with known faces and with each other.
const TKVS_Colour kWhite{1, 1, 1};
const TKVS_Colour kRed{1, 0, 0};

// Fresh global lists and an atlas over three texture names for every test.
class BlocksFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init_KVS3_Models();
        Init_KVS3_Blocks();
        FList = std::make_unique<TKVS3_FSL>();
        // The order of these three entries fixes the tile indexes the tests expect: dirt is 0,
        // stone 1 and grass_top 2. A name that is not in the list gives -1.
        FList->Add(0, 0, "assets/kelvaro/textures/blocks/dirt.png");
        FList->Add(0, 1, "assets/kelvaro/textures/blocks/stone.png");
        FList->Add(0, 2, "assets/kelvaro/textures/blocks/grass_top.png");
        PackedImage = std::make_unique<TKVS_PackedImage>();
        PackedImage->SourceList = FList.get();
    }
    // PackedImage goes first because its SourceList is a plain pointer into FList, which lives
    // until the fixture itself is destroyed. Blocks and Models are then undone in the reverse
    // order of SetUp.
    void TearDown() override
    {
        PackedImage.reset();
        Done_KVS3_Blocks();
        Done_KVS3_Models();
    }

    std::unique_ptr<TKVS3_FSL> FList;
};

// Low byte first, whatever the host's byte order: 258 is written as 2, 1.
void PutU16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A 16-bit byte count and then the characters, with no terminator. An empty string is therefore
// just two zero bytes. The count is cast, so a string has to stay below 65536 bytes.
void PutStr(std::vector<uint8_t>& b, const std::string& s)
{
    PutU16(b, static_cast<uint16_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Copies the float's bytes as they lie in memory, which keeps every bit but takes the host's byte
// order, unlike the integer helpers.
void PutFloat(std::vector<uint8_t>& b, float f)
{
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    b.insert(b.end(), raw, raw + 4);
}

void PutI32(std::vector<uint8_t>& b, int32_t v)
{
    // Shifting the value as unsigned keeps negative counts well defined: -1 becomes four 0xFF
    // bytes.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// One hand-built block record.
void PutBlock(std::vector<uint8_t>& b, const std::string& name, uint16_t id, uint16_t data,
              const std::string textures[6], uint8_t flags, const TKVS_Colour colours[6],
              uint16_t model)
{
    // The order of these writes is the record layout. A record has no overall length, so a reader
    // can find the next one only by walking through the strings. With an empty name and six empty
    // textures it takes 2 + 2 + 2 + 12 + 1 + 72 + 2 = 93 bytes.
    PutStr(b, name);
    PutU16(b, id);
    PutU16(b, data);
    for (int i = 0; i < 6; ++i)
        PutStr(b, textures[i]);
    b.push_back(flags);
    for (int i = 0; i < 6; ++i) {
        PutFloat(b, colours[i].R);
        PutFloat(b, colours[i].G);
        PutFloat(b, colours[i].B);
    }
    PutU16(b, model);
}

void LoadBytes(TKVS_Blocks& blocks, const std::vector<uint8_t>& bytes)
{
    // The guard keeps an empty vector's data pointer, which may be null, out of WriteBuffer. The
    // position is put back to 0 so that loading begins at the block count and not behind the bytes
    // just written.
    TMemoryStream stream;
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    blocks.LoadFromStream(stream);
}

// Exact comparison without tolerance. It treats -0 and +0 as equal and a NaN as different from
// itself, so tests that care about those bits use memcmp instead.
bool Same(const TKVS_Colour& a, const TKVS_Colour& b)
{
    return a.R == b.R && a.G == b.G && a.B == b.B;
}

TEST_F(BlocksFixture, FileLayoutByteForByteAndBack)
{
    TKVS_Block* block = Blocks->AddBlock("Stone", 1, 2);
    block->SetTexture(0, "assets/kelvaro/textures/blocks/stone.png");
    block->SetTexture(4, "missing.png");
    block->SetColour(1, {0.25f, 0.5f, 0.75f});
    block->SetModel(3);
    block->FFlags = 7;
    // The second block holds the extremes: an empty name, ID 0, the largest 16-bit data value, and
    // textures, tints and model left at their defaults.
    Blocks->AddBlock("", 0, 65535);

    std::vector<uint8_t> expected;
    PutI32(expected, 2);
    const std::string textures[6] = {"assets/kelvaro/textures/blocks/stone.png", "", "", "",
                                     "missing.png", ""};
    const TKVS_Colour colours[6] = {kWhite, {0.25f, 0.5f, 0.75f}, kWhite, kWhite, kWhite, kWhite};
    PutBlock(expected, "Stone", 1, 2, textures, 7, colours, 3);
    const std::string none[6];
    const TKVS_Colour white[6];
    PutBlock(expected, "", 0, 65535, none, 0, white, 0);

    testsupport::ScratchDir dir;
    const std::string file = (dir / "blocks.dat").string();
    Blocks->SaveToFile(file);
    // Comparing whole files also proves that "missing.png" is saved by name although it has no
    // tile. After loading, its tile index is -1 again.
    ASSERT_EQ(testsupport::ReadBytes(file), expected);

    Blocks->LoadFromFile(file);
    ASSERT_EQ(Blocks->Count(), 2);
    TKVS_Block* loaded = Blocks->GetBlock(0);
    EXPECT_EQ(loaded->GetName(), "Stone");
    EXPECT_EQ(loaded->FID, 1);
    EXPECT_EQ(loaded->FData, 2);
    EXPECT_EQ(loaded->FFlags, 7);
    EXPECT_EQ(loaded->FModelID, 3);
    EXPECT_EQ(loaded->GetTexID(0), 1);
    EXPECT_EQ(loaded->GetTexID(4), -1);
    EXPECT_TRUE(Same(loaded->GetColour(1), colours[1]));
    // Rebuilt palette: white (slot 0 of the first block) first, then the blue-ish tint.
    ASSERT_EQ(Blocks->PaletteCount(), 2);
    EXPECT_EQ(loaded->FColourIndexes[0], 0);
    EXPECT_EQ(loaded->FColourIndexes[1], 1);
    EXPECT_EQ(Blocks->GetBlock(1)->FData, 65535);

    // Saving the loaded blocks has to reproduce the same bytes. The file holds texture names and
    // full colours, not tile or palette indexes, so rebuilding those on load must not alter what
    // is saved.
    TMemoryStream again;
    Blocks->SaveToStream(again);
    EXPECT_EQ(again.Data(), expected);
}

TEST_F(BlocksFixture, LoadingTrimsNamesAndCutsTextureNames)
{
    const std::string longName(120, 'x');
    const std::string textures[6] = {longName, "ASSETS/Kelvaro/textures/blocks/DIRT.png", "", "",
                                     "", ""};
    const TKVS_Colour colours[6];
    std::vector<uint8_t> bytes;
    PutI32(bytes, 1);
    PutBlock(bytes, "  Grass\t ", 2, 0, textures, 0, colours, 0);
    LoadBytes(*Blocks, bytes);
    ASSERT_EQ(Blocks->Count(), 1);
    TKVS_Block* block = Blocks->GetBlock(0);
    EXPECT_EQ(block->GetName(), "Grass");
    EXPECT_EQ(block->GetTexture(0), std::string(100, 'x'));
    // Names match the atlas list without regard to case.
    EXPECT_EQ(block->GetTexID(1), 0);

    // The limit of 100 characters applies to a name set in code just as it does to the
    // 120-character one read from the file.
    block->SetTexture(2, std::string(130, 'y'));
    EXPECT_EQ(block->GetTexture(2).size(), 100u);
}

TEST_F(BlocksFixture, PaletteSharesEqualTintsOnly)
{
    std::vector<uint8_t> bytes;
    PutI32(bytes, 3);
    const std::string none[6];
    const TKVS_Colour whites[6];
    const TKVS_Colour reds[6] = {kRed, kRed, kRed, kRed, kRed, kRed};
    PutBlock(bytes, "a", 1, 0, none, 0, whites, 0);
    PutBlock(bytes, "b", 2, 0, none, 0, reds, 0);
    PutBlock(bytes, "c", 3, 0, none, 0, whites, 0);
    // This green block is replaced by the load and must leave no palette entry behind. The count
    // below would otherwise be 3 and white would not be entry 0.
    Blocks->AddBlock("before", 0, 0)->SetColour(0, {0, 1, 0});
    LoadBytes(*Blocks, bytes);
    ASSERT_EQ(Blocks->PaletteCount(), 2);
    EXPECT_TRUE(Same(Blocks->PaletteColour(0), kWhite));
    EXPECT_TRUE(Same(Blocks->PaletteColour(1), kRed));
    const int32_t expected[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i)
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(Blocks->GetBlock(i)->FColourIndexes[slot], expected[i]);

    // The largest float below 1. It differs from red by a single bit, yet gets a new entry, 2,
    // because tints are not matched by nearness. Plain red finds its existing entry 1 and adds
    // nothing.
    const float nearlyOne = std::nextafter(1.0f, 0.0f);
    EXPECT_EQ(Blocks->ColourIndex({1, 0, 0}), 1);
    EXPECT_EQ(Blocks->ColourIndex({nearlyOne, 0, 0}), 2);
    // A NaN tint from a damaged file is shared, not added again and again.
    const float nan = std::nanf("");
    const int32_t first = Blocks->ColourIndex({nan, 0, 0});
    EXPECT_EQ(Blocks->ColourIndex({nan, 0, 0}), first);
    // An index outside the palette reads as white instead of failing.
    EXPECT_TRUE(Same(Blocks->PaletteColour(99), kWhite));
}

// The palette as the first-match scan over exact single-precision comparison builds it
// (a NaN only matching a NaN of the same bits), for comparison with ColourIndex.
struct ScanPalette {
    std::vector<TKVS_Colour> Colours;
    // The first half makes -0 match +0, and the second lets a NaN match a NaN of identical bits,
    // which == never does.
    static bool Channel(float a, float b) { return a == b || std::memcmp(&a, &b, sizeof a) == 0; }
    // Returns the earliest matching entry, or appends the colour and returns its new index.
    // Entries are thus numbered by first appearance. Each lookup may walk the entire list, which
    // is slow but simple enough to serve as the reference.
    int32_t Index(const TKVS_Colour& c)
    {
        for (size_t i = 0; i < Colours.size(); ++i)
            if (Channel(Colours[i].R, c.R) && Channel(Colours[i].G, c.G) && Channel(Colours[i].B, c.B))
                return static_cast<int32_t>(i);
        Colours.push_back(c);
        return static_cast<int32_t>(Colours.size() - 1);
    }
};

// Copying the bytes gives access to exact bit patterns, such as NaNs with a chosen payload or the
// smallest positive float, which ordinary literals cannot express reliably.
float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Thousands of tints, most distinct, with the cases exact comparison makes special:
// -0 and +0, NaNs of different bits, neighbours one bit apart, infinities.
TEST_F(BlocksFixture, PaletteIndexesAreThoseOfTheFirstMatchScan)
{
    // Under the first-match rule these twelve get the indexes 0, 0, 1, 2, 3, 1, 4, 5, 6, 7, 8, 9.
    // Only the second, whose zeros differ in sign, and the sixth, which repeats a NaN bit for bit,
    // share an earlier entry.
    std::vector<TKVS_Colour> tints = {
        {0.0f, 0.0f, 0.0f},           {-0.0f, 0.0f, -0.0f},          {FromBits(0x7FC00000), 0, 0},
        {FromBits(0x7FC00001), 0, 0}, {FromBits(0xFFC00000), 0, 0}, {FromBits(0x7FC00000), 0, 0},
        {INFINITY, -INFINITY, 1.0f},  {1.0f, 1.0f, 1.0f},           {std::nextafter(1.0f, 0.0f), 1.0f, 1.0f},
        {1.0f, 1.0f, std::nextafter(1.0f, 2.0f)}, {FromBits(1), 0, 0}, {-FromBits(1), 0, 0}};
    // The fixed seed gives the same tints on each run. 256 reds and 4 greens allow at most 1024
    // different tints here, as the two zeros used for blue compare equal, so the 6000 draws
    // contain many repeats.
    std::mt19937 randomTints(12345);
    for (int i = 0; i < 6000; ++i) {
        const float r = static_cast<float>(randomTints() % 256) / 255.0f;
        const float g = static_cast<float>(randomTints() % 4) / 3.0f;
        tints.push_back({r, g, i % 2 ? -0.0f : 0.0f});
    }
    // The list grows while it is walked, and size() is read afresh on each pass. The loop still
    // ends, because each step moves 11 places and adds one element: 6012 tints get 602 repeats,
    // the last few of them copies of copies.
    for (size_t i = 0; i < tints.size(); i += 11)
        tints.push_back(tints[i]);  // again, later

    ScanPalette scan;
    for (const TKVS_Colour& tint : tints)
        ASSERT_EQ(Blocks->ColourIndex(tint), scan.Index(tint));
    ASSERT_EQ(Blocks->PaletteCount(), static_cast<int>(scan.Colours.size()));
    for (size_t i = 0; i < scan.Colours.size(); ++i) {
        const TKVS_Colour entry = Blocks->PaletteColour(static_cast<int32_t>(i));
        // The bits are compared because == would accept -0 for +0 and reject an equal NaN. A later
        // match must not overwrite the entry stored first.
        EXPECT_EQ(std::memcmp(&scan.Colours[i], &entry, sizeof entry), 0) << i;  // the first one's bits
    }

    // Loading starts the palette afresh: the first tint of the file is entry 0 again.
    std::vector<uint8_t> bytes;
    PutI32(bytes, 1);
    const std::string none[6];
    const TKVS_Colour greens[6] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    PutBlock(bytes, "g", 1, 0, none, 0, greens, 0);
    LoadBytes(*Blocks, bytes);
    EXPECT_EQ(Blocks->PaletteCount(), 1);
    EXPECT_EQ(Blocks->GetBlock(0)->FColourIndexes[0], 0);
    EXPECT_EQ(Blocks->ColourIndex({1, 0, 0}), 1);
}

TEST_F(BlocksFixture, UpdateIDsFollowsTheAtlasList)
{
    TKVS_Block* block = Blocks->AddBlock("Block", 0, 0);
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(block->GetTexID(slot), -1);
        EXPECT_EQ(block->FColourIndexes[slot], 0);
    }
    EXPECT_EQ(block->FModelID, 0);
    EXPECT_TRUE(Same(Blocks->PaletteColour(0), kWhite));

    // SetTexture looks up the tile at once, so no separate UpdateIDs call is needed here.
    block->SetTexture(3, "assets/kelvaro/textures/blocks/grass_top.png");
    EXPECT_EQ(block->GetTexID(3), 2);

    // A rebuilt atlas list moves the tiles; UpdateAllIDs follows.
    TKVS3_FSL other;
    other.Add(0, 0, "assets/kelvaro/textures/blocks/grass_top.png");
    // Blocks keep the index they looked up earlier, so swapping the list changes nothing until
    // UpdateAllIDs runs. Grass_top then moves from tile 2 to tile 0.
    PackedImage->SourceList = &other;
    Blocks->UpdateAllIDs();
    EXPECT_EQ(block->GetTexID(3), 0);
    // With no list, each lookup gives -1. This also leaves PackedImage without a pointer to the
    // local list, which is destroyed when the test ends, before TearDown runs.
    PackedImage->SourceList = nullptr;
    block->UpdateIDs();
    EXPECT_EQ(block->GetTexID(3), -1);
}

TEST_F(BlocksFixture, FindGivesTheFirstMatch)
{
    // Shares the ID but not the data value, so Find has to compare both and pass over it. The next
    // two blocks are equal in both, and the earlier one wins.
    Blocks->AddBlock("x", 1, 1);
    TKVS_Block* first = Blocks->AddBlock("a", 1, 0);
    Blocks->AddBlock("b", 1, 0);
    EXPECT_EQ(Blocks->Find(1, 0), first);
    EXPECT_EQ(Blocks->Find(2, 0), nullptr);
}

struct RandomCase {
    const char* Name;
    std::vector<uint16_t> IDs;
    int Exclude;                  // index, or -1 for none
    std::set<int> Expected;       // indexes that may come back; empty: none
};

class RandomBlockCases : public BlocksFixture, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomBlockCases, PicksOnlyAllowedBlocks)
{
    const RandomCase& c = GetParam();
    for (size_t i = 0; i < c.IDs.size(); ++i)
        Blocks->AddBlock("b" + std::to_string(i), c.IDs[i], 0);
    const TKVS_Block* exclude = c.Exclude >= 0 ? Blocks->GetBlock(c.Exclude) : nullptr;
    std::set<int> seen;
    // A single pick proves little, so 200 seeds are tried and their results gathered. The final
    // comparison fails both when a forbidden block turns up and when an allowed one never does. It
    // does not measure how often each is picked.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SetRandSeed(seed);
        TKVS_Block* b = Blocks->RandomBlock(exclude);
        // Here each pick has to be null. Nothing is added to the seen set, so it matches the empty
        // expectation at the end.
        if (c.Expected.empty()) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_NE(b, nullptr);
        int index = -1;
        for (int i = 0; i < Blocks->Count(); ++i)
            if (Blocks->GetBlock(i) == b)
                index = i;
        seen.insert(index);
    }
    EXPECT_EQ(seen, c.Expected);
}

// Blocks with an ID other than 0 that are not excluded are preferred. With IDs 0, 0, 5 only index
// 2 qualifies. Excluding index 2 leaves none, and the pick falls back to the first block that is
// not excluded, index 0. A list of one returns that block even when it is excluded. With 1, 2, 3,
// 0 and index 1 excluded, 0 and 2 remain, as index 3 has ID 0.
INSTANTIATE_TEST_SUITE_P(
    Lists, RandomBlockCases,
    ::testing::Values(RandomCase{"Empty", {}, -1, {}},
                      RandomCase{"OnlyBlockEvenExcludedWithIDZero", {0}, 0, {0}},
                      RandomCase{"SkipsIDZero", {0, 0, 5}, -1, {2}},
                      RandomCase{"NoneQualifiesGivesFirstOther", {0, 0, 5}, 2, {0}},
                      RandomCase{"NoneQualifiesSkipsExcludedFirst", {7, 0}, 0, {1}},
                      RandomCase{"AllOthersEquallyPossible", {1, 2, 3, 0}, 1, {0, 2}}),
    [](const auto& tc) { return std::string(tc.param.Name); });

TEST_F(BlocksFixture, SeededPickIsRepeatable)
{
    // IDs start at 1 so that all eight blocks qualify and the choice really depends on the random
    // sequence.
    for (uint16_t id = 1; id <= 8; ++id)
        Blocks->AddBlock("b", id, 0);
    SetRandSeed(42);
    std::vector<TKVS_Block*> first;
    for (int i = 0; i < 20; ++i)
        first.push_back(Blocks->RandomBlock(nullptr));
    SetRandSeed(42);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Blocks->RandomBlock(nullptr), first[static_cast<size_t>(i)]);
}

TEST_F(BlocksFixture, DamagedFileKeepsTheCompleteBlocks)
{
    std::vector<uint8_t> whole;
    PutI32(whole, 2);
    const std::string textures[6] = {"assets/kelvaro/textures/blocks/dirt.png", "", "", "", "",
                                     ""};
    const TKVS_Colour reds[6] = {kRed, kRed, kRed, kRed, kRed, kRed};
    const TKVS_Colour whites[6];
    PutBlock(whole, "one", 1, 0, textures, 0, reds, 0);
    const size_t firstEnd = whole.size();
    PutBlock(whole, "two", 2, 0, textures, 0, whites, 0);

    // Tries each possible length of the file. The records take 135 bytes each after the 4-byte
    // count, so cuts from 0 to 138 keep no block, 139 to 273 keep one, and the full 274 keep both.
    // Each load also has to replace the result of the one before.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
        ASSERT_NO_THROW(LoadBytes(*Blocks, bytes)) << "cut at " << cut;
        const int expected = cut == whole.size() ? 2 : cut >= firstEnd ? 1 : 0;
        ASSERT_EQ(Blocks->Count(), expected) << "cut at " << cut;
        // The palette holds only what the complete blocks use.
        EXPECT_EQ(Blocks->PaletteCount(), expected) << "cut at " << cut;
    }

    struct Damage {
        const char* What;
        size_t Offset;
        std::vector<uint8_t> Bytes;
        int Blocks;
    };
    // Each entry overwrites bytes at its offset in a fresh copy of the file. Offset 4 is the
    // length of the first name. The last offset skips the second record's name length, its three
    // letters, and its ID and data, arriving at the first texture length, which becomes 32767. A
    // count that is too large still yields the blocks that are present, while a negative one
    // yields none.
    const Damage damages[] = {
        {"count larger than the data", 0, {0xFF, 0xFF, 0xFF, 0x7F}, 2},
        {"negative count", 0, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"name length past the end", 4, {0xFF, 0xFF}, 0},
        {"texture length past the end on the second block", firstEnd + 2 + 3 + 4, {0xFF, 0x7F}, 1},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = whole;
        std::copy(d.Bytes.begin(), d.Bytes.end(), bytes.begin() + static_cast<long>(d.Offset));
        ASSERT_NO_THROW(LoadBytes(*Blocks, bytes)) << d.What;
        EXPECT_EQ(Blocks->Count(), d.Blocks) << d.What;
    }

    // Loading reads the file only.
    std::vector<uint8_t> cutShort(whole.begin(), whole.end() - 3);
    testsupport::ScratchDir dir;
    testsupport::WriteBytes(dir / "blocks.dat", cutShort);
    // The three missing bytes are the second block's model number and the last byte of its last
    // tint, so only the first block is complete.
    Blocks->LoadFromFile((dir / "blocks.dat").string());
    EXPECT_EQ(Blocks->Count(), 1);
    EXPECT_EQ(testsupport::ReadBytes(dir / "blocks.dat"), cutShort);
}

TEST_F(BlocksFixture, FacesTakeTheirSlotsTextureAndTint)
{
    Models->Add("cube")->AddSide();
    TKVS_Model* model = Models->Add("three");
    const uint8_t slots[] = {0, 0, 2};
    for (uint8_t slot : slots)
        model->AddSide()->TextureSlot = slot;
    // Its sides take the quad numbers 4, 5 and 6, after one from "cube" and three from "three".
    // Sides that cannot be drawn still use up a number, so the only valid one is quad 6.
    TKVS_Model* damaged = Models->Add("damaged");
    damaged->AddSide()->TextureSlot = 6;
    damaged->AddSide()->Side = 6;
    damaged->AddSide()->TextureSlot = 1;
    std::vector<float> vertices;
    Models->BuildGeometry(vertices);

    TKVS_Block* block = Blocks->AddBlock("b", 1, 0);
    block->SetModel(1);
    block->SetTexture(0, "assets/kelvaro/textures/blocks/stone.png");
    block->SetTexture(2, "assets/kelvaro/textures/blocks/grass_top.png");
    block->SetTexture(1, "assets/kelvaro/textures/blocks/dirt.png");
    block->SetColour(2, kRed);
    const auto draws = BlockFaceDraws(*block);
    ASSERT_EQ(draws.size(), 3u);
    // Quads are numbered across all models, so this model starts at 1. The second side has slot 0
    // and must show stone, tile 1. Choosing by side number instead would give slot 1, which is
    // dirt, tile 0.
    const int32_t quads[] = {1, 2, 3};
    const int32_t tiles[] = {1, 1, 2};
    const TKVS_Colour tints[] = {kWhite, kWhite, kRed};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].Quad, quads[i]);
        EXPECT_EQ(draws[i].TexID, tiles[i]);
        EXPECT_TRUE(Same(draws[i].Colour, tints[i]));
    }

    // Slot above 5 and a side without template are skipped; the rest still draws.
    block->SetModel(2);
    const auto rest = BlockFaceDraws(*block);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].Quad, 6);
    EXPECT_EQ(rest[0].TexID, 0);

    block->SetModel(3);  // outside the model list
    EXPECT_TRUE(BlockFaceDraws(*block).empty());
}

// A square of half-side 1 whose corners are given in turn, seen through a 90-degree
// perspective from the origin in a 200 x 100 viewport.
struct SightCase {
    const char* Name;
    float Corners[12];
    TKVS_FaceSight Expected;
};

class FaceSightCases : public ::testing::TestWithParam<SightCase> {};

TEST_P(FaceSightCases, KnowsOnlyWhatNoRasteriserCouldSeeOtherwise)
{
    const SightCase& C = GetParam();
    TKVS_BlockFace Face{};
    // With an identity model matrix the corners are already in the viewer's space, looking along
    // negative z. Positions holds them as four x, y, z triples in drawing order.
    const TMatrix Model = IdentityHmgMatrix;
    std::memcpy(Face.Model, &Model[0][0], sizeof(Face.Model));
    std::memcpy(Face.Positions, C.Corners, sizeof(Face.Positions));
    const TMatrix Proj = CreatePerspectiveMatrix(90.0f, 2.0f, 0.1f, 1000.0f);
    EXPECT_EQ(SureFaceSight(Face, &Proj[0][0], 200.0, 100.0), C.Expected);
}

// At depth 5 the view reaches 5 up and down and 10 to each side. A face from x -30 to -20 lies
// wholly beyond the left edge, while one from -1 to 30 is only partly outside and stays unsure.
// The hollow square shows why winding can be uncertain: cut between corners 0 and 2, both
// triangles run counter-clockwise, but cut between 1 and 3, the triangle of corners 1, 2 and 3
// runs clockwise.
INSTANTIATE_TEST_SUITE_P(
    Faces, FaceSightCases,
    ::testing::Values(
        SightCase{"FacingCounterClockwise",
                  {-1, -1, -5, 1, -1, -5, 1, 1, -5, -1, 1, -5},
                  TKVS_FaceSight::CounterClockwise},
        SightCase{"FacingClockwise",
                  {-1, -1, -5, -1, 1, -5, 1, 1, -5, 1, -1, -5},
                  TKVS_FaceSight::Clockwise},
        // Seen edge-on the winding is left to the rasteriser.
        SightCase{"EdgeOn", {0, -1, -4, 0, -1, -6, 0, 1, -6, 0, 1, -4}, TKVS_FaceSight::Unsure},
        // One corner pulled through the square: the triangles of a cut wind both ways.
        SightCase{"Hollow",
                  {-1, -1, -5, 1, -1, -5, -0.5f, -0.5f, -5, -1, 1, -5},
                  TKVS_FaceSight::Unsure},
        // Reaching behind the near plane, so it is clipped.
        SightCase{"CrossingTheNearPlane",
                  {-1, -1, 1, 1, -1, 1, 1, 1, -5, -1, 1, -5},
                  TKVS_FaceSight::Unsure},
        SightCase{"BehindTheViewer", {-1, -1, 5, 1, -1, 5, 1, 1, 5, -1, 1, 5},
                  TKVS_FaceSight::Outside},
        SightCase{"WhollyLeftOfTheView",
                  {-30, -1, -5, -20, -1, -5, -20, 1, -5, -30, 1, -5},
                  TKVS_FaceSight::Outside},
        SightCase{"BeyondTheFarPlane",
                  {-1, -1, -2000, 1, -1, -2000, 1, 1, -2000, -1, 1, -2000},
                  TKVS_FaceSight::Outside},
        // Partly in view but reaching far out of it: a rasteriser may clip it.
        SightCase{"ReachingFarOutOfView",
                  {-1, -1, -5, 30, -1, -5, 30, 1, -5, -1, 1, -5},
                  TKVS_FaceSight::Unsure}),
    [](const ::testing::TestParamInfo<SightCase>& Info) { return std::string(Info.param.Name); });

// A box said to be out of view must hold no face the face test could keep: boxes near
// every side of the view volume, under matrices that turn, scale and move them, with a
// face at each corner region of the box and along its diagonals.
TEST(BoxOutOfView, HoldsOnlyFacesTheFaceTestLeavesOut)
{
    const TMatrix Proj = CreatePerspectiveMatrix(45.0f, 16.0f / 9.0f, 0.1f, 1000.0f);
    // The fixed seed makes a failure repeatable with the same library. The standard does not fix
    // the numbers these distributions produce, so the test checks a property of each box and only
    // loose totals.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> pos(-400.0f, 400.0f), unit(-1.0f, 1.0f),
        size(0.01f, 3.0f), angle(-180.0f, 180.0f);
    int outside = 0, inside = 0;
    for (int n = 0; n < 20000; ++n) {
        TKVS_ModelBounds box;
        box.Bounded = true;
        for (int a = 0; a < 3; ++a) {
            // Size is positive, so Lo stays below Hi on each axis.
            box.Lo[a] = unit(gen);
            box.Hi[a] = box.Lo[a] + size(gen);
        }
        TMatrix Model = IdentityHmgMatrix;
        Model = MatrixMultiply(Model, CreateTranslationMatrix(
                                          AffineVectorMake(pos(gen), pos(gen), pos(gen) - 400.0f)));
        Model = MatrixMultiply(CreateRotationMatrix(AffineVectorMake(unit(gen), unit(gen), 1.0f),
                                                    angle(gen) * float(M_PI) / 180.0f),
                               Model);
        Model = MatrixMultiply(CreateScaleMatrix(AffineVectorMake(size(gen), size(gen), size(gen))),
                               Model);
        const TKVS_ClipTransform Clip = MakeClipTransform(&Model[0][0], &Proj[0][0]);
        // The promise goes one way only. A box that is kept may still be out of view, so nothing
        // is checked for it; a box that is dropped must contain no face that could be seen.
        if (!SurelyOutsideView(box, Clip)) {
            ++inside;
            continue;
        }
        ++outside;
        // Faces spanning the box from corner to corner, and small ones in its corners.
        for (int k = 0; k < 8; ++k) {
            TKVS_BlockFace Face{};
            std::memcpy(Face.Model, &Model[0][0], sizeof(Face.Model));
            for (int c = 0; c < 4; ++c) {
                // Bits 0, 1 and 2 of the corner number choose Hi or Lo for x, y and z. For k = 0
                // the face uses corners 0, 3, 6 and 1, and corner 6 is low x, high y, high z. Such
                // faces are often bent, which makes them a harder test than the box's flat sides.
                const int corner = (k + c * 3) % 8;
                for (int a = 0; a < 3; ++a)
                    Face.Positions[3 * c + a] = (corner >> a) & 1 ? box.Hi[a] : box.Lo[a];
            }
            ASSERT_EQ(SureFaceSight(Face, Clip, 1280.0, 720.0), TKVS_FaceSight::Outside)
                << "box " << n << ", face " << k;
        }
    }
    // Both answers were met often enough to mean something.
    EXPECT_GT(outside, 1000);
    EXPECT_GT(inside, 1000);
}

TEST(BoxOutOfView, UnboundedOrInViewBoxesAreKept)
{
    const TMatrix Proj = CreatePerspectiveMatrix(45.0f, 16.0f / 9.0f, 0.1f, 1000.0f);
    const TMatrix Model = CreateTranslationMatrix(AffineVectorMake(0.0f, 0.0f, -10.0f));
    const TKVS_ClipTransform Clip = MakeClipTransform(&Model[0][0], &Proj[0][0]);
    const TKVS_ModelBounds cube{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true};
    EXPECT_FALSE(SurelyOutsideView(cube, Clip));
    TKVS_ModelBounds far = cube;
    // The box lies about 10 in front of the viewer, where the view reaches only about 7.36 to the
    // side, so x from 100 to 101 is far outside.
    far.Lo[0] = 100.0f;
    far.Hi[0] = 101.0f;
    EXPECT_TRUE(SurelyOutsideView(far, Clip));
    far.Bounded = false;  // a model that draws nothing or has a corner that is not finite
    EXPECT_FALSE(SurelyOutsideView(far, Clip));
    // A box reaching just into view from beyond its right side.
    const float edge = 10.0f * std::tan(22.5f * float(M_PI) / 180.0f) * 16.0f / 9.0f;
    // Starts 0.001 inside the right edge at depth 10, while the rest stretches well outside. The
    // view widens with distance, so at the box's back, at depth 10.5, the overlap is larger.
    // Dropping this box would lose visible faces.
    TKVS_ModelBounds reaching{{edge - 0.001f, -0.5f, -0.5f}, {edge + 5.0f, 0.5f, 0.5f}, true};
    EXPECT_FALSE(SurelyOutsideView(reaching, Clip));
}

TEST_F(BlocksFixture, ModelBoundsSpanTheDrawnQuadsOnly)
{
    TKVS_Model* model = Models->Add("slab");
    TKVS_ModelSide* bottom = model->AddSide();
    bottom->Side = 4;
    bottom->Depth = -8;
    model->AddSide()->Side = 6;  // no template: never drawn, no bounds
    TKVS_ModelSide* top = model->AddSide();
    top->Side = 5;
    top->Depth = 0;
    Models->Add("empty");
    std::vector<float> vertices;
    Models->BuildGeometry(vertices);
    const TKVS_ModelBounds slab = Models->GetBounds(0);
    ASSERT_TRUE(slab.Bounded);
    // The bottom side at depth -8 lies at y -0.5 and the top side at depth 0 lies at y 0, so the
    // box is only half as high as it is wide. The side without a template between them must not
    // widen it.
    const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.0f, 0.5f};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(slab.Lo[a], lo[a]) << a;
        EXPECT_EQ(slab.Hi[a], hi[a]) << a;
    }
    EXPECT_FALSE(Models->GetBounds(1).Bounded);
    EXPECT_FALSE(Models->GetBounds(2).Bounded);  // outside the list
}

TEST(FaceTriangles, CutTheQuadAsGLCutsAPolygon)
{
    TKVS_BlockFace Face{};
    // Each input gets a different number, so a wrong corner or component shows up in the output.
    // The first vertex out should be corner 1, with x 103, z 105 and second texture coordinate
    // 203.
    for (int i = 0; i < 16; ++i)
        Face.Model[i] = float(i);
    for (int i = 0; i < 12; ++i)
        Face.Positions[i] = float(100 + i);
    for (int i = 0; i < 8; ++i)
        Face.TexCoords[i] = float(200 + i);
    Face.TexID = 9;
    Face.Tint[0] = 0.25f;
    std::vector<TKVS_FaceVertex> Out;
    AppendFaceTriangles(Face, Out);
    ASSERT_EQ(Out.size(), 6u);
    // The quad is cut between corners 0 and 2. Both triangles are rotations of 0, 1, 2 and 0, 2,
    // 3, so they keep the quad's winding, and corner 0 comes last in each.
    const int corners[6] = {1, 2, 0, 2, 3, 0};
    for (size_t v = 0; v < 6; ++v) {
        // Each of the six vertices carries the whole matrix, tile and tint, not just the first one
        // of a face.
        EXPECT_EQ(std::memcmp(Out[v].Model, Face.Model, sizeof(Face.Model)), 0);
        EXPECT_EQ(Out[v].Position[0], Face.Positions[3 * corners[v]]);
        EXPECT_EQ(Out[v].Position[2], Face.Positions[3 * corners[v] + 2]);
        EXPECT_EQ(Out[v].TexCoord[1], Face.TexCoords[2 * corners[v] + 1]);
        EXPECT_EQ(Out[v].TexID, 9);
        EXPECT_EQ(Out[v].Tint[0], 0.25f);
    }
}

}  // namespace
