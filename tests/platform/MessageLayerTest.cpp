// The message layer driven by real X input on a real window of a private X server.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <algorithm>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/PlatformWindow.h"
#include "platform/WindowTestSupport.h"
#include "support/CloseRequest.h"

using namespace wintest;

namespace {

// Sends real keyboard and pointer input through xdotool to a window and compares the messages that
// come out, either as its window procedure recorded them or as they wait in the queue. PumpUntil
// lets messages reach the procedure, while QueueUntil leaves them waiting, so that merging in the
// queue can be observed. An F12 key sent after the input marks its end. The queue and the record
// of received messages are shared by the tests, so the fixture clears both before each one.
struct Expected {
    UINT Message;
    WPARAM Key;
};

class MessageLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testsupport::PrivateDisplay::Get().Name().empty() ||
            !testsupport::PrivateDisplay::Get().App())
            GTEST_SKIP() << "no private X server";
        ClearMessageQueue();
        Received().clear();
        UnregisterClass("MessageLayerTest");
        RegisterClass(WNDCLASS{CS_DBLCLKS, RecordingProc, "MessageLayerTest"});
        Wnd = CreateWindowEx(0, "MessageLayerTest", "messages", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                             240, 0);
        ASSERT_NE(Wnd, 0u);
        Window = PlatformWindowFromHandle(Wnd);
        ASSERT_TRUE(PumpUntil([&] { return Window->isExposed(); }));
        Id = std::to_string(Window->winId());
        // No --sync: it waits for a change that does not come when nothing changes.
        // A new spot each time, so clicks of earlier tests never pair into a double click.
        static int spot = 0;
        // The spots cycle through x = 90, 120, 150, 180, 210 and 60, all inside the 320 pixel wide
        // window, so two tests in a row never start at the same place.
        spot = (spot + 1) % 6;
        Xdotool("mousemove --window " + Id + " " + std::to_string(60 + 30 * spot) + " 100");
        Xdotool("windowfocus " + Id);
        Settle();
        // Drops what the setup itself caused: the pointer move, the focus change and the sentinel.
        Received().clear();
    }
    void TearDown() override
    {
        // The close tests end with the window already destroyed, and a skipped setup leaves Wnd at
        // 0.
        if (IsOwnWindow(Wnd))
            DestroyWindow(Wnd);
        UnregisterClass("MessageLayerTest");
    }

    // Every event sent so far has been turned into messages once the key-up of a
    // sentinel key arrives (X delivers input in order).
    void Settle()
    {
        Xdotool("key F12");
        // Any F12 release in Received satisfies the wait, so a second call needs the list cleared
        // in between or it returns at once.
        ASSERT_TRUE(PumpUntil([] { return HasMessage(WM_KEYUP, VK_F12); }));
    }

    // The messages of interest received so far, sentinel and motion left out.
    std::vector<Expected> Sequence(bool withMotion = false) const
    {
        std::vector<Expected> out;
        for (const MSG& m : Received()) {
            if (m.wParam == VK_F12 && (m.message == WM_KEYDOWN || m.message == WM_KEYUP))
                continue;
            const bool key = m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP;
            // The strict lower bound leaves motion out and the upper bound stops before the wheel;
            // what remains are presses, releases and double clicks of the three buttons.
            const bool button = m.message > WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK;
            if (key)
                out.push_back({m.message, m.wParam});
            else if (button || (withMotion && m.message == WM_MOUSEMOVE))
                out.push_back({m.message, 0});
        }
        return out;
    }

    HWND Wnd = 0;
    PlatformWindow* Window = nullptr;
    std::string Id;
};

struct InputCase {
    const char* Name;
    const char* Actions;   // xdotool commands separated by ';'
    const char* Cleanup;   // sent after the check, to release what is still held
    std::vector<Expected> Messages;
};

class MessageLayerInput : public MessageLayer, public ::testing::WithParamInterface<InputCase> {};

TEST_P(MessageLayerInput, RealXInputBecomesTheWindowsMessages)
{
    const InputCase& c = GetParam();
    std::istringstream actions(c.Actions);
    // Each piece is a separate xdotool run: "keydown alt;key x;keyup alt" gives three, which keeps
    // alt down across the middle one.
    for (std::string a; std::getline(actions, a, ';');)
        Xdotool(a);
    Settle();
    const auto got = Sequence();
    std::ostringstream seen;
    for (const auto& e : got)
        seen << std::hex << "0x" << e.Message << "/" << e.Key << " ";
    ASSERT_EQ(got.size(), c.Messages.size()) << seen.str();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Message, c.Messages[i].Message) << i << ": " << seen.str();
        EXPECT_EQ(got[i].Key, c.Messages[i].Key) << i << ": " << seen.str();
    }
    // The X server keeps a key or button down beyond the life of this window, so it is released
    // here for the tests that follow.
    if (*c.Cleanup)
        Xdotool(c.Cleanup);
}

// In alt+y, alt is released first, so Y goes down as WM_SYSKEYDOWN but comes up as a plain
// WM_KEYUP. In the double click the second press yields WM_LBUTTONDOWN and then WM_LBUTTONDBLCLK,
// which makes five messages for two clicks.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLayerInput,
    ::testing::Values(
        InputCase{"KeyPressAndRelease", "key a", "",
                  {{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}}},
        InputCase{"HeldKeyHasNoKeyUp", "keydown b", "keyup b", {{WM_KEYDOWN, 'B'}}},
        InputCase{"AltKeyIsTheSystemKey", "keydown alt;key x;keyup alt", "",
                  {{WM_SYSKEYDOWN, VK_MENU},
                   {WM_SYSKEYDOWN, 'X'},
                   {WM_SYSKEYUP, 'X'},
                   {WM_SYSKEYUP, VK_MENU}}},
        InputCase{"KeyUpAfterAltUpIsPlain", "key alt+y", "",
                  {{WM_SYSKEYDOWN, VK_MENU},
                   {WM_SYSKEYDOWN, 'Y'},
                   {WM_SYSKEYUP, VK_MENU},
                   {WM_KEYUP, 'Y'}}},
        InputCase{"ShiftedKey", "keydown shift;key Escape;keyup shift", "",
                  {{WM_KEYDOWN, VK_SHIFT},
                   {WM_KEYDOWN, VK_ESCAPE},
                   {WM_KEYUP, VK_ESCAPE},
                   {WM_KEYUP, VK_SHIFT}}},
        InputCase{"LeftClick", "click 1", "", {{WM_LBUTTONDOWN, 0}, {WM_LBUTTONUP, 0}}},
        InputCase{"RightClick", "click 3", "", {{WM_RBUTTONDOWN, 0}, {WM_RBUTTONUP, 0}}},
        InputCase{"MiddleClick", "click 2", "", {{WM_MBUTTONDOWN, 0}, {WM_MBUTTONUP, 0}}},
        InputCase{"HeldButtonHasNoButtonUp", "mousedown 1", "mouseup 1", {{WM_LBUTTONDOWN, 0}}},
        InputCase{"DoubleClickWithClassStyle", "click --repeat 2 --delay 40 1", "",
                  {{WM_LBUTTONDOWN, 0},
                   {WM_LBUTTONUP, 0},
                   {WM_LBUTTONDOWN, 0},
                   {WM_LBUTTONDBLCLK, 0},
                   {WM_LBUTTONUP, 0}}},
        InputCase{"MotionAloneIsNoButton", "mousemove_relative 15 9", "", {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST_F(MessageLayer, MouseMotionCarriesClientPixels)
{
    Xdotool("mousemove --window " + Id + " 40 30");
    ASSERT_TRUE(PumpUntil([] {
        for (const MSG& m : Received())
            if (m.message == WM_MOUSEMOVE && LOWORD(m.lParam) == 40 && HIWORD(m.lParam) == 30)
                return true;
        return false;
    }));
}

TEST_F(MessageLayer, KeyFlagsMarkReleaseAndAlt)
{
    // The first c is typed with alt held and the second without, giving a system press and release
    // and then a plain pair.
    Xdotool("keydown alt");
    Xdotool("key c");
    Xdotool("keyup alt");
    Xdotool("key c");
    Settle();
    std::vector<uint32_t> flags;
    // WM_CHAR carries a character in wParam, which could equal 'C' too, so it is left out of the
    // count.
    for (const MSG& m : Received())
        if (m.wParam == 'C' && m.message != WM_CHAR)
            flags.push_back(static_cast<uint32_t>(m.lParam));
    ASSERT_EQ(flags.size(), 4u);
    // Bits of lParam: 29 is set while alt is down, 30 when the key was already down before the
    // message, 31 on a release. A release therefore has 30 and 31 set, and the one under alt has
    // 29 as well.
    const uint32_t context = 1u << 29, previous = 1u << 30, transition = 1u << 31;
    EXPECT_EQ(flags[0] & (context | previous | transition), context);               // sys down
    EXPECT_EQ(flags[1] & (context | previous | transition), context | previous | transition);
    EXPECT_EQ(flags[2] & (context | previous | transition), 0u);                    // down
    EXPECT_EQ(flags[3] & (context | previous | transition), previous | transition);  // up
    for (uint32_t f : flags)
        EXPECT_EQ(f & 0xFFFF, 1u);
}

// --- Input that comes faster than a loop takes it --------------------------------------

// The key repeat of the private server, fast while it lives (back to the default after).
struct FastKeyRepeat {
    // The first repeat comes after 50 ms and then 100 a second, so twenty of them take about a
    // quarter of a second.
    FastKeyRepeat() { XClient("xset", "r rate 50 100"); }
    ~FastKeyRepeat() { XClient("xset", "r rate"); }
};

// Counts the presses of a key Qt hands the window, whatever the layer makes of them.
class PressCounter : public QObject {
public:
    // Qt removes the filter when this object is destroyed, so the counter may go before the window
    // does.
    PressCounter(QWindow* Window, int Key) : FKey(Key) { Window->installEventFilter(this); }
    int Presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == FKey)
            ++Presses;
        // False passes the event on, so the message layer still sees it.
        return false;
    }

private:
    int FKey;
};

// Holds b through two rounds of repeats with one drain of the queue in between, then releases it.
// The repeat counts of the messages must add up to the presses Qt delivered, so merging may
// neither lose nor invent one.
TEST_F(MessageLayer, HeldKeyWaitsAsOnePressWithItsRepeatsCounted)
{
    FastKeyRepeat fast;
    PressCounter counter(Window, Qt::Key_B);
    const auto queuedKeys = [this] {
        std::vector<MSG> keys;
        for (const MSG& m : QueuedMessages())
            if (m.hwnd == Wnd && m.wParam == 'B' &&
                (m.message == WM_KEYDOWN || m.message == WM_KEYUP))
                keys.push_back(m);
        return keys;
    };
    // Gives the repeat count from the low word only while exactly one press is waiting. If the
    // repeats were queued one by one this would stay 0 and the wait would fail.
    const auto waitingRepeats = [&] {
        const auto keys = queuedKeys();
        return keys.size() == 1 && keys[0].message == WM_KEYDOWN ? keys[0].lParam & 0xFFFF : 0;
    };
    constexpr LPARAM previous = LPARAM(1) << 30;

    Xdotool("keydown b");
    ASSERT_TRUE(QueueUntil([&] { return waitingRepeats() >= 20; }))
        << queuedKeys().size() << " key messages waiting";
    // A loop takes the press; the repeats after it wait as one message again.
    std::vector<MSG> taken;
    for (MSG m; PeekMessage(m, 0, PM_REMOVE);)
        if (m.hwnd == Wnd && m.message == WM_KEYDOWN && m.wParam == 'B')
            taken.push_back(m);
    ASSERT_TRUE(QueueUntil([&] { return waitingRepeats() >= 20; }))
        << queuedKeys().size() << " key messages waiting";
    Xdotool("keyup b");
    ASSERT_TRUE(QueueUntil([&] {
        const auto keys = queuedKeys();
        return !keys.empty() && keys.back().message == WM_KEYUP;
    }));

    // The release right behind the press that holds the repeats.
    const auto waiting = queuedKeys();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].message, WM_KEYDOWN);
    EXPECT_NE(waiting[0].lParam & previous, 0) << "a repeat of a press already taken";
    EXPECT_EQ(waiting[1].message, WM_KEYUP);
    // The last waiting press joins those taken, so the sum covers the whole hold: counts of 25 and
    // 22, for example, need 47 presses seen by Qt.
    taken.push_back(waiting[0]);
    EXPECT_EQ(taken[0].lParam & previous, 0) << "the first press";
    LPARAM counted = 0;
    for (const MSG& m : taken)
        counted += m.lParam & 0xFFFF;
    EXPECT_EQ(counted, counter.Presses);
}

// A queued message as the cases below describe it: two numbers from its parameters.
struct Waiting {
    UINT Message;
    // Both stay 0 where a message has nothing to compare, so a case can write {WM_LBUTTONDOWN}
    // alone.
    int A = 0, B = 0;
    bool operator==(const Waiting&) const = default;
};
void PrintTo(const Waiting& w, std::ostream* os)
{
    *os << std::hex << "0x" << w.Message << std::dec << "(" << w.A << "," << w.B << ")";
}

Waiting Describe(const MSG& m)
{
    switch (m.message) {
    case WM_MOUSEMOVE:
    case WM_SIZE: return {m.message, LOWORD(m.lParam), HIWORD(m.lParam)};
    // The turn is a signed 16-bit number in the high word; without the cast a negative turn would
    // read as a large positive one.
    case WM_MOUSEWHEEL: return {m.message, static_cast<int16_t>(HIWORD(m.wParam))};
    case WM_ACTIVATE: return {m.message, LOWORD(m.wParam)};
    default: return {m.message};
    }
}

struct WaitingCase {
    const char* Name;
    // One step a string: xdotool's arguments ({ours} and {other} stand for the windows),
    // or "close" for the window manager's close request.
    std::vector<std::string> Steps;
    std::vector<Waiting> Queued;  // our window's mouse, size, focus and close messages
};
void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.Name; }

class MessageLayerWaiting : public MessageLayer,
                            public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(MessageLayerWaiting, InputWaitsMergedUntilALoopTakesIt)
{
    const WaitingCase& c = GetParam();
    const HWND other = CreateWindowEx(0, "MessageLayerTest", "other", WS_POPUP | WS_VISIBLE, 400,
                                      0, 100, 100, 0);
    ASSERT_NE(other, 0u);
    // A failed ASSERT returns from the test at once; the destructor still destroys the second
    // window.
    struct Destroy {
        HWND Wnd;
        ~Destroy() { DestroyWindow(Wnd); }
    } destroyOther{other};
    ASSERT_TRUE(PumpUntil([&] { return PlatformWindowFromHandle(other)->isExposed(); }));
    // Showing the second window may have moved the focus, so it goes back to ours, and the
    // messages this makes are taken before the steps begin.
    Xdotool("windowfocus " + Id);
    Settle();
    const std::string otherId = std::to_string(PlatformWindowFromHandle(other)->winId());

    size_t sentinels = 0;
    for (std::string step : c.Steps) {
        for (const auto& [name, id] : {std::pair{"{ours}", Id}, {"{other}", otherId}})
            if (const size_t at = step.find(name); at != std::string::npos)
                step.replace(at, std::string(name).size(), id);
        if (step == "close")
            ASSERT_TRUE(testsupport::SendCloseRequest(testsupport::PrivateDisplay::Get().Name(),
                                                      static_cast<uint32_t>(Window->winId())));
        else
            Xdotool(step);
        // Each step arrives on a frame of its own: its events are queued once a key
        // sent after them is (X delivers input in order).
        Xdotool("key F12");
        ++sentinels;
        // Nothing takes messages here, so the releases pile up and step n waits for n of them.
        // Those for either window count, because after a focus step the key may go to the other
        // one.
        ASSERT_TRUE(QueueUntil([sentinels] {
            return std::ranges::count_if(QueuedMessages(), [](const MSG& m) {
                       return m.message == WM_KEYUP && m.wParam == VK_F12;
                   }) == static_cast<std::ptrdiff_t>(sentinels);
        }));
    }

    std::vector<Waiting> queued;
    int paints = 0;
    for (const MSG& m : QueuedMessages()) {
        if (m.hwnd != Wnd)
            continue;
        paints += m.message == WM_PAINT ? 1 : 0;
        if ((m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEWHEEL) || m.message == WM_SIZE ||
            m.message == WM_ACTIVATE || m.message == WM_CLOSE)
            queued.push_back(Describe(m));
    }
    EXPECT_EQ(queued, c.Queued);
    EXPECT_LE(paints, 1);
}

// A later move replaces a waiting one even though F12 messages lie between them, but a button
// message stops that: 10,10 gives way to 20,20 before the click, and 30,30 to 40,40 after it.
// Three wheel clicks of 120 wait as one turn of 360.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLayerWaiting,
    ::testing::Values(
        WaitingCase{"MovesWaitAsTheLatest",
                    {"mousemove --window {ours} 10 10", "mousemove --window {ours} 20 30",
                     "mousemove --window {ours} 40 50"},
                    {{WM_MOUSEMOVE, 40, 50}}},
        WaitingCase{"AClickKeepsTheMovesApart",
                    {"mousemove --window {ours} 10 10", "mousemove --window {ours} 20 20",
                     "click 1", "mousemove --window {ours} 30 30",
                     "mousemove --window {ours} 40 40"},
                    {{WM_MOUSEMOVE, 20, 20},
                     {WM_LBUTTONDOWN},
                     {WM_LBUTTONUP},
                     {WM_MOUSEMOVE, 40, 40}}},
        WaitingCase{"WheelTurnsAddUp", {"click 4", "click 4", "click 4"}, {{WM_MOUSEWHEEL, 360}}},
        WaitingCase{"SizeWaitsAsTheLatest",
                    {"windowsize --sync {ours} 200 150", "windowsize --sync {ours} 260 190",
                     "windowsize --sync {ours} 240 170"},
                    {{WM_SIZE, 240, 170}}},
        WaitingCase{"FocusWaitsAsTheLatest",
                    {"windowfocus {other}", "windowfocus {ours}", "windowfocus {other}",
                     "windowfocus {ours}"},
                    {{WM_ACTIVATE, int(WA_ACTIVE)}}},
        WaitingCase{"OneCloseRequestWaits", {"close", "close", "close"}, {{WM_CLOSE}}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST_F(MessageLayer, CloseRequestIsWmCloseAndTheDefaultProcedureDestroys)
{
    ASSERT_TRUE(testsupport::SendCloseRequest(testsupport::PrivateDisplay::Get().Name(),
                                              static_cast<uint32_t>(Window->winId())));
    ASSERT_TRUE(PumpUntil([] { return HasMessage(WM_CLOSE); }));
    // The recording procedure passed it on to DefWindowProc, which destroyed the window
    // after sending WM_DESTROY.
    EXPECT_TRUE(HasMessage(WM_DESTROY));
    EXPECT_FALSE(IsOwnWindow(Wnd));
    EXPECT_FALSE(IsWindowVisible(Wnd));
    EXPECT_FALSE(DestroyWindow(Wnd));
}

TEST_F(MessageLayer, AltF4ClosesThroughTheDefaultProcedure)
{
    Xdotool("key alt+F4");
    // The test sends no close request of its own; WM_CLOSE has to follow from the key combination.
    ASSERT_TRUE(PumpUntil([] { return HasMessage(WM_CLOSE); }));
    EXPECT_FALSE(IsOwnWindow(Wnd));
}

TEST_F(MessageLayer, ResizeIsWmSizeInPixels)
{
    Xdotool("windowsize --sync " + Id + " 200 150");
    ASSERT_TRUE(PumpUntil([] {
        for (const MSG& m : Received())
            if (m.message == WM_SIZE && m.wParam == SIZE_RESTORED && m.lParam == MAKELPARAM(200, 150))
                return true;
        return false;
    }));
    // The client area must agree with the message; its origin is 0,0, so Right and Bottom are the
    // width and height.
    RECT r;
    ASSERT_TRUE(GetClientRect(Wnd, r));
    EXPECT_EQ(r.Right, 200);
    EXPECT_EQ(r.Bottom, 150);
}

TEST_F(MessageLayer, PeekTakesOneMessageAndQuitComesLast)
{
    PostMessage(Wnd, WM_USER, 1, 0);
    // Posted between the two user messages, yet expected after both: a quit waits until the other
    // posted messages are taken. Its wParam carries the exit code 7.
    PostQuitMessage(7);
    PostMessage(Wnd, WM_USER, 2, 0);
    // Only our posted messages count here: drop what the window made meanwhile.
    std::vector<MSG> taken;
    MSG m;
    while (PeekMessage(m, 0, PM_REMOVE))
        if (m.message == WM_USER || m.message == WM_QUIT)
            taken.push_back(m);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].wParam, 1u);
    EXPECT_EQ(taken[1].wParam, 2u);
    EXPECT_EQ(taken[2].message, WM_QUIT);
    EXPECT_EQ(taken[2].wParam, 7u);
    EXPECT_FALSE(PostMessage((HWND(1) << 62) | 0xFFFFFF, WM_USER, 0, 0));
}

TEST_F(MessageLayer, ShowCursorFalseBlanksOurWindows)
{
    // The display count starts at 0, so hiding gives -1 and showing brings it back to 0. The
    // cursor is blank while the count is negative, also over a window created meanwhile. The calls
    // must balance, or later tests would start with a hidden cursor.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(Window->cursor().shape(), Qt::BlankCursor);
    const HWND second = CreateWindowEx(0, "MessageLayerTest", "", WS_POPUP, 0, 0, 10, 10, 0);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(PlatformWindowFromHandle(second)->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_EQ(Window->cursor().shape(), Qt::ArrowCursor);
    DestroyWindow(second);
}

TEST_F(MessageLayer, TheQtLoopDispatchesQueuedMessages)
{
    // Inside the application's loop no PeekMessage runs: the loop itself must deliver.
    PostMessage(Wnd, WM_USER, 42, 0);
    // Since the quit comes after posted messages, the loop delivers WM_USER before exec returns.
    PostQuitMessage(0);
    testsupport::PrivateDisplay::Get().App()->exec();
    EXPECT_TRUE(HasMessage(WM_USER, 42));
}

}  // namespace
