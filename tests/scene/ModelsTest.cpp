// Block model geometry, the shared buffer's ranges and "models.dat".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/Stream.h"
#include "scene/KVS3_Models.h"
#include "support/TestSupport.h"

namespace {

using Quad = std::array<float, 20>;

// One side and the quad it must become. Expected lists the vertices in the order Build emits them,
// so a change of starting corner or winding fails the test even when the face covers the same
// area.
struct GeometryCase {
    const char* Name;
    TKVS_ModelSide Side;
    Quad Expected;  // four vertices of x, y, z, u, v
};

// Sets only the rectangle, the face and the depth. Flip, rotations, offsets and texture slot keep
// the defaults of TKVS_ModelSide, so the expected values below also depend on those defaults.
TKVS_ModelSide MakeSide(uint8_t side, int32_t u1, int32_t v1, int32_t u2, int32_t v2,
                        int8_t depth)
{
    TKVS_ModelSide s;
    s.Side = side;
    s.U1 = u1;
    s.V1 = v1;
    s.U2 = u2;
    s.V2 = v2;
    s.Depth = depth;
    return s;
}

// Changes a copy, so a table entry can alter one more field inside an initialiser. The lambdas
// passed in must capture nothing, or they would not convert to the plain function pointer.
TKVS_ModelSide WithField(TKVS_ModelSide s, void (*change)(TKVS_ModelSide&))
{
    change(s);
    return s;
}

// Texel rectangles include both ends and count in sixteenths: U1 4 to U2 11 gives u from 4/16 =
// 0.25 to 12/16 = 0.75. Depth counts from the centre plane, so 8 lies at 0.5 and -8 at -0.5. V
// runs downwards: 8 to 15 on the left face covers y from 0 to -0.5 and v from 0.5 to 0. YOffset 4
// lifts the bottom from -0.5 to -0.25, and TexOffsetU 16 adds exactly 1 to u while the positions
// stay put.
const GeometryCase kGeometry[] = {
    {"DefaultSideOnCentrePlane", MakeSide(0, 0, 0, 15, 15, 0),
     {0.5f, -0.5f, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, -0.5f, 0.5f, 0, 1, 1, -0.5f, -0.5f, 0, 1, 0}},
    {"TopStripHalfWide", MakeSide(5, 4, 0, 11, 15, 8),
     {0.25f, 0.5f, -0.5f, 0.25f, 0, 0.25f, 0.5f, 0.5f, 0.25f, 1, -0.25f, 0.5f, 0.5f, 0.75f, 1,
      -0.25f, 0.5f, -0.5f, 0.75f, 0}},
    {"LeftQuarterOnFace", MakeSide(2, 0, 8, 7, 15, -8),
     {-0.5f, 0, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0.5f, -0.5f, -0.5f, 0, 0.5f, 0, -0.5f, -0.5f,
      -0.5f, 0, 0}},
    {"FlipMirrorsWithinRectangle",
     WithField(MakeSide(2, 0, 8, 7, 15, -8), [](TKVS_ModelSide& s) { s.Flip = 1; }),
     {-0.5f, 0, -0.5f, 0.5f, 0.5f, -0.5f, 0, 0, 0, 0.5f, -0.5f, -0.5f, 0, 0, 0, -0.5f, -0.5f,
      -0.5f, 0.5f, 0}},
    {"WholeTextureOffsetMovesOnlyTexture",
     WithField(MakeSide(0, 0, 0, 15, 15, 0), [](TKVS_ModelSide& s) { s.TexOffsetU = 16; }),
     {0.5f, -0.5f, 0, 1, 0, 0.5f, 0.5f, 0, 1, 1, -0.5f, 0.5f, 0, 2, 1, -0.5f, -0.5f, 0, 2, 0}},
    {"TextureRotatedQuarterTurn",
     WithField(MakeSide(0, 0, 0, 15, 15, 0), [](TKVS_ModelSide& s) { s.UVRotation = 90; }),
     {0.5f, -0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 1, 1, -0.5f, 0.5f, 0, 1, 0, -0.5f, -0.5f, 0, 0, 0}},
    {"FrontFaceTurnedAboutY",
     WithField(MakeSide(1, 0, 0, 15, 15, 8), [](TKVS_ModelSide& s) { s.YRotation = 90; }),
     {0.5f, -0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0.5f, 0.5f, -0.5f, 1, 1, 0.5f, -0.5f,
      -0.5f, 1, 0}},
    {"BottomRaisedByOffset",
     WithField(MakeSide(4, 0, 0, 15, 15, -8), [](TKVS_ModelSide& s) { s.YOffset = 4; }),
     {-0.5f, -0.25f, -0.5f, 1, 0, -0.5f, -0.25f, 0.5f, 1, 1, 0.5f, -0.25f, 0.5f, 0, 1, 0.5f,
      -0.25f, -0.5f, 0, 0}},
    {"RightFaceAtDepth", MakeSide(3, 0, 0, 15, 15, 8),
     {0.5f, -0.5f, -0.5f, 1, 0, 0.5f, -0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0.5f, 0.5f,
      -0.5f, 1, 1}},
};

class ModelGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ModelGeometry, BuildsTheQuad)
{
    const GeometryCase& c = GetParam();
    TKVS_Model model("m");
    *model.AddSide() = c.Side;
    model.Build();
    // One side is 4 vertices of 5 floats. This has to stop the test on a mismatch, because the
    // loop indexes all 20.
    ASSERT_EQ(model.GetVertices().size(), 20u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_NEAR(model.GetVertices()[i], c.Expected[i], 1e-6f)
            << "vertex " << i / 5 << " component " << i % 5;
}

INSTANTIATE_TEST_SUITE_P(Sides, ModelGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& tc) { return std::string(tc.param.Name); });

// Flip 3 mirrors both texture axes within the side's own rectangle, while UVRotation 180 turns
// about the middle of the whole texture. The two agree only when the rectangle is the whole
// texture.
TEST(ModelGeometry, FlipBothEqualsHalfTurnOnlyOnTheWholeTexture)
{
    auto uvs = [](int32_t u1, int32_t u2, uint8_t flip, int16_t rotation) {
        TKVS_Model model("m");
        TKVS_ModelSide* s = model.AddSide();
        s->U1 = u1;
        s->U2 = u2;
        s->Flip = flip;
        s->UVRotation = rotation;
        model.Build();
        std::vector<float> out;
        // Floats 3 and 4 of each five-float vertex are u and v; the position is skipped because
        // neither setting may move it.
        for (int k = 0; k < 4; ++k) {
            out.push_back(model.GetVertices()[5 * k + 3]);
            out.push_back(model.GetVertices()[5 * k + 4]);
        }
        return out;
    };
    const auto flipped = uvs(0, 15, 3, 0);
    const auto turned = uvs(0, 15, 0, 180);
    for (size_t i = 0; i < flipped.size(); ++i)
        EXPECT_NEAR(flipped[i], turned[i], 1e-6f);
    // On a strip the flip stays inside it while the turn goes about the texture centre.
    const auto stripFlipped = uvs(0, 7, 3, 0);
    // The strip covers u from 0 to 8/16 = 0.5. For the first vertex, at u = 0, the flip gives 0.5
    // - 0 = 0.5 and the half turn gives 1 - 0 = 1.
    const auto stripTurned = uvs(0, 7, 0, 180);
    EXPECT_NEAR(stripFlipped[0], 0.5f, 1e-6f);
    EXPECT_NEAR(stripTurned[0], 1.0f, 1e-6f);
}

TEST(ModelGeometry, CentreIsTheMiddleOfTheBoundingBox)
{
    // A model without sides has no box to halve, so its centre must come out as the origin.
    TKVS_Model empty("e");
    empty.Build();
    EXPECT_EQ(empty.FCentre.X, 0.0f);
    EXPECT_EQ(empty.FCentre.Y, 0.0f);
    EXPECT_EQ(empty.FCentre.Z, 0.0f);

    TKVS_Model top("t");
    *top.AddSide() = MakeSide(5, 0, 0, 15, 15, 8);
    top.Build();
    EXPECT_NEAR(top.FCentre.X, 0.0f, 1e-6f);
    EXPECT_NEAR(top.FCentre.Y, 0.5f, 1e-6f);
    EXPECT_NEAR(top.FCentre.Z, 0.0f, 1e-6f);

    // A slab in the lower half plus the left face: centre of their joint box.
    TKVS_Model slab("s");
    *slab.AddSide() = MakeSide(5, 0, 0, 15, 15, 0);
    *slab.AddSide() = MakeSide(2, 0, 8, 15, 15, -8);
    // The top lies at y = 0 and the left face spans y from -0.5 to 0, so the joint box has its
    // middle at -0.25. A mean of the eight vertices would give y = -0.125 and x = -0.25 instead,
    // so this case tells the two methods apart.
    slab.Build();
    EXPECT_NEAR(slab.FCentre.X, 0.0f, 1e-6f);
    EXPECT_NEAR(slab.FCentre.Y, -0.25f, 1e-6f);
    EXPECT_NEAR(slab.FCentre.Z, 0.0f, 1e-6f);
}

TEST(ModelGeometry, SideWithoutTemplateIsCollapsedAndLeftOutOfTheCentre)
{
    TKVS_Model model("m");
    *model.AddSide() = MakeSide(5, 0, 0, 15, 15, 8);
    *model.AddSide() = MakeSide(9, 0, 0, 15, 15, -8);
    model.Build();
    // The unknown side 9 still takes a slot entry and 20 zero floats. That keeps quad numbers in
    // step with side numbers, and a quad with all corners at one point draws nothing.
    ASSERT_EQ(model.GetQuadSlots().size(), 2u);
    EXPECT_EQ(model.GetQuadSlots()[1], KVS_NoSlot);
    for (int i = 20; i < 40; ++i)
        EXPECT_EQ(model.GetVertices()[i], 0.0f);
    // Had the collapsed quad's zeros entered the box, y would span 0 to 0.5 and the centre would
    // be 0.25.
    EXPECT_NEAR(model.FCentre.Y, 0.5f, 1e-6f);
}

TEST(ModelNames, KeepTwentyCharacters)
{
    TKVS_Model model("abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(model.GetName(), "abcdefghijklmnopqrst");
    model.SetName("short");
    EXPECT_EQ(model.GetName(), "short");
    // The whole 20-byte field is compared because it goes into the file as it is: a shorter name
    // must leave no letters of the longer one behind it.
    EXPECT_EQ(std::memcmp(model.FName, "short\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20), 0);

    char dest[4] = {'x', 'x', 'x', 'x'};
    // The last argument is the highest index, not the size: with 3, all four bytes are written and
    // dest[3] turns from 'x' to zero.
    CopyToCharArray("ab", dest, 3);
    EXPECT_EQ(std::memcmp(dest, "ab\0\0", 4), 0);
}

TEST(ModelManager, RangesFollowTheModelsInOrder)
{
    TKVS_ModelManager manager;
    std::vector<float> vertices;
    // With no models there is nothing to upload, which BuildGeometry reports by returning false.
    EXPECT_FALSE(manager.BuildGeometry(vertices));

    // The model without sides sits in the middle to show that it takes no room. The slots are
    // dealt out in order across the models, so quad q of the shared buffer must carry slots[q].
    const int sides[] = {2, 0, 3};
    const uint8_t slots[] = {4, 1, 0, 2, 5};
    int k = 0;
    for (int i = 0; i < 3; ++i) {
        TKVS_Model* model = manager.Add("m" + std::to_string(i));
        for (int s = 0; s < sides[i]; ++s)
            model->AddSide()->TextureSlot = slots[k++];
    }
    ASSERT_TRUE(manager.BuildGeometry(vertices));
    // 5 quads of 20 floats of 4 bytes each.
    EXPECT_EQ(vertices.size() * sizeof(float), 400u);
    // First counts quads, not floats or vertices. The empty model gets the same First as the one
    // after it, with a Count of 0.
    const TKVS_ModelRange expected[] = {{0, 2}, {2, 0}, {2, 3}};
    for (int i = 0; i < 3; ++i) {
        TKVS_ModelRange range;
        ASSERT_TRUE(manager.GetRange(i, range));
        EXPECT_EQ(range.First, expected[i].First);
        EXPECT_EQ(range.Count, expected[i].Count);
        EXPECT_EQ(manager.GetModel(i)->FFirstQuad, expected[i].First);
    }
    ASSERT_EQ(manager.QuadCount(), 5);
    for (int q = 0; q < 5; ++q)
        EXPECT_EQ(manager.QuadTextureSlot(q), slots[q]);
    EXPECT_EQ(manager.QuadTextureSlot(5), KVS_NoSlot);
    TKVS_ModelRange none;
    EXPECT_FALSE(manager.GetRange(3, none));
    EXPECT_EQ(none.Count, 0);

    // The third model's vertices sit after the first's in the shared array.
    std::vector<float> own = manager.GetModel(2)->GetVertices();
    EXPECT_TRUE(std::equal(own.begin(), own.end(), vertices.begin() + 40));
}

// A range counts at most 255 quads: a model of more sides draws its first 255, the
// buffer holds no more, and the model still has every side to save.
TEST(ModelManager, ModelOfMoreThan255SidesDrawsItsFirst255AndKeepsTheRest)
{
    TKVS_ModelManager manager;
    // This pointer is used again after the second Add, so adding a model must not move the earlier
    // ones.
    TKVS_Model* model = manager.Add("big");
    // The depth changes from side to side, so a lost or reordered side shows up in the comparisons
    // below.
    for (int s = 0; s < 300; ++s)
        model->AddSide()->Depth = static_cast<int8_t>(s % 16);
    manager.Add("after")->AddSide()->Side = 5;
    std::vector<float> vertices;
    ASSERT_TRUE(manager.BuildGeometry(vertices));
    TKVS_ModelRange range;
    manager.GetRange(0, range);
    EXPECT_EQ(range.First, 0);
    EXPECT_EQ(range.Count, 255);
    manager.GetRange(1, range);
    // The next range starts after the 255 quads kept, not after the 300 sides the model owns;
    // otherwise it would point past the data in the buffer.
    EXPECT_EQ(range.First, 255);
    EXPECT_EQ(range.Count, 1);
    EXPECT_EQ(manager.GetModel(1)->FFirstQuad, 255);
    ASSERT_EQ(vertices.size(), 256u * KVS_FloatsPerSide);
    EXPECT_EQ(manager.QuadCount(), 256);
    // The second model's quad follows the first model's 255th side in the buffer.
    const std::vector<float>& own = manager.GetModel(1)->GetVertices();
    EXPECT_TRUE(std::equal(own.begin(), own.end(), vertices.begin() + 255 * KVS_FloatsPerSide));
    const std::vector<float>& big = manager.GetModel(0)->GetVertices();
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 255 * KVS_FloatsPerSide, vertices.begin()));

    EXPECT_EQ(model->SideCount(), 300);
    TMemoryStream saved;
    manager.SaveToStream(saved);
    // Loading reads from the current position, which the save has left at the end.
    saved.SetPosition(0);
    TKVS_ModelManager loaded;
    loaded.LoadFromStream(saved);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.GetModel(0)->SideCount(), 300);
    // The last side is the one that a cut to 255 on saving would lose; its depth is 299 % 16 = 11.
    EXPECT_EQ(loaded.GetModel(0)->GetSide(299)->Depth, 299 % 16);
}

// ---------------------------------------------------------------------------
// "models.dat"

void PutI32(std::vector<uint8_t>& b, int32_t v)
{
    // Low byte first. The shift works on the unsigned value, so -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Low byte first as well: -90 is 0xFFA6 and gives A6 FF, 270 is 0x010E and gives 0E 01.
void PutI16(std::vector<uint8_t>& b, int16_t v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
}

std::vector<uint8_t> Bytes(TMemoryStream& stream)
{
    return stream.Data();
}

// The expected bytes are put together by hand, so a mistake shared by the saving and loading code
// cannot hide. The file is a 4-byte model count, then per model a 20-byte name, a 4-byte side
// count and 34 bytes for each side, with no padding.
TEST(ModelsFile, LayoutByteForByte)
{
    TKVS_ModelManager manager;
    TKVS_Model* first = manager.Add("Stairs");
    // Nearly every field gets a value of its own, with negative ones among them, so swapped
    // fields, a wrong width or a lost sign changes the bytes.
    TKVS_ModelSide* s = first->AddSide();
    s->Side = 5;
    s->U1 = 1;
    s->V1 = -2;
    s->U2 = 300;
    s->V2 = 15;
    s->Depth = -8;
    s->TexOffsetU = 16;
    s->TexOffsetV = -1;
    s->TextureSlot = 3;
    s->UVRotation = -90;
    s->YRotation = 270;
    s->DoubleSided = 1;
    s->Flip = 2;
    s->YOffset = -4;
    manager.Add("abcdefghijklmnopqrstuvwxyz");

    std::vector<uint8_t> expected;
    PutI32(expected, 2);
    // The array initialiser fills the 14 bytes after "Stairs" with zeros, as the file needs.
    const char name1[20] = "Stairs";
    expected.insert(expected.end(), name1, name1 + 20);
    PutI32(expected, 1);
    expected.push_back(5);
    PutI32(expected, 1);
    PutI32(expected, -2);
    PutI32(expected, 300);
    PutI32(expected, 15);
    // Depth -8 as one signed byte; the 0xFC further down is YOffset -4.
    expected.push_back(0xF8);
    PutI32(expected, 16);
    PutI32(expected, -1);
    expected.push_back(3);
    PutI16(expected, -90);
    PutI16(expected, 270);
    expected.push_back(1);
    expected.push_back(2);
    expected.push_back(0xFC);
    // A name of 20 characters or more fills its field completely and has no terminating zero in
    // the file.
    const char* name2 = "abcdefghijklmnopqrst";
    expected.insert(expected.end(), name2, name2 + 20);
    PutI32(expected, 0);

    testsupport::ScratchDir dir;
    const std::string file = (dir / "models.dat").string();
    manager.SaveToFile(file);
    ASSERT_EQ(testsupport::ReadBytes(file), expected);

    TKVS_ModelManager loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.GetModel(0)->GetName(), "Stairs");
    EXPECT_EQ(loaded.GetModel(1)->GetName(), "abcdefghijklmnopqrst");
    ASSERT_EQ(loaded.GetModel(0)->SideCount(), 1);
    uint8_t original[KVS_SideRecordSize];
    uint8_t reread[KVS_SideRecordSize];
    // Both sides are compared as file records, since comparing the structs directly would also
    // compare any padding bytes.
    SideToBytes(*s, original);
    SideToBytes(*loaded.GetModel(0)->GetSide(0), reread);
    EXPECT_EQ(std::memcmp(original, reread, KVS_SideRecordSize), 0);

    // Saving the loaded models again must give the same bytes, which also covers the second model
    // and the cut name.
    TMemoryStream again;
    loaded.SaveToStream(again);
    EXPECT_EQ(Bytes(again), expected);
}

// A file of three models with 1, 0 and 2 sides, and how much of it a cut keeps.
std::vector<uint8_t> ThreeModels()
{
    TKVS_ModelManager manager;
    manager.Add("a")->AddSide();
    manager.Add("b");
    TKVS_Model* c = manager.Add("c");
    c->AddSide()->Side = 5;
    c->AddSide()->Side = 1;
    TMemoryStream stream;
    manager.SaveToStream(stream);
    return stream.Data();
}

TEST(ModelsFile, DamagedFileKeepsTheCompleteModels)
{
    const std::vector<uint8_t> whole = ThreeModels();
    // ends[n] is the length at which n models are complete: 4, 62, 86 and 178 bytes. A model is 24
    // bytes of name and side count plus 34 per side.
    const size_t ends[] = {4, 4 + 24 + 34, 4 + 24 + 34 + 24, whole.size()};
    // Tries each possible length, the empty and the whole file included. A cut at 61 keeps no
    // model, 62 keeps one, and 177 still keeps only two.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        int expected = 0;
        for (size_t e = 1; e < 4; ++e)
            if (cut >= ends[e])
                expected = static_cast<int>(e);
        TMemoryStream stream;
        stream.WriteBuffer(whole.data(), cut);
        stream.SetPosition(0);
        TKVS_ModelManager manager;
        // A model from before the load must be gone afterwards, even when the stream holds nothing
        // to replace it.
        manager.Add("old");
        ASSERT_NO_THROW(manager.LoadFromStream(stream)) << "cut at " << cut;
        EXPECT_EQ(manager.Count(), expected) << "cut at " << cut;
    }

    struct Damage {
        const char* What;
        size_t Offset;  // where the i32 is replaced
        int32_t Value;
        int Models;
    };
    // A model count beyond the data simply ends with the data, and a negative one reads no models.
    // A side count that the remaining bytes cannot satisfy drops that model and ends the load: 3
    // instead of 2 on the last model leaves the two before it. For the side count of -1 only the
    // number of models is checked, not what they contain.
    const Damage damages[] = {
        {"count larger than the data", 0, 1000, 3},
        {"negative count", 0, -5, 0},
        {"side count past the end", 4 + 20, 0x7FFFFFFF, 0},
        {"side count one too many on the last model", 4 + 24 + 34 + 24 + 20, 3, 2},
        {"negative side count", 4 + 20, -1, 3},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = whole;
        // Copies the value in the machine's own byte order, which matches the file on a
        // little-endian machine.
        std::memcpy(&bytes[d.Offset], &d.Value, 4);
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), bytes.size());
        stream.SetPosition(0);
        TKVS_ModelManager manager;
        ASSERT_NO_THROW(manager.LoadFromStream(stream)) << d.What;
        EXPECT_EQ(manager.Count(), d.Models) << d.What;
    }
}

TEST(ModelsFile, LoadingADamagedFileLeavesItAlone)
{
    std::vector<uint8_t> bytes = ThreeModels();
    // Five bytes less cuts into the last side record of the third model, so two complete models
    // remain.
    bytes.resize(bytes.size() - 5);
    testsupport::ScratchDir dir;
    const auto file = dir / "models.dat";
    testsupport::WriteBytes(file, bytes);
    TKVS_ModelManager manager;
    manager.LoadFromFile(file.string());
    EXPECT_EQ(manager.Count(), 2);
    // Loading must not write the shortened list back, so the bytes of the cut model stay on disk.
    EXPECT_EQ(testsupport::ReadBytes(file), bytes);

    TKVS_ModelManager emptyFile;
    // A model count of zero is a valid file with no models, unlike a file of no bytes.
    testsupport::WriteBytes(file, {0, 0, 0, 0});
    emptyFile.LoadFromFile(file.string());
    EXPECT_EQ(emptyFile.Count(), 0);
}

}  // namespace
