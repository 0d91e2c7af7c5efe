// The model and block editors' arithmetic: where grid and depth-bar clicks land, the
// texel colours of the magnified grid, and the block labels.
#include <QColor>
#include <QImage>
#include <limits>
#include <gtest/gtest.h>

#include "config/BlockEditor.h"
#include "config/FormConfig.h"
#include "config/ModelEditor.h"
#include "scene/KVS3_Blocks.h"

namespace {

// One click, in pixels, and what it must hit. Column and Row count only when Hit is Texel, and
// Depth only when Hit is Depth; otherwise they are 0 and go unchecked.
struct GridClick {
    int X, Y;
    TSideGridHit Hit;
    int Column, Row;  // for texel hits
    int Depth;        // for depth hits
};

class SideGridClickTest : public ::testing::TestWithParam<GridClick> {};

TEST_P(SideGridClickTest, LandsOnTheExpectedCell)
{
    const GridClick& c = GetParam();
    // Stops here on a wrong kind of hit, since the cell or depth compared below would then mean
    // nothing. A None click has nothing further to compare.
    ASSERT_EQ(SideGridHitAt(c.X, c.Y), c.Hit);
    if (c.Hit == TSideGridHit::Texel) {
        EXPECT_EQ(GridCellAt(c.X), c.Column);
        EXPECT_EQ(GridCellAt(c.Y), c.Row);
    } else if (c.Hit == TSideGridHit::Depth) {
        EXPECT_EQ(DepthAt(c.X), c.Depth);
    }
}

// The texel rows fit cells five pixels wide after a one-pixel edge, (x - 1) / 5 held to 0..15: 40
// gives 39 / 5 = 7, and 81 would give 16 but must stay at 15. On the depth bar pixel 43 is depth
// 0, and the two ends give -8 and 8.
INSTANTIATE_TEST_SUITE_P(Clicks, SideGridClickTest,
    ::testing::Values(GridClick{1, 1, TSideGridHit::Texel, 0, 0, 0},
                      GridClick{80, 80, TSideGridHit::Texel, 15, 15, 0},
                      GridClick{81, 81, TSideGridHit::Texel, 15, 15, 0},
                      GridClick{0, 40, TSideGridHit::Texel, 0, 7, 0},
                      GridClick{6, 10, TSideGridHit::Texel, 1, 1, 0},
                      GridClick{43, 92, TSideGridHit::Depth, 0, 0, 0},
                      GridClick{1, 92, TSideGridHit::Depth, 0, 0, -8},
                      GridClick{0, 89, TSideGridHit::Depth, 0, 0, -8},
                      GridClick{86, 92, TSideGridHit::Depth, 0, 0, 8},
                      GridClick{86, 95, TSideGridHit::Depth, 0, 0, 8},
                      // between the grid and the bar, and right of the grid
                      GridClick{40, 85, TSideGridHit::None, 0, 0, 0},
                      GridClick{82, 40, TSideGridHit::None, 0, 0, 0},
                      GridClick{87, 92, TSideGridHit::None, 0, 0, 0},
                      GridClick{40, 96, TSideGridHit::None, 0, 0, 0}));

TEST(SideCorner, LeftClickRightOfTheSecondCornerSwapsThemIntoOrder)
{
    TKVS_ModelSide side;
    side.U1 = 2;
    side.V1 = 3;
    side.U2 = 5;
    side.V2 = 9;
    // Column c starts at pixel 1 + 5 * c, so the click is at (61, 56). It replaces the first
    // corner, leaving (12, 11)-(5, 9), reversed on both axes until OrderSideCorners swaps them.
    SetSideCornerAt(side, true, 1 + 5 * 12, 1 + 5 * 11);  // column 12, row 11
    OrderSideCorners(side);
    EXPECT_EQ(side.U1, 5);
    EXPECT_EQ(side.U2, 12);
    EXPECT_EQ(side.V1, 9);
    EXPECT_EQ(side.V2, 11);
}

TEST(SideCorner, OtherButtonsSetTheSecondCorner)
{
    // The first corner is not set here: its expected zeros are those of a fresh side, so they show
    // that a click passed with false leaves U1 and V1 alone.
    TKVS_ModelSide side;
    SetSideCornerAt(side, false, 80, 80);
    EXPECT_EQ(side.U1, 0);
    EXPECT_EQ(side.V1, 0);
    EXPECT_EQ(side.U2, 15);
    EXPECT_EQ(side.V2, 15);
}

// Percent is the share of C2 in the mix: 0 must return C1 and 100 must return C2.
struct Blend {
    QRgb C1, C2;
    int Percent;
    QRgb Expected;
};

class BlendColoursTest : public ::testing::TestWithParam<Blend> {};

// At 25 percent, 200 * 75 / 100 gives red 150 and 255 * 25 / 100 = 63.75 gives blue 63. Adding the
// shares before truncating would turn the white case into 255 instead of 254.
TEST_P(BlendColoursTest, TruncatesEachShareOnItsOwn)
{
    const Blend& b = GetParam();
    EXPECT_EQ(BlendColours(QColor(b.C1), QColor(b.C2), b.Percent).rgb(), QColor(b.Expected).rgb());
}

INSTANTIATE_TEST_SUITE_P(Shares, BlendColoursTest,
    ::testing::Values(Blend{qRgb(200, 100, 0), qRgb(0, 100, 255), 25, qRgb(150, 100, 63)},
                      // 255 * 70 / 100 = 178.5 and 255 * 30 / 100 = 76.5: both truncated
                      Blend{qRgb(255, 255, 255), qRgb(255, 255, 255), 30, qRgb(254, 254, 254)},
                      Blend{qRgb(10, 20, 30), qRgb(200, 210, 220), 0, qRgb(10, 20, 30)},
                      Blend{qRgb(10, 20, 30), qRgb(200, 210, 220), 100, qRgb(200, 210, 220)}));

// A 2 x 2 tile atlas of 40 x 40 pixels with its first tile row at the bottom, as the
// form's atlas picture holds it. Tile 3 (column 1, row 1) therefore lies at the top
// right, and its texel (x, y) at picture pixel (22 + x, 2 + y).
class TexelColourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Atlas = QImage(40, 40, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels. Clearing them leaves just the three texels set
        // below visible, so a read at a wrong place shows the base colour.
        Atlas.fill(qRgba(0, 0, 0, 0));
        Atlas.setPixel(22 + 3, 2 + 5, qRgba(255, 0, 0, 255));
        Atlas.setPixel(22 + 4, 2 + 5, qRgba(0, 0, 255, 128));
        Atlas.setPixel(2 + 3, 22 + 5, qRgba(0, 255, 0, 255));  // same texel of tile 0
        Side.TextureSlot = 2;
    }
    QImage Atlas;
    TKVS_ModelSide Side;
    // The tile number for each texture slot: slot 2 leads to tile 3, the others to tile 0.
    int32_t Slots[6] = {0, 0, 3, 0, 0, 0};
    const QColor White{255, 255, 255};
    const QColor Green{0, 128, 0};
};

// On white, red is 76 + 178 = 254, while green and blue keep only the base's 255 * 30 / 100 = 76.
TEST_F(TexelColourTest, OpaqueTexelShowsAtSeventyPercent)
{
    EXPECT_EQ(TexelColour(White, Side, 3, 5, Atlas, 2, Slots), QColor(254, 76, 76));
}

// Green is 128 * 65 / 100 = 83 from the base alone, blue 255 * 35 / 100 = 89 from the texel alone.
TEST_F(TexelColourTest, HalfTransparentTexelShowsAtThirtyFivePercent)
{
    // alpha 128: 128 / 255 * 70 = 35.1, so 35 percent texel over 65 percent base
    EXPECT_EQ(TexelColour(Green, Side, 4, 5, Atlas, 2, Slots), QColor(0, 83, 89));
}

TEST_F(TexelColourTest, FullyTransparentTexelShowsTheBase)
{
    // Texel (0, 0) of tile 3 is picture pixel (22, 2), which SetUp left at alpha 0, so the texel's
    // share is 0 percent.
    EXPECT_EQ(TexelColour(Green, Side, 0, 0, Atlas, 2, Slots), Green);
}

// Both tiles have a coloured texel at (3, 5), green in tile 0 and red in tile 3, so a lookup that
// ignored the slot would give (254, 76, 76).
TEST_F(TexelColourTest, TheSideSlotPicksTheTile)
{
    Side.TextureSlot = 0;  // tile 0
    EXPECT_EQ(TexelColour(White, Side, 3, 5, Atlas, 2, Slots), QColor(76, 254, 76));
}

TEST_F(TexelColourTest, OffsetsShiftTheTexelsRead)
{
    // The U offset is added and the V offset subtracted: texel (2, 4) reads (2 + 1, 4 + 1) = (3,
    // 5), the red one.
    Side.TexOffsetU = 1;
    Side.TexOffsetV = -1;
    EXPECT_EQ(TexelColour(White, Side, 2, 4, Atlas, 2, Slots), QColor(254, 76, 76));
}

TEST_F(TexelColourTest, OutsideThePictureShowsTheBase)
{
    Side.TexOffsetV = 16;  // row 2 + 0 - 16 lies above the picture
    EXPECT_EQ(TexelColour(Green, Side, 0, 0, Atlas, 2, Slots), Green);
    // Back to 0 so that only the column is out of range next: 53 against a width of 40.
    Side.TexOffsetV = 0;
    Side.TexOffsetU = 16;  // column 22 + 15 + 16 lies right of it
    EXPECT_EQ(TexelColour(Green, Side, 15, 0, Atlas, 2, Slots), Green);
    // A null QImage has no pixels, so any texel lies outside it.
    EXPECT_EQ(TexelColour(Green, Side, 0, 0, QImage(), 2, Slots), Green);
}

struct Label {
    uint16_t ID, Data;
    const char* Name;
    const char* Expected;
};

class BlockLabelTest : public ::testing::TestWithParam<Label> {};

// Four digits are a minimum, not a limit: 12345 and 65535 appear whole. The space before the name
// stays even when the name is empty.
TEST_P(BlockLabelTest, PadsIdAndDataToFourDigits)
{
    const Label& l = GetParam();
    TKVS_Block block;
    block.FID = l.ID;
    block.FData = l.Data;
    block.SetName(l.Name);
    EXPECT_EQ(BlockLabel(block), l.Expected);
}

INSTANTIATE_TEST_SUITE_P(Labels, BlockLabelTest,
    ::testing::Values(Label{7, 12, "Stone", "0007:0012 Stone"},
                      Label{12345, 0, "Big", "12345:0000 Big"},
                      Label{0, 65535, "", "0000:65535 "}));

}  // namespace

namespace {

// Name also becomes the test's name suffix, so it must be unique and hold only letters, digits or
// underscores.
struct ColourCase {
    const char* Name;
    float Component;
    int Byte;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ColourCase; without it a failure would print the struct's raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.Name; }

class ColourFromFloatsTest : public ::testing::TestWithParam<ColourCase> {};

// Each product with 255 is truncated and its low byte kept; products no integer holds
// (only damaged files give them) give 0 rather than whatever the conversion happens to
// yield.
TEST_P(ColourFromFloatsTest, KeepsTheLowByteOrGivesZero)
{
    const ColourCase& c = GetParam();
    // Green stays at 1.0 so that a bad red or blue is seen not to disturb its neighbour.
    const float rgb[3] = {c.Component, 1.0f, c.Component};
    const QColor colour = ColourFromFloats(rgb);
    EXPECT_EQ(colour.red(), c.Byte);
    EXPECT_EQ(colour.green(), 255);
    EXPECT_EQ(colour.blue(), c.Byte);
}

// Two gives 510, whose low byte is 254; MinusHalf gives -127.5, truncated to -127, whose low byte
// is 129. 1e15 * 255 still fits a 64-bit integer, so its low byte is kept, while 1e30 does not fit
// and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Components, ColourFromFloatsTest,
    ::testing::Values(ColourCase{"Zero", 0.0f, 0}, ColourCase{"Half", 0.5f, 127}, ColourCase{"One", 1.0f, 255},
                      ColourCase{"Two", 2.0f, 254}, ColourCase{"MinusHalf", -0.5f, 129},
                      ColourCase{"LargeButInRange", 1e15f, static_cast<int>(static_cast<int64_t>(1e15f * 255.0f) & 0xFF)},
                      ColourCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
                      ColourCase{"Infinity", std::numeric_limits<float>::infinity(), 0},
                      ColourCase{"MinusInfinity", -std::numeric_limits<float>::infinity(), 0},
                      ColourCase{"TenToThe30", 1e30f, 0}, ColourCase{"MinusTenToThe30", -1e30f, 0}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
