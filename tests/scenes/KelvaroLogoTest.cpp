// The logo of blocks: the mask reader on small pictures and real files, the wake gate
// and scan, the fall, the 10-second cycle; and the scene drawn for real under Xvfb.
#include "scenes/GeneratedGameScene.h"  // first: GL before any Qt header

#include <gtest/gtest.h>

#include <FreeImagePlus.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/Random.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scenes/KVS3_KelvaroLogo.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A picture given as text rows from the top: '#' black (0, 0, 0, 255), 'a' black with
// alpha 0, 'r' (1, 0, 0), 'g' (0, 1, 0), 'b' (0, 0, 1), anything else white. Turned
// into 32-bit pixels stored bottom row first, rows Pitch bytes apart.
struct Picture {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Pitch = 0;
    std::vector<uint8_t> Bits;
};

Picture MakePicture(const std::vector<std::string>& TopRows, int32_t Padding = 0)
{
    Picture P;
    P.Height = static_cast<int32_t>(TopRows.size());
    P.Width = P.Height ? static_cast<int32_t>(TopRows[0].size()) : 0;
    P.Pitch = P.Width * 4 + Padding;
    P.Bits.assign(size_t(P.Pitch) * size_t(P.Height), 0xEE);  // padding must be ignored
    for (int32_t Row = 0; Row < P.Height; ++Row) {
        const std::string& Line = TopRows[size_t(P.Height - 1 - Row)];
        for (int32_t Col = 0; Col < P.Width; ++Col) {
            uint8_t* Px = &P.Bits[size_t(Row) * size_t(P.Pitch) + size_t(Col) * 4];
            uint8_t B = 255, G = 255, R = 255, A = 255;
            switch (Line[size_t(Col)]) {
            case '#': B = G = R = 0; break;
            case 'a': B = G = R = 0; A = 0; break;
            case 'r': B = G = 0; R = 1; break;
            case 'g': B = R = 0; G = 1; break;
            case 'b': G = R = 0; B = 1; break;
            default: break;
            }
            Px[0] = B, Px[1] = G, Px[2] = R, Px[3] = A;
        }
    }
    return P;
}

struct XZ {
    float X, Z;
    bool operator==(const XZ& O) const { return X == O.X && Z == O.Z; }
};

std::vector<XZ> Places(const std::vector<TKVS3_LogoBlock>& List)
{
    std::vector<XZ> Out;
    for (const TKVS3_LogoBlock& Rec : List)
        Out.push_back({Rec.X, Rec.Z});
    return Out;
}

std::string Describe(const std::vector<XZ>& L)
{
    std::string S;
    for (const XZ& P : L)
        S += "(" + std::to_string(P.X) + "," + std::to_string(P.Z) + ")";
    return S;
}

struct MaskCase {
    const char* Name;
    std::vector<std::string> TopRows;
    int32_t Padding;
    std::vector<XZ> Expected;  // in reading order: bottom row first, left to right
};

class MaskReading : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskReading, GivesOneWaitingRecordPerBlackPixelInStoredOrder)
{
    const MaskCase& C = GetParam();
    const Picture P = MakePicture(C.TopRows, C.Padding);
    const auto List = ReadLogoMask(P.Bits.data(), P.Width, P.Height, P.Pitch);
    EXPECT_EQ(Describe(Places(List)), Describe(C.Expected));
    for (const TKVS3_LogoBlock& Rec : List) {
        EXPECT_EQ(Rec.State, lbWaiting);
        EXPECT_EQ(Rec.Height, 28.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MaskReading,
    ::testing::Values(
        MaskCase{"CornersOfThreeByTwo", {"..#", "#.."}, 0, {{0, 2}, {2, 1}}},
        MaskCase{"AlphaIsIgnoredNearBlackIsNot", {"a", "r", "g", "b", "#"}, 0, {{0, 5}, {0, 1}}},
        MaskCase{"RowPaddingIsSkipped", {"#.#", ".#."}, 8, {{1, 2}, {0, 1}, {2, 1}}},
        MaskCase{"NoBlackPixel", {"...", "rgb"}, 0, {}},
        MaskCase{"AllBlack", {"##", "##"}, 0, {{0, 2}, {1, 2}, {0, 1}, {1, 1}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MaskReading, RejectsImpossibleSizesWithoutReading)
{
    const uint8_t Pixel[4] = {0, 0, 0, 255};
    EXPECT_TRUE(ReadLogoMask(nullptr, 4, 4, 16).empty());
    EXPECT_TRUE(ReadLogoMask(Pixel, 0, 1, 4).empty());
    EXPECT_TRUE(ReadLogoMask(Pixel, 1, -1, 4).empty());
    EXPECT_TRUE(ReadLogoMask(Pixel, 2, 1, 4).empty());  // rows shorter than the width
}

// Writes the picture through FreeImage in the format of the file name.
void SavePicture(const Picture& P, const fs::path& File, FREE_IMAGE_FORMAT Format)
{
    fipImage Img(FIT_BITMAP, unsigned(P.Width), unsigned(P.Height), 32);
    for (int32_t Row = 0; Row < P.Height; ++Row)
        std::copy_n(&P.Bits[size_t(Row) * size_t(P.Pitch)], size_t(P.Width) * 4,
                    Img.getScanLine(unsigned(Row)));
    if (Format != FIF_PNG) {
        ASSERT_TRUE(Img.convertTo24Bits());
    }
    ASSERT_TRUE(Img.save(Format, File.string().c_str()));
}

TEST(MaskFile, PicturesOfAnyFormatAreReadUpright)
{
    testsupport::ScratchDir Dir;
    // An "L" whose foot is on the picture's bottom row: the foot has the largest Z.
    const Picture P = MakePicture({"#..", "#..", "###"});
    for (auto [Name, Format] : {std::pair{"mask.png", FIF_PNG}, std::pair{"mask.bmp", FIF_BMP}}) {
        SCOPED_TRACE(Name);
        SavePicture(P, Dir / Name, Format);
        int32_t W = -1, H = -1;
        const auto List = LoadLogoMaskFile((Dir / Name).string(), W, H);
        EXPECT_EQ(W, 3);
        EXPECT_EQ(H, 3);
        EXPECT_EQ(Describe(Places(List)),
                  Describe({{0, 3}, {1, 3}, {2, 3}, {0, 2}, {0, 1}}));
    }
}

TEST(MaskFile, MissingOrBrokenFilesGiveNothing)
{
    testsupport::ScratchDir Dir;
    SavePicture(MakePicture({"##", "##"}), Dir / "good.png", FIF_PNG);
    std::vector<uint8_t> Good = testsupport::ReadBytes(Dir / "good.png");
    testsupport::WriteBytes(Dir / "empty.png", {});
    testsupport::WriteText(Dir / "text.png", "this is not a picture at all");
    testsupport::WriteBytes(Dir / "cut.png", std::vector<uint8_t>(Good.begin(), Good.begin() + 40));
    fs::create_directory(Dir / "folder.png");
    for (const char* Name : {"missing.png", "empty.png", "text.png", "cut.png", "folder.png"}) {
        SCOPED_TRACE(Name);
        int32_t W = -1, H = -1;
        EXPECT_TRUE(LoadLogoMaskFile((Dir / Name).string(), W, H).empty());
        EXPECT_EQ(W, 0);
        EXPECT_EQ(H, 0);
    }
    // The files are left as they were.
    EXPECT_EQ(testsupport::ReadBytes(Dir / "good.png"), Good);
}

// The project's own mask spells the seven letters, upright, one group of columns each.
TEST(MaskFile, ShippedMaskSpellsTheLogoUpright)
{
    int32_t W = 0, H = 0;
    const auto List =
        LoadLogoMaskFile((testsupport::SourceDir() / "textures" / "kelvaro_logo.png").string(), W, H);
    ASSERT_GT(W, 0);
    ASSERT_GT(H, 0);
    ASSERT_FALSE(List.empty());
    std::vector<std::set<int>> Columns(static_cast<size_t>(W));  // Z values per column
    for (const TKVS3_LogoBlock& Rec : List)
        Columns[size_t(Rec.X)].insert(int(Rec.Z));
    // Groups of neighbouring occupied columns: one per letter.
    std::vector<std::pair<int, int>> Groups;
    for (int X = 0; X < W; ++X) {
        if (Columns[size_t(X)].empty())
            continue;
        if (!Groups.empty() && Groups.back().second == X - 1)
            Groups.back().second = X;
        else
            Groups.push_back({X, X});
    }
    ASSERT_EQ(Groups.size(), 7u) << "K E L V A R O";
    // "L" (the third letter): the foot spans the whole letter on its lowest row (largest
    // Z), the top row only the stem. Upside down it would be the other way round.
    const auto [L0, L1] = Groups[2];
    int Lowest = 0, Highest = 1 << 30;
    for (int X = L0; X <= L1; ++X)
        for (int Z : Columns[size_t(X)])
            Lowest = std::max(Lowest, Z), Highest = std::min(Highest, Z);
    int FootWidth = 0, TopWidth = 0;
    for (int X = L0; X <= L1; ++X) {
        FootWidth += Columns[size_t(X)].count(Lowest) ? 1 : 0;
        TopWidth += Columns[size_t(X)].count(Highest) ? 1 : 0;
    }
    EXPECT_EQ(FootWidth, L1 - L0 + 1);
    EXPECT_EQ(TopWidth, 1);
    // "V" (the fourth letter) narrows to one block at its lowest row.
    const auto [V0, V1] = Groups[3];
    int VLowest = 0;
    for (int X = V0; X <= V1; ++X)
        for (int Z : Columns[size_t(X)])
            VLowest = std::max(VLowest, Z);
    int VBottom = 0;
    for (int X = V0; X <= V1; ++X)
        VBottom += Columns[size_t(X)].count(VLowest) ? 1 : 0;
    EXPECT_EQ(VBottom, 1);
}

// ---------------------------------------------------------------------------
// Waking and falling

std::vector<TKVS3_LogoBlock> WithStates(const std::string& States)
{
    std::vector<TKVS3_LogoBlock> L;
    for (char C : States) {
        TKVS3_LogoBlock Rec;
        Rec.State = uint8_t(C - '0');
        L.push_back(Rec);
    }
    return L;
}

struct WakeCase {
    const char* Name;
    std::string States;           // one digit per record: 0 waiting, 1 falling, 2 landed
    std::set<int> Results;        // what any tick may answer
    bool Wakes;                   // a tick answering 1 turned one waiting record falling
};

class LogoWaking : public ::testing::TestWithParam<WakeCase> {};

TEST_P(LogoWaking, TicksAnswerByTheRecordsLeft)
{
    const WakeCase& C = GetParam();
    SetRandSeed(20240611);
    int Passed = 0;
    const int Ticks = 2000;
    for (int i = 0; i < Ticks; ++i) {
        auto L = WithStates(C.States);
        const uint8_t R = TryWakeLogoBlockIn(L, 5, 100);
        ASSERT_TRUE(C.Results.count(R)) << int(R);
        int Changed = 0;
        for (size_t k = 0; k < L.size(); ++k)
            if (L[k].State != uint8_t(C.States[k] - '0')) {
                ++Changed;
                EXPECT_EQ(C.States[k], '0');
                EXPECT_EQ(L[k].State, lbFalling);
            }
        EXPECT_EQ(Changed, (R == 1 && C.Wakes) ? 1 : 0);
        Passed += R != 0 ? 1 : 0;
    }
    // Two ticks in five get past the gate.
    EXPECT_NEAR(double(Passed) / Ticks, 0.4, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    States, LogoWaking,
    ::testing::Values(WakeCase{"AllLanded", "2222", {0, 2}, false},
                      WakeCase{"NoRecords", "", {0, 2}, false},
                      WakeCase{"StillFalling", "2122", {0, 1}, false},
                      WakeCase{"OneWaiting", "2220", {0, 1}, true},
                      WakeCase{"MixedWaiting", "0120102", {0, 1}, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct FallCase {
    float Height;
    uint8_t State;
    double FrameTime;
    float ExpectedHeight;
    uint8_t ExpectedState;
};

class LogoFalling : public ::testing::TestWithParam<FallCase> {};

TEST_P(LogoFalling, DropsAtFortyThreeUnitsASecondAndLandsAtZero)
{
    const FallCase& C = GetParam();
    TKVS3_LogoBlock Rec;
    Rec.Height = C.Height;
    Rec.State = C.State;
    FallLogoBlock(Rec, C.FrameTime, 700);
    EXPECT_FLOAT_EQ(Rec.Height, C.ExpectedHeight);
    EXPECT_EQ(Rec.State, C.ExpectedState);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogoFalling,
                         ::testing::Values(FallCase{28.0f, lbFalling, 0.1, 23.625f, lbFalling},
                                           FallCase{0.5f, lbFalling, 0.1, 0.0f, lbLanded},
                                           FallCase{4.375f, lbFalling, 0.1, 0.0f, lbLanded},
                                           FallCase{28.0f, lbFalling, 0.64, 0.0f, lbLanded},
                                           FallCase{28.0f, lbWaiting, 0.5, 28.0f, lbWaiting},
                                           FallCase{0.0f, lbLanded, 0.5, 0.0f, lbLanded}));

TEST(LogoWakeTicks, StopForTheFrameOnceEverythingHasLanded)
{
    SetRandSeed(7);
    for (int Trial = 0; Trial < 200; ++Trial) {
        auto L = WithStates("222");
        float Clock = 0.0f;
        RunLogoWakeTicks(Clock, 1.0, L, 5, 100);
        // At least one tick was spent (the one that answered 2), and the rest is kept.
        EXPECT_LE(Clock, 1.0f - 1.0f / 60.0f + 1e-5f);
        EXPECT_GT(Clock, 0.0f);
    }
    // With records waiting every whole tick of the frame is spent.
    auto L = WithStates(std::string(500, '0'));
    float Clock = 0.0f;
    RunLogoWakeTicks(Clock, 1.0, L, 5, 100);
    EXPECT_LT(Clock, 1.0f / 60.0f);
    int Woken = 0;
    for (const auto& Rec : L)
        Woken += Rec.State == lbFalling ? 1 : 0;
    EXPECT_GE(Woken, 12);  // about 24 a second
    EXPECT_LE(Woken, 40);
}

struct SplashCase {
    int32_t W, H, X, Y;
    float Size;  // at fit scale 1
};

class LogoSplash : public ::testing::TestWithParam<SplashCase> {};

TEST_P(LogoSplash, SitsRightOfTheMiddle)
{
    const SplashCase& C = GetParam();
    int32_t X = 0, Y = 0;
    LogoSplashPlace(C.W, C.H, X, Y);
    EXPECT_EQ(X, C.X);
    EXPECT_EQ(Y, C.Y);
    EXPECT_FLOAT_EQ(LogoSplashSize(1.0f, C.H), C.Size);
}

INSTANTIATE_TEST_SUITE_P(Windows, LogoSplash,
                         ::testing::Values(SplashCase{1280, 720, 924, 360, 1.5f},
                                           SplashCase{640, 480, 462, 240, 1.0f},
                                           SplashCase{1919, 1079, 1385, 539, 1079.0f / 480.0f},
                                           SplashCase{200, 150, 144, 75, 0.3125f}));

// ---------------------------------------------------------------------------
// The scene's cycle without drawing

class LogoCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init_KVS3_Models();
        Init_KVS3_Blocks();
        for (uint16_t i = 1; i <= 3; ++i)
            Blocks->AddBlock("Block " + std::to_string(i), i, 0);
    }
    void TearDown() override
    {
        Done_KVS3_Blocks();
        Done_KVS3_Models();
    }
};

TEST_F(LogoCycle, EveryTenSecondsTheLogoStartsAgainWithAnotherBlock)
{
    SetRandSeed(99);
    TKVS3_SM_KelvaroLogo Logo;
    EXPECT_EQ(Logo.Name, "Kelvaro Logo");
    EXPECT_EQ(Logo.FBackgroundID, 0);
    EXPECT_EQ(Logo.FSettingsPage, -1);
    Logo.Reset();
    const Picture P = MakePicture({"#.#.#.#", ".#.#.#.", "#######"});
    Logo.LogoBlocks = ReadLogoMask(P.Bits.data(), P.Width, P.Height, P.Pitch);
    Logo.MaskWidth = P.Width;
    Logo.MaskHeight = P.Height;
    ASSERT_NE(Logo.CurrentBlock, nullptr);

    const double Ft = 1.0 / 50.0;
    TKVS_Block* Previous = Logo.CurrentBlock;
    for (int Cycle = 0; Cycle < 3; ++Cycle) {
        // Run the cycle up to just before its end: everything lands in time.
        while (Logo.Time <= 10.0 - Ft)
            Logo.AdvanceFrame(Ft);
        for (const auto& Rec : Logo.LogoBlocks) {
            EXPECT_EQ(Rec.State, lbLanded);
            EXPECT_EQ(Rec.Height, 0.0f);
        }
        EXPECT_EQ(Logo.CurrentBlock, Previous);
        // Past the end: the next frame starts a new cycle with another block.
        while (Logo.Time <= 10.0)
            Logo.AdvanceFrame(Ft);
        Logo.AdvanceCycle(Ft);
        EXPECT_LT(Logo.Time, 2 * Ft + 1e-9);
        for (const auto& Rec : Logo.LogoBlocks) {
            EXPECT_EQ(Rec.State, lbWaiting);
            EXPECT_EQ(Rec.Height, 28.0f);
        }
        EXPECT_NE(Logo.CurrentBlock, Previous);
        Previous = Logo.CurrentBlock;
        Logo.FallLogoBlocks(Ft);
        Logo.AdvanceClocks(Ft);
    }
}

TEST_F(LogoCycle, WithoutAMaskOrBlocksNothingBreaks)
{
    Done_KVS3_Blocks();
    Init_KVS3_Blocks();  // an empty block list
    TKVS3_SM_KelvaroLogo Logo;
    Logo.Reset();
    EXPECT_EQ(Logo.CurrentBlock, nullptr);
    EXPECT_TRUE(Logo.LogoBlocks.empty());
    for (int i = 0; i < 700; ++i)
        Logo.AdvanceFrame(1.0 / 60.0);
    EXPECT_EQ(Logo.TryWakeLogoBlock() % 2, 0);  // 0 (gate) or 2 (nothing to wake)
}


// ---------------------------------------------------------------------------
// The scene drawn for real

class LogoOnScreen : public scenetest::GeneratedGameScene {};

TEST_F(LogoOnScreen, LandedBlocksFormTheMasksShape)
{
    SetRandSeed(2024);
    Renderer->SetMode(2);
    TKVS3_SM_KelvaroLogo* Logo = KelvaroLogoMode;
    ASSERT_NE(Logo, nullptr);
    DrawFrame(1.0 / 30);  // the first frame initialises: the mask beside the executable
    int32_t MW = 0, MH = 0;
    const auto Expected =
        LoadLogoMaskFile((testsupport::SourceDir() / "textures" / "kelvaro_logo.png").string(), MW, MH);
    ASSERT_EQ(Logo->MaskWidth, MW);
    ASSERT_EQ(Logo->MaskHeight, MH);
    ASSERT_EQ(Places(Logo->LogoBlocks), Places(Expected));
    ASSERT_NE(Logo->CurrentBlock, nullptr);
    Logo->SplashIndex = -1;  // no splash over the logo for this picture

    // Most of a cycle: every block is woken, falls and lands.
    while (Logo->Time < 9.3)
        DrawFrame(1.0 / 30);
    for (const auto& Rec : Logo->LogoBlocks) {
        ASSERT_EQ(Rec.State, lbLanded);
        ASSERT_EQ(Rec.Height, 0.0f);
    }
    const scenetest::Frame Landed = ReadFrame();
    // The same moment without the blocks: the background alone.
    for (auto& Rec : Logo->LogoBlocks)
        Rec.State = lbWaiting;
    DrawFrame(1.0 / 30);
    ASSERT_LT(Logo->Time, 10.0);
    const scenetest::Frame Empty = ReadFrame();

    // Every place of the mask shows a block exactly where the mask is black.
    std::set<std::pair<int, int>> Black;
    for (const auto& Rec : Expected)
        Black.insert({int(Rec.X), int(Rec.Z)});
    OGL->ResetModelMatrix();
    OGL->Translate(0, 0, -800);
    OGL->Rotate(1, 0, 0, 60);
    OGL->Scale(16, 16, 16);
    OGL->Translate(-MW / 2.0f, 4, 0);
    std::string Picture;
    int Wrong = 0;
    int MinX = W, MaxX = 0, MinY = H, MaxY = 0;
    for (int Z = 1; Z <= MH; ++Z) {
        for (int X = 0; X < MW; ++X) {
            int Px = 0, Py = 0;
            ASSERT_TRUE(Project(float(X), 0, float(Z), Px, Py));
            ASSERT_TRUE(Px >= 0 && Px < W && Py >= 0 && Py < H) << X << "," << Z;
            MinX = std::min(MinX, Px), MaxX = std::max(MaxX, Px);
            MinY = std::min(MinY, Py), MaxY = std::max(MaxY, Py);
            const bool Shown = Landed.Differs(Empty, Px, Py);
            const bool Want = Black.count({X, Z}) > 0;
            Wrong += Shown != Want ? 1 : 0;
            Picture += Shown == Want ? (Want ? '#' : '.') : (Want ? '?' : '!');
        }
        Picture += '\n';
    }
    OGL->ResetModelMatrix();
    EXPECT_EQ(Wrong, 0) << "? block missing, ! block where the mask is white:\n" << Picture;
    // The logo stands in the middle of the window, wider than high (tilted away).
    EXPECT_NEAR((MinX + MaxX) / 2.0, W / 2.0, 12);
    EXPECT_GT(MaxX - MinX, 2 * (MaxY - MinY));
    // Nothing else of the picture changed.
    int Outside = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            if ((X < MinX - 20 || X > MaxX + 20 || Y < MinY - 20 || Y > MaxY + 20) &&
                Landed.Differs(Empty, X, Y))
                ++Outside;
    EXPECT_EQ(Outside, 0);
}

TEST_F(LogoOnScreen, SplashIsDrawnRightOfTheMiddle)
{
    Renderer->SetMode(2);
    TKVS3_SM_KelvaroLogo* Logo = KelvaroLogoMode;
    DrawFrame(1.0 / 30);
    // Only the splash: no block is drawn in these frames.
    auto NoBlocks = [&] {
        for (auto& Rec : Logo->LogoBlocks)
            Rec.State = lbWaiting;
    };
    for (int32_t Index : {0, -2}) {  // a line of the list and a date splash alike
        SCOPED_TRACE(Index);
        Logo->SplashIndex = -1;
        NoBlocks();
        DrawFrame(1.0 / 30);
        const scenetest::Frame Without = ReadFrame();
        Renderer->Splashes = {"Made of blocks!"};
        Logo->SplashIndex = Index;
        Logo->SplashText = "Made of blocks!";
        NoBlocks();
        DrawFrame(1.0 / 30);
        const scenetest::Frame With = ReadFrame();
        int N = 0;
        double SumX = 0, SumY = 0;
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                if (With.Differs(Without, X, Y))
                    ++N, SumX += X, SumY += Y;
        ASSERT_GT(N, 100);
        int Cx = 0, Cy = 0;
        LogoSplashPlace(W, H, Cx, Cy);
        EXPECT_NEAR(SumX / N, Cx, 25);
        EXPECT_NEAR(SumY / N, Cy, 25);
    }
}

}  // namespace
