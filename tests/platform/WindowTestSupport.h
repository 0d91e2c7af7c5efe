#pragma once
// Shared pieces of the window tests: a recording window procedure, pumping the message
// queue until a message shows up, and xdotool on the private display.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/PlatformWindow.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"

namespace wintest {

inline std::vector<MSG>& Received()
{
    static std::vector<MSG> received;
    return received;
}

// Records every message, then lets the default procedure handle it.
inline LRESULT RecordingProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Received().push_back(MSG{Wnd, Msg, wParam, lParam});
    return DefWindowProc(Wnd, Msg, wParam, lParam);
}

// Takes and dispatches messages until Done says so; false when it never did. The limit
// only keeps a broken run from hanging.
inline bool PumpUntil(const std::function<bool()>& Done, double Seconds = 10.0, bool Take = true)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (Take && PeekMessage(msg, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                Received().push_back(msg);
                continue;
            }
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
        if (!Take)
            PeekMessage(msg, 0, PM_NOREMOVE);
        if (Done())
            return true;
        Sleep(5);
    }
    return Done();
}

// As a loop whose frames take no message: Qt turns its events into queued messages,
// which stay there, until Done says so.
inline bool QueueUntil(const std::function<bool()>& Done, double Seconds = 10.0)
{
    return PumpUntil(Done, Seconds, false);
}

inline bool HasMessage(UINT Message, WPARAM wParam = ~WPARAM(0))
{
    for (const MSG& m : Received())
        if (m.message == Message && (wParam == ~WPARAM(0) || m.wParam == wParam))
            return true;
    return false;
}

// Runs an X client on the private display with the arguments split at blanks.
inline void XClient(const std::string& Program, const std::string& Args)
{
    std::vector<std::string> args;
    std::istringstream in(Args);
    for (std::string a; in >> a;)
        args.push_back(a);
    const auto r = testsupport::RunProgram(
        Program, args, {{"DISPLAY", testsupport::PrivateDisplay::Get().Name()}}, 20.0);
    ASSERT_EQ(r.ExitCode, 0) << Program << " " << Args << ": " << r.Stderr;
}

inline void Xdotool(const std::string& Args) { XClient("xdotool", Args); }

}  // namespace wintest
