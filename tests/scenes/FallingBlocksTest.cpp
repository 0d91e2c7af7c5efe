// The falling blocks and the block field: spawning with a seeded generator, the centre
// test, snapping, waking, moving and respawning, the stored settings; and both scenes
// drawn for real under Xvfb.
#include "scenes/GeneratedGameScene.h"  // first: GL before any Qt header

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/CommonOID.h"
#include "platform/Random.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_BlockField.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// From and To are both inclusive, and each draw in the range must give the same Bias.
struct BiasCase {
    int From, To, Bias;
};

TEST(FallingDepthBias, FollowsTheDrawTable)
{
    // The ranges join without a gap from 0 to 219, so they also give the odds: 3 draws in 220 get
    // the bias 195, 20 get 120, 30 get 75 and the remaining 167 get none. The spawning test below
    // computes its expected shares from these numbers.
    const BiasCase Table[] = {{0, 2, 195}, {3, 10, 0}, {11, 30, 120}, {31, 60, 75}, {61, 219, 0}};
    for (const BiasCase& C : Table)
        for (int R = C.From; R <= C.To; ++R)
            EXPECT_EQ(FallingDepthBias(R), C.Bias) << R;
}

struct CentreCase {
    float X, Y;
    bool Outside;
};

class CentreTest : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentreTest, EdgeOfTheSquareCountsAsInside)
{
    // The free function and the scene's static member of the same name are checked with the same
    // point, so the two cannot drift apart.
    const CentreCase& C = GetParam();
    EXPECT_EQ(IsOutsideCentre(C.X, C.Y), C.Outside);
    EXPECT_EQ(TKVS3_SM_FallingBlocks::IsOutsideCentre(C.X, C.Y), C.Outside);
}

// A coordinate of exactly 32 or -32 is still inside, while -32.5 is already outside, so the value
// must not be truncated before the comparison. One coordinate beyond the limit is enough, as 31,
// -40 shows.
INSTANTIATE_TEST_SUITE_P(Points, CentreTest,
                         ::testing::Values(CentreCase{0, 0, false}, CentreCase{32, 32, false},
                                           CentreCase{-32, -32, false}, CentreCase{-32, 32, false},
                                           CentreCase{33, 0, true}, CentreCase{0, -32.5f, true},
                                           CentreCase{-200, 200, true}, CentreCase{31, -40, true}));

TEST(SnapTo16, RoundsTowardZero)
{
    // The negative inputs tell truncation from flooring: -350 / 16 is -21.875, which becomes -21
    // and gives -336, where flooring would give -352.
    const std::pair<float, float> Table[] = {{-350, -336}, {33, 32}, {-15, 0},  {15, 0},
                                             {16, 16},     {-16, -16}, {200, 192}, {-200, -192},
                                             {1000, 992},  {-275, -272}, {0, 0}};
    for (auto [In, Out] : Table)
        EXPECT_EQ(SnapTo16(In), Out) << In;
}

TEST(FieldScale, GrowsFromNothingToAQuarter)
{
    // The scale is a quarter of the way travelled from -350 to 100: at -125 that is 225 / 450, so
    // 0.125. The last row is the depth at which field blocks spawn.
    const std::pair<float, float> Table[] = {{-350, 0}, {100, 0.25f}, {-125, 0.125f}, {-336, 0.25f * 14 / 450}};
    for (auto [Z, S] : Table)
        EXPECT_NEAR(FieldScale(Z), S, 1e-6) << Z;
}

// ---------------------------------------------------------------------------
// Spawning

bool IsTenth(float V)
{
    // Tenths have no exact float form, so the product is compared with its nearest whole number
    // within a small tolerance. The magnitude may not exceed 1, which leaves the 21 values from
    // -1.0 to 1.0.
    const float T = V * 10.0f;
    return std::fabs(T - std::round(T)) < 1e-4f && std::fabs(V) <= 1.0f + 1e-6f;
}

TEST(Spawning, FallingBlocksStartAboveTheScreenAtBiasedDepths)
{
    // The seed makes the run repeatable, which the checks for rare depths at the end depend on.
    SetRandSeed(1234);
    TKVS_Block Block;
    std::map<float, int> Depths;
    std::set<float> SpinsSeen;
    const int Draws = 22000;
    for (int i = 0; i < Draws; ++i) {
        TKVS3_FallingBlock P;
        P.Active = 1;
        // Angles unlike the defaults, so that a spawn which cleared them would show up below.
        P.AngleX = 10, P.AngleY = 20, P.AngleZ = 30;
        SpawnParticle(P, false, &Block);
        ASSERT_EQ(P.Block, &Block);
        ASSERT_EQ(P.Active, 0);
        // For a negative multiple of 16 fmod returns -0.0, which compares equal to 0.0, so both
        // signs pass.
        ASSERT_EQ(std::fmod(P.X, 16.0f), 0.0f);
        ASSERT_EQ(std::fmod(P.Y, 16.0f), 0.0f);
        ASSERT_EQ(std::fmod(P.Z, 16.0f), 0.0f);
        ASSERT_GE(P.X, -400);
        ASSERT_LE(P.X, 400);
        ASSERT_GE(P.Y, 192);
        ASSERT_LE(P.Y, 992);
        // The scale comes from the snapped depth, from 14 / 300 (about 0.047) at -336 to 0.9 at
        // -80.
        ASSERT_FLOAT_EQ(P.Scale, (P.Z + 350) / 300);
        ASSERT_EQ(P.SpinX, 0.0f);
        ASSERT_TRUE(IsTenth(P.SpinY) && IsTenth(P.SpinZ)) << P.SpinY << " " << P.SpinZ;
        // A respawned particle keeps turning from where it was.
        ASSERT_EQ(P.AngleX, 10);
        ASSERT_EQ(P.AngleY, 20);
        ASSERT_EQ(P.AngleZ, 30);
        ++Depths[P.Z];
        SpinsSeen.insert(P.SpinY);
    }
    EXPECT_EQ(SpinsSeen.size(), 21u);
    // Bias 0: -336 .. -272; 75: -272 .. -192; 120: -224 .. -144; 195: -144 .. -80.
    for (auto [Z, N] : Depths) {
        EXPECT_GE(Z, -336);
        EXPECT_LE(Z, -80);
    }
    // Depths maps each snapped depth to the number of its draws, so the shares are sums over its
    // entries.
    int Near = 0, Far = 0;
    for (auto [Z, N] : Depths) {
        if (Z > -144) Near += N;        // only the largest bias reaches past -144
        if (Z <= -272) Far += N;
    }
    // With the bias 195 the depth before snapping is one of the 76 whole numbers from -155 to -80.
    // The 64 from -143 upward snap to something nearer than -144, so the expected share is 3 / 220
    // * 64 / 76, about 0.0115 or 253 of the 22000 draws.
    EXPECT_NEAR(double(Near) / Draws, 3.0 / 220 * 64 / 76, 0.004);
    // The 167 unbiased draws in 220 all land here, about 76 percent, so half is a wide margin.
    EXPECT_GT(Far, Draws / 2);
    // The nearest depth needs the largest bias together with the last of 76 offsets, which is
    // about four hits in 22000 draws.
    EXPECT_TRUE(Depths.count(-80));
    EXPECT_TRUE(Depths.count(-336));
}

TEST(Spawning, FieldBlocksStartFarAwayOutsideTheCentre)
{
    SetRandSeed(4321);
    std::set<std::pair<float, float>> Seen;
    for (int i = 0; i < 20000; ++i) {
        TKVS3_FallingBlock P;
        SpawnParticle(P, true, nullptr);
        ASSERT_EQ(P.Z, -336.0f);
        // A spawn sets the falling scene's scale, 14 / 300, for field blocks too; FieldScale at
        // this depth would give about 0.008. The field's Advance puts its own scale in place, as
        // the flight test below checks.
        ASSERT_NEAR(P.Scale, 0.0467, 1e-4);
        ASSERT_EQ(std::fmod(P.X, 16.0f), 0.0f);
        ASSERT_EQ(std::fmod(P.Y, 16.0f), 0.0f);
        // Truncation pulls a limit of 200 in to 192, the last multiple of 16 before it.
        ASSERT_GE(P.X, -192);
        ASSERT_LE(P.X, 192);
        ASSERT_GE(P.Y, -192);
        ASSERT_LE(P.Y, 192);
        // Never both coordinates strictly inside the central square after snapping.
        ASSERT_FALSE(std::fabs(P.X) < 32 && std::fabs(P.Y) < 32) << P.X << "," << P.Y;
        Seen.insert({P.X, P.Y});
    }
    // A point tested at 33 snaps to 32, so the edge of the square is reached.
    EXPECT_TRUE(Seen.count({32.0f, 0.0f}) || Seen.count({0.0f, 32.0f}) ||
                Seen.count({-32.0f, 0.0f}) || Seen.count({0.0f, -32.0f}));
}

TEST(Spawning, SameSeedSameShower)
{
    // Each run seeds again and alternates field and falling spawns, so both ways of drawing
    // numbers have to repeat in the same sequence.
    auto Run = [] {
        SetRandSeed(55);
        std::vector<float> Out;
        for (int i = 0; i < 50; ++i) {
            TKVS3_FallingBlock P;
            SpawnParticle(P, i % 2 == 0, nullptr);
            Out.insert(Out.end(), {P.X, P.Y, P.Z, P.SpinY, P.SpinZ});
        }
        return Out;
    };
    EXPECT_EQ(Run(), Run());
}

// ---------------------------------------------------------------------------
// Waking

std::vector<TKVS3_FallingBlock> Waiting(int N, int Active = 0)
{
    // The N waiting particles come first and rely on the default Active of 0; the active ones
    // follow them.
    std::vector<TKVS3_FallingBlock> V(size_t(N + Active));
    for (int i = 0; i < Active; ++i)
        V[size_t(N + i)].Active = 1;
    return V;
}

int ActiveCount(const std::vector<TKVS3_FallingBlock>& V)
{
    // Active holds 0 or 1, so the sum is the count.
    int N = 0;
    for (const auto& P : V)
        N += P.Active;
    return N;
}

TEST(Waking, EachCallWakesExactlyOneWaitingParticle)
{
    SetRandSeed(3);
    // The pairs are waiting and already active counts, including an empty list and one with nobody
    // left to wake.
    const std::pair<int, int> Table[] = {{0, 0}, {0, 5}, {1, 0}, {5, 3}, {800, 0}};
    for (auto [W, A] : Table) {
        auto V = Waiting(W, A);
        // Two calls more than there are waiting particles: the last waiting one must still be
        // found without a miss, and after that the call returns false and changes nothing.
        for (int Call = 1; Call <= W + 2; ++Call) {
            const bool Woke = WakeOneParticle(V);
            EXPECT_EQ(Woke, Call <= W) << W << " waiting, call " << Call;
            EXPECT_EQ(ActiveCount(V), A + std::min(Call, W));
        }
    }
}

struct TickCase {
    const char* Name;
    uint8_t Rate;
    int Frames;
    double FrameTime;
    int Particles;
    // An upper bound: two particles per tick, with Rate ticks a second, limited by the number of
    // particles.
    int ExpectedWoken;
    // Repeatedly taking 1 / rate off a full second may leave just under one interval,
    // so a long frame can fall one tick short, never over.
    int Slack = 0;
};

class WakeTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(WakeTicks, TwoParticlesPerTick)
{
    const TickCase& C = GetParam();
    SetRandSeed(11);
    auto V = Waiting(C.Particles);
    // The time not yet used up by ticks is carried from frame to frame in this variable, which the
    // call updates.
    double Time = 0;
    int Woken = 0;
    for (int f = 0; f < C.Frames; ++f) {
        Woken += RunParticleWakeTicks(Time, C.FrameTime, C.Rate, V);
        // At most one second may stay pending, so a long pause cannot release a flood of ticks
        // later.
        ASSERT_LE(Time, 1.0);
    }
    EXPECT_LE(Woken, C.ExpectedWoken);
    EXPECT_GE(Woken, C.ExpectedWoken - C.Slack);
    EXPECT_EQ(ActiveCount(V), Woken);
}

// Some rows worked out: 28 frames of 0.25 s are 7 s and would wake 840, but there are just 800
// particles. A frame of 5 s is cut to one second, so 60 ticks wake 120. Eight frames of 1/128 s
// make 0.0625 s, which is 3.75 intervals at rate 60, so three ticks wake 6. The slack of 2 is one
// missed tick.
INSTANTIATE_TEST_SUITE_P(
    Rates, WakeTicks,
    ::testing::Values(TickCase{"DefaultRateOneSecond", 60, 4, 0.25, 800, 120},
                      TickCase{"DefaultRateAllOnTheirWay", 60, 28, 0.25, 800, 800},
                      TickCase{"RateOneWakesTwoASecond", 1, 12, 0.25, 800, 6},
                      TickCase{"LongFrameCatchesUpOneSecond", 60, 1, 5.0, 800, 120, 2},
                      TickCase{"FastestRateLongFrame", 255, 1, 1.0, 800, 510, 2},
                      TickCase{"ShortFramesAccumulate", 60, 8, 1.0 / 128, 800, 6},
                      TickCase{"RateZeroWakesNothing", 0, 10, 1.0, 800, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A rate of 0 must not divide by zero even where floating-point traps are on.
TEST(WakeTicks, RateZeroDoesNotTrap)
{
    auto V = Waiting(10);
    double Time = 0.5;
    // With these traps enabled a division by zero raises SIGFPE and ends the process instead of
    // quietly giving infinity. They are switched off again before the expectations run.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    const int Woken = RunParticleWakeTicks(Time, 1.0, 0, V);
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(Woken, 0);
    // The pending 0.5 s plus the frame's 1.0 s is still cut to one second although no tick runs.
    EXPECT_EQ(Time, 1.0);
}

// ---------------------------------------------------------------------------
// The scenes without drawing

class ParticleScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init_KVS3_Models();
        Init_KVS3_Blocks();
        // The IDs start at 1 because the scenes do not pick blocks with ID 0.
        for (uint16_t i = 1; i <= 4; ++i)
            Blocks->AddBlock("Block " + std::to_string(i), i, 0);
    }
    void TearDown() override
    {
        Done_KVS3_Blocks();
        Done_KVS3_Models();
    }
};

TEST_F(ParticleScene, ConstructorsSetNamesBackgroundsAndPages)
{
    TKVS3_SM_FallingBlocks Falling;
    TKVS3_SM_BlockField Field;
    EXPECT_EQ(Falling.Name, "Falling Blocks");
    EXPECT_STREQ(Falling.ClassName(), "TKVS3_SM_FallingBlocks");
    EXPECT_EQ(Falling.FBackgroundID, 2);
    EXPECT_EQ(Falling.FSettingsPage, 2);
    EXPECT_EQ(Falling.IsField, 0);
    EXPECT_EQ(Falling.FWakeRate, 60);
    EXPECT_EQ(Field.Name, "Blockfield");
    EXPECT_STREQ(Field.ClassName(), "TKVS3_SM_BlockField");
    EXPECT_EQ(Field.FBackgroundID, 1);
    EXPECT_EQ(Field.FSettingsPage, 1);
    EXPECT_EQ(Field.IsField, 1);
    EXPECT_TRUE(Falling.Particles.empty());
}

TEST_F(ParticleScene, InitSpawnsEightHundredWaitingBlocksFromTheList)
{
    SetRandSeed(8);
    for (bool IsField : {false, true}) {
        std::unique_ptr<TKVS3_SM_FallingBlocks> S =
            IsField ? std::make_unique<TKVS3_SM_BlockField>() : std::make_unique<TKVS3_SM_FallingBlocks>();
        S->Init();
        ASSERT_EQ(S->Particles.size(), 800u);
        EXPECT_TRUE(S->Initialized);
        std::set<TKVS_Block*> Used;
        for (const auto& P : S->Particles) {
            EXPECT_EQ(P.Active, 0);
            ASSERT_NE(P.Block, nullptr);
            Used.insert(P.Block);
            if (IsField) {
                EXPECT_EQ(P.Z, -336.0f);
            }
        }
        // With 800 picks from four blocks, one left out would mean that the choice does not cover
        // the whole list.
        EXPECT_EQ(Used.size(), 4u);
    }
}

TEST_F(ParticleScene, FieldParticleFliesPastTheViewerAndIsSpawnedAgain)
{
    SetRandSeed(21);
    TKVS3_SM_BlockField Field;
    Field.FWakeRate = 0;  // only the particle woken by hand moves
    Field.Init();
    // The reference is held across the Advance calls, so a respawn has to reuse the element in
    // place and the list must not be reallocated.
    TKVS3_FallingBlock& P = Field.Particles[5];
    P.Active = 1;
    P.SpinY = 1.0f;
    // 240 units a second from -336: past 100 after 1.82 s, so in the eighth quarter.
    for (int Step = 1; Step <= 7; ++Step) {
        Field.Advance(0.25);
        ASSERT_EQ(P.Active, 1) << Step;
        EXPECT_FLOAT_EQ(P.Z, -336.0f + 60.0f * Step);
        EXPECT_FLOAT_EQ(P.Scale, FieldScale(P.Z));
    }
    EXPECT_FLOAT_EQ(P.AngleY, 7 * 0.25f * 60.0f);
    // After seven steps the depth is 84, still short of 100; this one takes it to 144 and triggers
    // the respawn.
    Field.Advance(0.25);
    EXPECT_EQ(P.Active, 0);
    EXPECT_EQ(P.Z, -336.0f);
    EXPECT_FLOAT_EQ(P.Scale, FieldScale(-336.0f));  // computed for the new spawn too
    // The eighth step turns by the old spin of 1 before the spawn draws a new one, so the angle
    // reaches 120.
    EXPECT_FLOAT_EQ(P.AngleY, 8 * 0.25f * 60.0f);   // the angle carries over
    EXPECT_EQ(ActiveCount(Field.Particles), 0);
}

TEST_F(ParticleScene, NearBlocksFallFasterAndAreSpawnedAgainBelowTheScreen)
{
    SetRandSeed(22);
    TKVS3_SM_FallingBlocks Falling;
    Falling.FWakeRate = 0;
    Falling.Init();
    // The speed is the scale times 120 units a second: about 5.6 at the far end and 108 at the
    // near end.
    const std::pair<float, float> Table[] = {{-336, 0.0467f * 120}, {-80, 0.9f * 120}};
    for (auto [Z, Speed] : Table) {
        TKVS3_FallingBlock& P = Falling.Particles[0];
        P.Active = 1;
        P.Z = Z;
        // Set by hand along with the depth, since the fall speed follows the scale and a spawn is
        // what normally derives it.
        P.Scale = (Z + 350) / 300;
        P.Y = 0;
        Falling.Advance(0.5);
        EXPECT_NEAR(-P.Y / 0.5, Speed, 0.05) << Z;
        // Put it just above the limit: the next frame takes it below -180.
        P.Y = -179.99f;
        Falling.Advance(0.1);
        EXPECT_EQ(P.Active, 0);
        EXPECT_GE(P.Y, 192);
    }
}

TEST_F(ParticleScene, ResetRespawnsEverythingWaiting)
{
    TKVS3_SM_FallingBlocks Falling;
    Falling.Init();
    for (int i = 0; i < 100; ++i)
        Falling.Advance(1.0 / 60.0);
    // 100 frames of 1/60 s give about 100 ticks and 200 woken blocks. None can be back in waiting
    // yet: the fastest needs over three seconds to fall from 192 to -180.
    EXPECT_GT(ActiveCount(Falling.Particles), 150);
    Falling.Reset();
    EXPECT_EQ(ActiveCount(Falling.Particles), 0);
    EXPECT_EQ(Falling.Time, 0.0);
}

// The settings go into "ss.dat" under each object's own class name, so the two scenes
// keep separate rates through a save and load.
TEST_F(ParticleScene, EachSceneStoresItsOwnWakeRate)
{
    Init_CommonOID();
    Renderer = std::make_unique<TKVS3_Renderer>();
    auto* Falling = new TKVS3_SM_FallingBlocks();
    auto* Field = new TKVS3_SM_BlockField();
    Renderer->AddMode(Falling);
    Renderer->AddMode(Field);
    for (const char* Key : {"TKVS3_SM_FallingBlocks_FWakeRate", "TKVS3_SM_BlockField_FWakeRate",
                            "TKVS3_SM_BlockField_FBackgroundID"})
        EXPECT_GE(Renderer->Settings->IndexOf(Key), 0) << Key;
    EXPECT_LT(Renderer->Settings->IndexOf("TKVS3_SM_BlockField_IsField"), 0);

    testsupport::ScratchDir Dir;
    const std::string File = (Dir / "ss.dat").string();
    // Two different rates, so a mix-up of the keys would be noticed.
    Falling->FWakeRate = 7;
    Field->FWakeRate = 200;
    Renderer->Settings->SaveToFile(File);
    // Both rates are overwritten after saving, so the values checked below can only have come from
    // the file.
    Falling->FWakeRate = 1;
    Field->FWakeRate = 1;
    Renderer->Settings->LoadFromFile(File);
    EXPECT_EQ(Falling->FWakeRate, 7);
    EXPECT_EQ(Field->FWakeRate, 200);
    Renderer.reset();
    Done_CommonOID();
}


// ---------------------------------------------------------------------------
// Both scenes drawn for real

struct ShowerCase {
    const char* Name;
    int Mode;           // the scene's index in the manager
    uint8_t WakeRate;
    bool BlocksShown;
};

// The base fixture is already a gtest Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ShowerOnScreen : public scenetest::GeneratedGameScene,
                       public ::testing::WithParamInterface<ShowerCase> {};

TEST_P(ShowerOnScreen, BlocksAppearOverTheBackgroundOnceWoken)
{
    const ShowerCase& C = GetParam();
    SetRandSeed(77);
    Renderer->SetMode(C.Mode);
    auto* Scene = static_cast<TKVS3_SM_FallingBlocks*>(Renderer->Modes[size_t(C.Mode)]);
    const bool Field = C.Mode == 0;
    ASSERT_EQ(Scene->IsField, Field ? 1 : 0);
    // The default backgrounds: the desktop capture behind the falling blocks, black
    // behind the field.
    ASSERT_EQ(Scene->FBackgroundID, Field ? 1 : 2);
    const scenetest::Rgb Background = Field ? scenetest::Rgb{0, 0, 0} : CaptureColour;

    DrawFrame(1.0 / 30);  // initialises: every particle spawned and waiting
    // The first frame ran at the scene's previous rate and may have woken blocks, so the new rate
    // is set first and Reset then puts all of them back to waiting.
    Scene->FWakeRate = C.WakeRate;
    Scene->Reset();
    ASSERT_EQ(Scene->Particles.size(), 800u);
    DrawFrame(1.0 / 30);
    EXPECT_EQ(CountOtherThan(ReadFrame(), Background), 0) << "nothing is drawn before a wake";

    // Two seconds for the field (a particle crosses it in 1.8 s), five for the shower.
    const int Frames = Field ? 60 : 150;
    for (int i = 0; i < Frames; ++i)
        DrawFrame(1.0 / 30);
    const scenetest::Frame F = ReadFrame();
    const int Blocks = CountOtherThan(F, Background);
    int Active = 0;
    for (const auto& P : Scene->Particles)
        Active += P.Active;
    // At rate 0 the background must stay untouched for the whole run, and the checks for visible
    // blocks do not apply.
    if (!C.BlocksShown) {
        EXPECT_EQ(Active, 0);
        EXPECT_EQ(Blocks, 0);
        return;
    }
    // In the field a block lives about 1.8 s and 120 are woken a second, so about 218 are in
    // flight at once. The shower wakes about 600 in its five seconds.
    EXPECT_GT(Active, 200);
    // The limits are 614 pixels and, below, 153600 of the 307200 in the frame.
    EXPECT_GT(Blocks, W * H / 500) << "blocks are seen";
    EXPECT_LT(Blocks, W * H / 2) << "the background is still seen around them";
    if (Field) {
        // The field leaves the middle of the screen free: particles start outside the
        // central square and move outward as they come nearer.
        EXPECT_EQ(CountOtherThan(F, Background, W / 2 - 12, H / 2 - 12, W / 2 + 12, H / 2 + 12), 0);
    }
}

// The second value is the scene's index: 1 is the shower and 0 the field. The names become part of
// the test names, so they must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Scenes, ShowerOnScreen,
    ::testing::Values(ShowerCase{"FallingBlocks", 1, 60, true},
                      ShowerCase{"FallingBlocksRateZero", 1, 0, false},
                      ShowerCase{"BlockField", 0, 60, true},
                      ShowerCase{"BlockFieldRateZero", 0, 0, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
