// The scene manager's decisions without a GPU: the scene life cycle, setting keys and
// "ss.dat", scene selection and random switching with a seeded generator, splash texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <zip.h>

#include "assets/KVS3_FileSystem.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "scene/KVS3_Renderer.h"
#include "scene/RendererFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Exercises the scene manager's decisions without a GL context, checking indices, settings, clocks
// and texts instead of pixels. The probe scenes count their calls and register one setting of
// their own, and most tests hand them to the manager the fixture has just built. They must be
// created while the global Renderer exists, since that is where they register. Random choices are
// seeded, and the checks are mostly on rules that hold for any sequence, such as no repetition.
// Tests that use files write them to the scratch home and read them back through a new manager or
// a list of archives.
class ProbeScene : public TKVS3_BasicRenderer {
public:
    explicit ProbeScene(const char* AClassName = "TProbeScene") : TKVS3_BasicRenderer(AClassName)
    {
        // Registered by address with its size of 4 bytes, so loading the settings writes straight
        // into the field. The key is built from the class name given to the base, which is why a
        // derived probe gets keys of its own.
        AddSetting("FValue", SL_Binary, &FValue, 4);
    }
    void Init() override
    {
        ++Inits;
        // The tests expect one Reset for each Init; it is the base class that leads from one to
        // the other.
        TKVS3_BasicRenderer::Init();
    }
    void Reset() override
    {
        ++Resets;
        TKVS3_BasicRenderer::Reset();
    }
    void Draw() override
    {
        // The base must run first: on a scene not yet initialised it sets Time back to 0, and an
        // increment made before it would be lost.
        TKVS3_BasicRenderer::Draw();
        ++Draws;
        Time += 1;
    }
    int32_t FValue = 7;
    int Inits = 0;
    int Resets = 0;
    int Draws = 0;
};

// Registers its parent's fields under its own class name.
class DerivedProbe : public ProbeScene {
public:
    DerivedProbe() : ProbeScene("TDerivedProbe") {}
};

class SceneManager : public RendererFixture {
protected:
    // Adds n probe scenes (the second one of a derived class) and returns them.
    std::vector<ProbeScene*> AddProbes(int n)
    {
        std::vector<ProbeScene*> scenes;
        for (int i = 0; i < n; ++i) {
            // There are five names, so n may be at most 5. The empty second one is never used,
            // because index 1 builds a DerivedProbe that brings its own name.
            static const char* const names[] = {"TProbeScene", "", "TProbeC", "TProbeD", "TProbeE"};
            ProbeScene* s = i == 1 ? new DerivedProbe() : new ProbeScene(names[i]);
            // Scenes are appended in order, so in a manager that had none, scenes[i] is the scene
            // with index i.
            Renderer->AddMode(s);
            scenes.push_back(s);
        }
        return scenes;
    }
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        // The entries are read in the order of registration and their names come back in lower
        // case, so a test can compare the whole list at once.
        for (int i = 0; i < Renderer->Settings->Count(); ++i) {
            TOIDEntry e;
            Renderer->Settings->GetEntry(i, e);
            keys.push_back(e.Name);
        }
        return keys;
    }
};

TEST_F(SceneManager, FirstDrawInitialisesOnceAndUnloadMakesTheNextDrawInitialiseAgain)
{
    // This scene is never added to the manager; calling Draw on it directly is enough to run its
    // life cycle.
    ProbeScene scene;
    // A leftover value that the first Init has to clear: Time goes from 5 to 0 and then counts 1
    // and 2.
    scene.Time = 5;
    scene.Draw();
    scene.Draw();
    EXPECT_EQ(scene.Inits, 1);
    EXPECT_EQ(scene.Resets, 1);
    EXPECT_EQ(scene.Draws, 2);
    EXPECT_TRUE(scene.Initialized);
    EXPECT_DOUBLE_EQ(scene.Time, 2.0);  // reset to 0 by Init, then two frames

    scene.Unload();
    EXPECT_FALSE(scene.Initialized);
    scene.Draw();
    EXPECT_EQ(scene.Inits, 2);
    EXPECT_EQ(scene.Resets, 2);
    EXPECT_DOUBLE_EQ(scene.Time, 1.0);
}

TEST_F(SceneManager, DefaultsOfTheBaseClassAndTheManager)
{
    ProbeScene scene;
    EXPECT_EQ(scene.Name, "Unknown");
    EXPECT_EQ(scene.FBackgroundID, -1);
    EXPECT_EQ(scene.FSettingsPage, -1);
    EXPECT_FALSE(scene.Initialized);
    EXPECT_EQ(Renderer->CurrentMode, 0);
    // 65535 means that no scene is previewed; DrawnModeIndex then follows CurrentMode.
    EXPECT_EQ(Renderer->PreviewMode, 65535);
    EXPECT_EQ(Renderer->FCurrentModeStr, "TKVS3_SM_RotatingCube");
    EXPECT_EQ(Renderer->FRandom, 1);
    EXPECT_EQ(Renderer->FRandomTime, 60);
    // Backgrounds added by the user therefore start at index 3.
    EXPECT_EQ(Renderer->BuiltInCount, 3);
}

TEST_F(SceneManager, KeysAreTheObjectsClassNameAndTheManagersOwnHaveNoPrefix)
{
    // The manager registers its three keys on construction, before any scene exists. In each scene
    // the background key precedes FValue because the base constructor runs first.
    AddProbes(2);
    const std::vector<std::string> expected = {
        "fcurrentmodestr",         "frandom",
        "frandomtime",             "tprobescene_fbackgroundid",
        "tprobescene_fvalue",      "tderivedprobe_fbackgroundid",
        "tderivedprobe_fvalue",
    };
    EXPECT_EQ(Keys(), expected);
}

TEST_F(SceneManager, NothingIsRegisteredWhileThereIsNoManager)
{
    // Moving from the global leaves it null while the manager lives on in the local variable, so
    // the scene below finds no manager to register with.
    auto manager = std::move(Renderer);
    ProbeScene orphan;  // must neither throw nor register anywhere
    Renderer = std::move(manager);
    EXPECT_EQ(Renderer->Settings->Count(), 3);
}

TEST_F(SceneManager, SettingsFileRoundTripsAndAStoredClassNameInAnotherCaseSelectsItsScene)
{
    auto scenes = AddProbes(3);
    scenes[0]->FBackgroundID = 2;
    scenes[1]->FValue = 1234;
    // There are only three backgrounds, so 9 is out of range on purpose: saving and loading must
    // neither reject nor correct it.
    scenes[2]->FBackgroundID = 9;
    Renderer->FRandom = 0;
    Renderer->FRandomTime = 17;
    Renderer->FCurrentModeStr = "tDERIVEDprobe";
    Renderer->SaveSettings();
    ASSERT_TRUE(fs::exists(FHome / "sskvs3" / "ss.dat"));
    // The backgrounds file comes with it: no user backgrounds, four zero bytes.
    EXPECT_EQ(testsupport::ReadBytes(FHome / "sskvs3" / "bgs.dat"), std::vector<uint8_t>(4, 0));

    // A new manager stands for the next start of the program. The pointers in scenes belong to the
    // old one and are not used after this.
    Renderer = std::make_unique<TKVS3_Renderer>();
    // The scenes have to be there before LoadSettings: stored values go into registered fields,
    // and the stored name is looked up among the scenes.
    auto fresh = AddProbes(3);
    Renderer->LoadSettings();
    EXPECT_EQ(fresh[0]->FBackgroundID, 2);
    EXPECT_EQ(fresh[1]->FValue, 1234);
    EXPECT_EQ(fresh[1]->FBackgroundID, -1);
    EXPECT_EQ(fresh[2]->FBackgroundID, 9);  // kept, although there is no such background
    EXPECT_EQ(Renderer->FRandom, 0);
    EXPECT_EQ(Renderer->FRandomTime, 17);
    EXPECT_EQ(Renderer->CurrentMode, 1);
    EXPECT_EQ(Renderer->BackgroundCount(), 3);
}

TEST_F(SceneManager, MissingSettingsKeepTheDefaultsAndAnUnknownSceneTurnsRandomOn)
{
    AddProbes(2);
    // Switched off first, so that the 1 expected below can only come from the unknown scene name;
    // there is no settings file to supply it.
    Renderer->FRandom = 0;
    Renderer->FCurrentModeStr = "TNoSuchScene";
    SetRandSeed(3);
    Renderer->LoadSettings();
    EXPECT_EQ(Renderer->FRandom, 1);
    EXPECT_LT(Renderer->CurrentMode, 2);
    EXPECT_EQ(Renderer->FCurrentModeStr,
              Renderer->Modes[Renderer->CurrentMode]->ClassName());
    EXPECT_EQ(Renderer->FRandomTime, 60);
}

TEST_F(SceneManager, SetModeFixesASceneOrTurnsRandomSwitchingOn)
{
    AddProbes(3);
    // Any value other than 0 will do: it makes the clock's restart by SetMode visible.
    Renderer->Time = 12;
    Renderer->SetMode(1);
    EXPECT_EQ(Renderer->CurrentMode, 1);
    EXPECT_EQ(Renderer->FRandom, 0);
    EXPECT_EQ(Renderer->FCurrentModeStr, "TDerivedProbe");
    EXPECT_EQ(Renderer->Time, 0);
    // With three scenes the last valid index is 2; an index past the end throws instead of being
    // clamped.
    EXPECT_THROW(Renderer->SetMode(3), EListError);

    SetRandSeed(11);
    // -1 asks for random switching and also picks a scene at once, so index and name must already
    // agree afterwards.
    Renderer->SetMode(-1);
    EXPECT_EQ(Renderer->FRandom, 1);
    EXPECT_LT(Renderer->CurrentMode, 3);
    EXPECT_EQ(Renderer->FCurrentModeStr, Renderer->Modes[Renderer->CurrentMode]->ClassName());
}

struct PickCase {
    int Scenes;
    uint32_t Seed;
};

class RandomPicks : public SceneManager, public ::testing::WithParamInterface<PickCase> {};

TEST_P(RandomPicks, NeverTheSameSceneTwiceInARow)
{
    const PickCase c = GetParam();
    AddProbes(c.Scenes);
    SetRandSeed(c.Seed);
    // No scene has this index, so the first pick has nothing to avoid. It only gives the loop a
    // valid scene to start from.
    Renderer->CurrentMode = 65535;
    Renderer->PickRandomMode();
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int before = Renderer->CurrentMode;
        Renderer->PickRandomMode();
        const int now = Renderer->CurrentMode;
        ASSERT_LT(now, c.Scenes);
        // A single scene has no alternative, so here the pick must repeat it rather than fail or
        // search for another.
        if (c.Scenes < 2) {
            ASSERT_EQ(now, 0);
        } else {
            ASSERT_NE(now, before);
        }
        if (c.Scenes == 2) {
            ASSERT_EQ(now, 1 - before);  // strict alternation
        }
        seen.insert(now);
        ASSERT_EQ(Renderer->FCurrentModeStr, Renderer->Modes[now]->ClassName());
    }
    // Every index was below the scene count, so a set of that size means that each scene came up
    // within the 200 picks.
    EXPECT_EQ(static_cast<int>(seen.size()), c.Scenes);
}

INSTANTIATE_TEST_SUITE_P(SceneCounts, RandomPicks,
                         ::testing::Values(PickCase{1, 1}, PickCase{2, 2}, PickCase{5, 3},
                                           PickCase{5, 77}));

TEST_F(SceneManager, TheRandomClockSwitchesWhenTheIntervalIsReachedAndCarriesTheExcess)
{
    AddProbes(2);
    SetRandSeed(5);
    Renderer->CurrentMode = 0;
    struct Step {
        double FrameTime;
        bool Switches;
        double TimeAfter;
    };
    // The interval is the default 60. 30 + 29.5 gives 59.5 and stays; 0.5 more reaches exactly 60
    // and switches with 0 left. Then 61 leaves 1, 1 + 58 stays at 59, and 1.25 more makes 60.25,
    // which leaves 0.25. Carrying the rest over keeps late frames from stretching the intervals.
    const Step steps[] = {
        {30.0, false, 30.0}, {29.5, false, 59.5}, {0.5, true, 0.0},
        {61.0, true, 1.0},   {58.0, false, 59.0}, {1.25, true, 0.25},
    };
    for (const Step& s : steps) {
        // With two scenes and no repetition a switch must change the index, so comparing it before
        // and after is enough to detect one.
        const int before = Renderer->CurrentMode;
        Renderer->AdvanceRandomClock(s.FrameTime);
        EXPECT_EQ(Renderer->CurrentMode != before, s.Switches) << s.FrameTime;
        EXPECT_NEAR(Renderer->Time, s.TimeAfter, 1e-9) << s.FrameTime;
    }
}

TEST_F(SceneManager, RandomClockEdgeSettings)
{
    AddProbes(3);
    SetRandSeed(9);
    // An interval of 0 picks a new scene every frame.
    Renderer->FRandomTime = 0;
    for (int i = 0; i < 10; ++i) {
        const int before = Renderer->CurrentMode;
        Renderer->AdvanceRandomClock(0.016);
        EXPECT_NE(Renderer->CurrentMode, before);
    }
    // Only the byte value 1 means random: any other value stops the clock.
    Renderer->FRandomTime = 60;
    // 2 would pass a plain test for non-zero, and 100 seconds would be well past the interval, so
    // a clock that ran would be noticed.
    Renderer->FRandom = 2;
    Renderer->Time = 10;
    const int before = Renderer->CurrentMode;
    Renderer->AdvanceRandomClock(100.0);
    EXPECT_EQ(Renderer->CurrentMode, before);
    // A stopped clock does not even add up time: 10 stays 10.
    EXPECT_EQ(Renderer->Time, 10);
}

TEST_F(SceneManager, ThePreviewedSceneIsDrawnWhileTheRandomClockKeepsSwitching)
{
    AddProbes(5);
    SetRandSeed(21);
    Renderer->PreviewMode = 4;
    // One second per step against an interval of one second makes every round of the loop switch.
    Renderer->FRandomTime = 1;
    std::set<int> current;
    for (int i = 0; i < 20; ++i) {
        Renderer->AdvanceRandomClock(1.0);
        current.insert(Renderer->CurrentMode);
        EXPECT_EQ(Renderer->DrawnModeIndex(), 4);
    }
    // Shows that the clock really moved on beneath the preview; without it, a stopped clock would
    // pass the loop as well.
    EXPECT_GT(current.size(), 1u);
    Renderer->PreviewMode = 65535;
    EXPECT_EQ(Renderer->DrawnModeIndex(), Renderer->CurrentMode);
    Renderer->CurrentMode = 5;  // past the list: nothing is drawn
    EXPECT_EQ(Renderer->DrawnModeIndex(), -1);
}

TEST_F(SceneManager, ABackgroundIndexPastTheListDrawsNoBackgroundAndIsKept)
{
    auto scenes = AddProbes(4);
    scenes[0]->FBackgroundID = -1;
    scenes[1]->FBackgroundID = 2;
    scenes[2]->FBackgroundID = 3;  // "bgs.dat" gone: only the three built-ins
    scenes[3]->FBackgroundID = 1000000;
    // -1 means that no background was chosen. It gives null just like an index past the list, so
    // the caller handles both in one way.
    EXPECT_EQ(Renderer->SceneBackground(0), nullptr);
    ASSERT_NE(Renderer->SceneBackground(1), nullptr);
    EXPECT_EQ(Renderer->SceneBackground(1)->Name, "Screen Capture");
    EXPECT_EQ(Renderer->SceneBackground(2), nullptr);
    EXPECT_EQ(Renderer->SceneBackground(3), nullptr);
    EXPECT_EQ(scenes[2]->FBackgroundID, 3);
    EXPECT_EQ(scenes[3]->FBackgroundID, 1000000);
}

class ThrowingScene : public TKVS3_BasicRenderer {
public:
    ThrowingScene() : TKVS3_BasicRenderer("TThrowingScene") {}
    void Draw() override
    {
        // The base part completes first, so the error comes out of a scene that is already
        // initialised.
        TKVS3_BasicRenderer::Draw();
        throw EListError("scene fault 1234");
    }
};

TEST_F(SceneManager, AnErrorWhileDrawingIsReportedUnderTheManagersPlaceAndEndsTheProgram)
{
    Renderer->AddMode(new ThrowingScene());
    Renderer->CurrentMode = 0;
    Renderer->FRandom = 0;
    Renderer->Initialized = true;  // no GL here: the scene is the first thing drawn
    // The block runs in a child process, whose exit code and error output are matched. The
    // ErrorLog made there does not exist in this process; only the files it wrote are shared, so
    // the report is read from the log folder afterwards.
    EXPECT_EXIT(
        {
            ErrorLog = std::make_unique<TKVS3_ErrorLog>();
            Renderer->Draw();
            std::exit(0);  // not reached: the report ends the process
        },
        ::testing::ExitedWithCode(1), "An Error Occured. Please send the error log to Quillon.");
    std::string report;
    // The name of the log file is not assumed: whatever lies in the folder is joined and searched.
    for (const auto& entry : fs::directory_iterator(FHome / "sskvs3" / "logs"))
        report += testsupport::ReadText(entry.path());
    EXPECT_NE(report.find("TKVS3_Renderer.Draw"), std::string::npos) << report;
    EXPECT_NE(report.find("scene fault 1234"), std::string::npos) << report;
}

// ---------------------------------------------------------------------------
// Splash texts

struct DateCase {
    int Month, Day;
    const char* Text;  // null: an ordinary day
};

class SplashDates : public SceneManager, public ::testing::WithParamInterface<DateCase> {};

TEST_P(SplashDates, SpecialDaysAlwaysGiveTheirTextAndOtherDaysALine)
{
    const DateCase c = GetParam();
    Renderer->Splashes = {"alpha", "beta", "gamma"};
    SetRandSeed(4);
    int32_t index = 1;
    for (int i = 0; i < 20; ++i) {
        // The index goes both ways: the line shown last goes in, so that it is not chosen again,
        // and the new one comes out, or -2 for a special day.
        const int32_t last = index;
        std::string text;
        Renderer->GetSplashOn(c.Month, c.Day, index, text);
        if (c.Text) {
            EXPECT_EQ(index, -2);
            EXPECT_EQ(text, c.Text);
        } else {
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 3);
            // This can be demanded because the list has three lines; with a single one the same
            // line has to repeat.
            EXPECT_NE(index, last);
            EXPECT_EQ(text, Renderer->Splashes[static_cast<size_t>(index)]);
        }
    }
}

// Each special day has a neighbour among the ordinary ones, such as 24 and 25 December or 30 and
// 31 October, so a match on the month alone or one day off would fail.
INSTANTIATE_TEST_SUITE_P(
    Calendar, SplashDates,
    ::testing::Values(DateCase{1, 1, "Happy new year!"}, DateCase{6, 1, "Happy birthday, Tolvek!"},
                      DateCase{10, 31, "OOoooOOOoooo! Spooky!"},
                      DateCase{11, 9, "Happy birthday, vy!"}, DateCase{12, 24, "Merry X-mas!"},
                      DateCase{12, 25, nullptr}, DateCase{1, 2, nullptr},
                      DateCase{6, 2, nullptr}, DateCase{10, 30, nullptr},
                      DateCase{11, 8, nullptr}, DateCase{2, 29, nullptr}));

TEST_F(SceneManager, SplashListsOfOneLineAndNone)
{
    // An index from nowhere in the list: with no lines at all it must be replaced by -1 and the
    // text by a fixed one.
    int32_t index = 5;
    std::string text;
    Renderer->GetSplashOn(3, 3, index, text);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(text, "missingno");

    Renderer->Splashes = {"only"};
    // The first call comes in with -1 from the empty list, the later ones with 0, which must be
    // allowed to repeat.
    for (int i = 0; i < 3; ++i) {
        Renderer->GetSplashOn(3, 3, index, text);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(text, "only");
    }
    // After a date special any line may come, the first included.
    Renderer->Splashes = {"a", "b"};
    std::set<int32_t> after;
    for (uint32_t seed = 0; seed < 20; ++seed) {
        SetRandSeed(seed);
        // Put back in every round, since the line drawn before would otherwise be excluded by the
        // rule against repetition.
        index = -2;
        Renderer->GetSplashOn(3, 3, index, text);
        after.insert(index);
    }
    EXPECT_EQ(after, (std::set<int32_t>{0, 1}));
}

void WriteZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& items)
{
    int error = 0;
    zip_t* zip = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : items) {
        // The source refers to the text without copying it, so items must stay alive until
        // zip_close has read every entry.
        zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

TEST_F(SceneManager, SplashesComeFromTheChosenPackElseTheGameAndStayWhenNeitherHasThem)
{
    const std::string splashes = "assets/kelvaro/texts/splashes.txt";
    const std::string texture = "assets/kelvaro/textures/blocks/dirt.png";
    // This list has CR LF endings and two lines, the pack's a plain LF and one line, so the result
    // shows which archive was read and that no CR is left over.
    WriteZip(FHome / "game.jar", {{splashes, "game one\r\ngame two\r\n"}});
    WriteZip(FHome / "pack.zip", {{splashes, "pack\n"}});
    WriteZip(FHome / "bare.zip", {{texture, "x"}});
    const int32_t oldPack = CurrTexturePackIndex;
    FileSystem = std::make_unique<TKVS3_Filesystem>();
    // The order of these calls fixes the indices that CurrTexturePackIndex refers to: 0 the game,
    // 1 the pack, 2 the pack without splashes.
    FileSystem->AddArchive((FHome / "game.jar").string());
    FileSystem->AddArchive((FHome / "pack.zip").string());
    FileSystem->AddArchive((FHome / "bare.zip").string());
    ASSERT_EQ(FileSystem->ArchiveCount(), 3);

    struct Case {
        int32_t Pack;
        std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {0, {"game one", "game two"}},
        {1, {"pack"}},
        {2, {"game one", "game two"}},  // the pack lacks the file: the game's
    };
    for (const Case& c : cases) {
        CurrTexturePackIndex = c.Pack;
        // Emptied each time, because a load that finds nothing keeps the old lines, and those
        // could pass for this case's result.
        Renderer->Splashes.clear();
        Renderer->LoadSplashes();
        EXPECT_EQ(Renderer->Splashes, c.Lines) << "pack " << c.Pack;
    }

    // No archive holds the file: the previous lines stay.
    FileSystem = std::make_unique<TKVS3_Filesystem>();
    FileSystem->AddArchive((FHome / "bare.zip").string());
    // The only archive left is number 0. The lines expected below are those loaded by the last
    // case of the table.
    CurrTexturePackIndex = 0;
    Renderer->LoadSplashes();
    EXPECT_EQ(Renderer->Splashes, (std::vector<std::string>{"game one", "game two"}));
    FileSystem.reset();
    CurrTexturePackIndex = oldPack;
}

// A splash file of any size costs at most its first megabyte: the lines in it are
// read, the rest is never inflated.
TEST_F(SceneManager, SplashFileIsReadUpToItsFirstMegabyte)
{
    // With its line feed each line takes 1000 bytes, so the number of whole lines within the limit
    // is a plain division.
    const std::string line(999, 'w');
    std::string text;
    while (text.size() < 3 * 1024 * 1024)
        text += line + "\n";
    text += "beyond\n";
    WriteZip(FHome / "game.jar", {{"assets/kelvaro/texts/splashes.txt", text}});
    const int32_t oldPack = CurrTexturePackIndex;
    CurrTexturePackIndex = 0;
    FileSystem = std::make_unique<TKVS3_Filesystem>();
    FileSystem->AddArchive((FHome / "game.jar").string());
    Renderer->LoadSplashes();
    // For a limit of 1048576 bytes this gives 1048 whole lines and a last one of 576 characters.
    // The extra line exists only while the limit is not a multiple of 1000.
    const size_t whole = TKVS3_Renderer::SplashFileLimit / 1000;
    ASSERT_EQ(Renderer->Splashes.size(), whole + 1);  // the last one cut short
    EXPECT_EQ(Renderer->Splashes.front(), line);
    EXPECT_EQ(Renderer->Splashes.back(), line.substr(0, TKVS3_Renderer::SplashFileLimit % 1000));
    FileSystem.reset();
    CurrTexturePackIndex = oldPack;
}

// A splash line longer than any window can show is handed out cut, so no frame lays
// out glyphs that cannot show; ordinary lines come whole.
TEST_F(SceneManager, SplashLinesAreCutToWhatAWindowShows)
{
    // One character in two bytes of UTF-8. The limit counts characters, so 4320 of them take 8640
    // bytes; a cut counted in bytes would return half as many.
    const std::string e = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 20000; ++i)
        accents += e;
    Renderer->Splashes = {std::string(1000000, 'x'), accents, "This is a very long line to test the"};
    const size_t limit = TKVS3_Renderer::SplashCharacterLimit();
    ASSERT_EQ(limit, 4320u);  // no window: the height of the highest screen
    int32_t index = -1;
    std::string text;
    std::set<int32_t> seen;
    // Tries further seeds until each of the three lines has come up, with 40 as the upper bound.
    // The index is carried over, so a line is not drawn twice running.
    for (uint32_t seed = 0; seed < 40 && seen.size() < 3; ++seed) {
        SetRandSeed(seed);
        Renderer->GetSplashOn(3, 3, index, text);
        seen.insert(index);
        if (index == 0)
            EXPECT_EQ(text, std::string(limit, 'x'));
        else if (index == 1)
            EXPECT_EQ(text, accents.substr(0, 2 * limit));
        else
            EXPECT_EQ(text, Renderer->Splashes[2]);
    }
    // Without this check the loop could end with one of the lines never compared.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(Renderer->Splashes[0].size(), 1000000u);  // the list keeps the line whole
}

struct LinesCase {
    std::string Bytes;
    std::vector<std::string> Lines;
};

TEST(SplashLines, SplitAtCrLfOrCrLfUpToAZeroByte)
{
    // A line ending closes a line and opens none, so "one\n" is one line, while an empty line
    // between two endings is kept. Only CR followed by LF counts as a pair, so "\n\r" gives two
    // empty lines. The explicit length 7 carries the text past its zero byte, where reading must
    // stop: "z" and "w" are dropped. "\xA7" stands in a literal of its own because the 6 after it
    // would be taken as a further hex digit.
    const LinesCase cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
        {"a\n\nb\r\n\r\n", {"a", "", "b", ""}},
        {"\n", {""}},
        {"\n\r", {"", ""}},
        {std::string("x\ny\0z\nw", 7), {"x", "y"}},
        {"\xA7" "6gold\n", {"\xA7" "6gold"}},
    };
    for (const LinesCase& c : cases)
        EXPECT_EQ(TKVS3_Renderer::SplitSplashLines(c.Bytes), c.Lines) << c.Bytes;
}

}  // namespace
