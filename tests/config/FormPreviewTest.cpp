// The dialog's preview window for real: opened with the Preview button on a generated
// game, drawing with Mesa's software renderer, clicked in its GL child window, and
// read back from the X server's screen.
#include <epoxy/gl.h>

#include <QCursor>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QTimer>
#include <cstdlib>

#include "config/DialogFixture.h"
#include "config/GradientButton.h"
#include "platform/Dialogs.h"
#include "platform/PlatformWindow.h"
#include "support/CubeModel.h"

namespace dialogtest {
namespace {

// The rendering context's clear colour, also the preview form's colour.
const QColor ClearColour(155, 147, 206);

class PreviewWindowTest : public DialogFixture {
protected:
    void TearDown() override
    {
        SetMessageBoxHook({});
        DialogFixture::TearDown();
        TearDownTimer();
    }

    void OpenPreview()
    {
        QTest::mouseClick(FrmConfig->GradientButton1, Qt::LeftButton);
        ASSERT_TRUE(FrmPreview->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmPreview));
        Settle(100);
    }

    QWindow* Child() const { return PlatformWindowFromHandle(FrmPreview->ChildWnd); }

    // The preview's client area as the X server shows it.
    QImage Shown() const
    {
        QCoreApplication::processEvents();
        glFinish();
        const QRect r = FrmPreview->geometry();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Replaces the frame timer by one whose clock counts its readings (every frame reads
    // it once); Frozen stops its time, so the rate it shows stays as set.
    void UseCountingTimer(bool Frozen)
    {
        SavedTimer = std::move(Z8Timer);
        Z8Timer = std::make_unique<TZ8_Timer>(1000000, [this, Frozen] {
            ++Readings;
            return Frozen ? int64_t(0) : int64_t(Readings) * 10000;  // 10 ms a reading
        });
    }
    void TearDownTimer()
    {
        if (SavedTimer)
            Z8Timer = std::move(SavedTimer);
    }

    // Frames keep coming while the preview is open: waits until Count more frames were
    // drawn (a guard against a preview that stopped drawing, not a speed limit).
    void WaitFrames(int Count = 3)
    {
        const int64_t until = Readings + Count;
        for (int i = 0; i < 1000 && Readings < until; ++i)
            Settle(10);
        EXPECT_GE(Readings, until) << "the preview stopped drawing";
    }

    std::unique_ptr<TZ8_Timer> SavedTimer;
    int64_t Readings = 0;

    // Nothing of an opening is left: context, child window, audio, atlas, model buffer,
    // timer and idle handler.
    void ExpectNothingLeft(HWND Child)
    {
        EXPECT_FALSE(FrmPreview->isVisible());
        EXPECT_EQ(OGL, nullptr);
        EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
        EXPECT_EQ(FrmPreview->ChildWnd, 0u);
        EXPECT_EQ(PlatformWindowFromHandle(Child), nullptr);
        EXPECT_EQ(SoundSystem, nullptr);
        EXPECT_EQ(BlockAtlas, nullptr);
        EXPECT_EQ(Models->VBO(), nullptr);
        EXPECT_FALSE(FrmPreview->RenderTimer->isActive());
        EXPECT_FALSE(Application->HasOnIdle());
    }
};

TEST_F(PreviewWindowTest, OpensAndClosesTwiceLeavingNothingBehind)
{
    SET_MUSIC = true;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OpenPreview();
        const HWND child = FrmPreview->ChildWnd;
        ASSERT_NE(child, 0u);
        EXPECT_TRUE(OGLReady());
        EXPECT_NE(SoundSystem, nullptr) << "music on opens the audio device";
        EXPECT_NE(BlockAtlas, nullptr);
        EXPECT_NE(Models->VBO(), nullptr);
        EXPECT_TRUE(Application->HasOnIdle());
        // It draws: the scene covers the client area with something other than the form.
        UseCountingTimer(false);
        WaitFrames();
        TearDownTimer();
        const QImage shown = Shown();
        EXPECT_NE(shown.pixelColor(shown.width() / 2, shown.height() / 2), ClearColour);
        FrmPreview->close();
        Settle();
        ExpectNothingLeft(child);
    }
}

TEST_F(PreviewWindowTest, PreviewWhileOpenClosesSavesAndOpensAgain)
{
    OpenPreview();
    const HWND first = FrmPreview->ChildWnd;
    // A scene setting changed, so the save as the preview opens again writes the file
    // (one this run did not change is not made again once someone removed it).
    fs::remove(fs::path(GetDataDir()) / "ss.dat");
    Renderer->FRandomTime += 1;
    QTest::mouseClick(FrmConfig->GradientButton1, Qt::LeftButton);
    EXPECT_TRUE(fs::exists(fs::path(GetDataDir()) / "ss.dat"));
    EXPECT_TRUE(FrmPreview->isVisible());
    EXPECT_TRUE(OGLReady());
    EXPECT_NE(FrmPreview->ChildWnd, first) << "a new child window and context";
    EXPECT_EQ(PlatformWindowFromHandle(first), nullptr);
}

TEST_F(PreviewWindowTest, ClosingTheDialogClosesThePreviewFirst)
{
    SET_MUSIC = true;
    OpenPreview();
    const HWND child = FrmPreview->ChildWnd;
    QTest::mouseClick(FrmConfig->CloseButton, Qt::LeftButton);
    Settle();
    EXPECT_FALSE(FrmConfig->isVisible());
    ExpectNothingLeft(child);
    for (const char* name : {"ss.dat", "bgs.dat", "models.dat", "blocks.dat"})
        EXPECT_TRUE(fs::exists(fs::path(GetDataDir()) / name)) << name;
}

// --- Frame rate colours ---------------------------------------------------------------

struct FpsCase {
    int FPS;
    QColor Colour;
};
void PrintTo(const FpsCase& c, std::ostream* os) { *os << c.FPS; }

class FpsColourTest : public PreviewWindowTest, public ::testing::WithParamInterface<FpsCase> {};

TEST_P(FpsColourTest, ShowsTheRateInItsColour)
{
    // On the model page with nothing edited only the rate and the close picture appear.
    ConfigPageIndex = 4;
    PreviewModel = nullptr;
    OpenPreview();
    // A clock that stands still closes no history slot: the rate stays as set here.
    UseCountingTimer(true);
    const int fps = GetParam().FPS;
    for (int i = 0; i < 10; ++i)
        Z8Timer->History[i] = static_cast<uint32_t>(fps / 10 + (i < fps % 10 ? 1 : 0));
    ASSERT_EQ(Z8Timer->GetFPS(), fps);
    WaitFrames();
    const QImage shown = Shown();

    const QColor colours[3] = {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
    int found[3] = {};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            for (int k = 0; k < 3; ++k)
                found[k] += shown.pixelColor(x, y) == colours[k];
    for (int k = 0; k < 3; ++k) {
        if (colours[k] == GetParam().Colour)
            EXPECT_GT(found[k], 20) << "the text in " << k;
        else
            EXPECT_EQ(found[k], 0) << "no text in " << k;
    }
    // The centre shows the cleared frame only.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), ClearColour);
}

INSTANTIATE_TEST_SUITE_P(Rates, FpsColourTest,
                         ::testing::Values(FpsCase{50, QColor(0, 255, 0)},
                                           FpsCase{49, QColor(255, 255, 0)},
                                           FpsCase{30, QColor(255, 255, 0)},
                                           FpsCase{29, QColor(255, 0, 0)}),
                         [](const auto& p) { return std::to_string(p.param.FPS); });

// --- Close corner, full screen --------------------------------------------------------

struct CornerCase {
    const char* Name;
    int FromRight;  // x = width - FromRight
    int Y;          // negative: from the picture's bottom edge, CloseImageHeight + 5 - Y
    bool Closes;
};
void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.Name; }

class CloseCornerTest : public PreviewWindowTest, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(CloseCornerTest, ClosesOnlyInsideThePicturesBounds)
{
    OpenPreview();
    const CornerCase& c = GetParam();
    ASSERT_GT(CloseImageWidth, 0);
    const int x = FrmPreview->width() - c.FromRight;
    const int y = c.Y >= 0 ? c.Y : CloseImageHeight + 5 + (-c.Y - 1);
    const HWND child = FrmPreview->ChildWnd;
    QTest::mouseClick(Child(), Qt::LeftButton, {}, QPoint(x, y));
    Settle();
    EXPECT_EQ(FrmPreview->isVisible(), !c.Closes);
    if (c.Closes)
        ExpectNothingLeft(child);
}

INSTANTIATE_TEST_SUITE_P(
    Corner, CloseCornerTest,
    ::testing::Values(CornerCase{"right_edge", 5, 5, true},
                      CornerCase{"one_past_the_right_edge", 4, 5, false},
                      CornerCase{"top_edge", 10, 5, true},
                      CornerCase{"one_above", 10, 4, false},
                      CornerCase{"bottom_edge", 10, -1, true},
                      CornerCase{"one_below", 10, -2, false}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(PreviewWindowTest, LeftEdgeOfTheCloseCornerIsIncluded)
{
    OpenPreview();
    const int x = FrmPreview->width() - 5 - CloseImageWidth;
    QTest::mouseClick(Child(), Qt::LeftButton, {}, QPoint(x - 1, 10));
    Settle();
    EXPECT_TRUE(FrmPreview->isVisible());
    QTest::mouseClick(Child(), Qt::LeftButton, {}, QPoint(x, 10));
    Settle();
    EXPECT_FALSE(FrmPreview->isVisible());
}

TEST_F(PreviewWindowTest, DoubleClickTogglesFullScreenAndRestoresTheBounds)
{
    OpenPreview();
    const QRect windowed(120, 70, 474, 447);
    FrmPreview->setGeometry(windowed);
    Settle();
    ASSERT_EQ(FrmPreview->geometry(), windowed);

    QTest::mouseDClick(Child(), Qt::LeftButton, {}, QPoint(200, 200));
    Settle(100);
    const QRect screen(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(FrmPreview->geometry(), screen);
    EXPECT_TRUE(FrmPreview->isVisible());
    RECT client;
    ASSERT_TRUE(GetClientRect(FrmPreview->ChildWnd, client));
    EXPECT_EQ(client.Right, screen.width());
    EXPECT_EQ(client.Bottom, screen.height());
    ASSERT_TRUE(OGLReady());
    EXPECT_EQ(OGL->Width, screen.width());
    EXPECT_EQ(FrmPreview->cursor().shape(), Qt::ArrowCursor);

    QTest::mouseDClick(Child(), Qt::LeftButton, {}, QPoint(200, 200));
    Settle(100);
    EXPECT_EQ(FrmPreview->geometry(), windowed);
    ASSERT_TRUE(GetClientRect(FrmPreview->ChildWnd, client));
    EXPECT_EQ(client.Right, windowed.width());
    EXPECT_EQ(OGL->Width, windowed.width());
    EXPECT_EQ(FrmPreview->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_TRUE(FrmPreview->RenderTimer->isActive()) << "drawing again after the restore";
}

// The pointer really moves (on the test's own X server); the form follows it by the
// distance moved since the button went down, and not at all in full screen.
TEST_F(PreviewWindowTest, DragMovesTheFormByThePointersWayExceptInFullScreen)
{
    OpenPreview();
    FrmPreview->move(100, 100);
    Settle();
    auto drag = [this](QPoint By) {
        const QPoint start = FrmPreview->geometry().topLeft() + QPoint(200, 200);
        QCursor::setPos(start);
        Settle();
        QTest::mousePress(Child(), Qt::LeftButton, {}, QPoint(200, 200));
        Settle();
        QCursor::setPos(start + By);
        Settle();
        QTest::mouseMove(Child(), QPoint(200, 200) + By);
        Settle();
        QTest::mouseRelease(Child(), Qt::LeftButton, {}, QPoint(200, 200) + By);
        Settle();
    };
    drag(QPoint(37, 21));
    EXPECT_EQ(FrmPreview->pos(), QPoint(137, 121));
    EXPECT_TRUE(FrmPreview->isVisible());

    QTest::mouseDClick(Child(), Qt::LeftButton, {}, QPoint(200, 200));
    Settle(100);
    drag(QPoint(-30, 40));
    EXPECT_EQ(FrmPreview->pos(), QPoint(0, 0));
}

// --- The editor pages -----------------------------------------------------------------

TEST_F(PreviewWindowTest, ModelPageSpinsTheEditedModel)
{
    TKVS_Model* cube = testsupport::AddCubeModel("cube");
    ConfigPageIndex = 4;
    PreviewModel = cube;
    ModelSlotTextures.fill(0);
    OpenPreview();
    UseCountingTimer(false);
    WaitFrames();
    QImage shown = Shown();
    EXPECT_NE(shown.pixelColor(shown.width() / 2, shown.height() / 2), ClearColour);
    PreviewModel = nullptr;
    WaitFrames();
    shown = Shown();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), ClearColour);
}

// --- OpenGL below 3.0 -----------------------------------------------------------------

TEST_F(PreviewWindowTest, OldOpenGLShowsTheBoxAndKeepsNothing)
{
    // Mesa reads the override when this process makes its first context.
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    std::vector<std::string> boxes;
    SetMessageBoxHook([&boxes](const std::string& Text, const std::string& Caption, uint32_t) {
        boxes.push_back(Caption + ": " + Text);
        return IDOK;
    });
    QTest::mouseClick(FrmConfig->GradientButton1, Qt::LeftButton);
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    if (boxes.empty() && OGLReady())
        GTEST_SKIP() << "an earlier context of this process fixed the version";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: OpenGL 3.0 or Higher Required. 2.1.0 Detected.");
    EXPECT_FALSE(FrmPreview->isVisible());
    EXPECT_EQ(OGL, nullptr);
    EXPECT_EQ(FrmPreview->ChildWnd, 0u);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

}  // namespace
}  // namespace dialogtest
