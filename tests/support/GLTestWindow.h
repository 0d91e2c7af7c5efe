#pragma once
// The window and rendering context the GL tests draw into: a visible popup window of
// our own with an initialised context and the unit quad, made the way the graphics
// start-up makes them. Header only, so only the GL test executables need the framework.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/PlatformWindow.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace testsupport {

// Opens the window at (X, Y) with W x H pixels and makes `OGL` on it (depth buffer of
// DepthBits, far plane Far). Returns the window (the caller frees it after FreeOGL), or
// nullptr when no window could be made.
inline TOGL_Window* OpenGLTestWindow(int W, int H, int X, int Y, int DepthBits = 24,
                                     double Far = 1000)
{
    EnsureApplication();
    if (!Z8Timer)
        Init_Z8_Timer();
    auto* window = new TOGL_Window(0, W, H, nullptr, "", 0, WS_POPUP | WS_VISIBLE, X, Y);
    if (!window->Created) {
        delete window;
        return nullptr;
    }
    CreateOGL(0.1, Far, 45);
    TPixelFormatDescriptor pfd;
    FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32,
                              DepthBits, 0, pfd);
    OGL->Init(window->Handle, pfd, W, H, 0);
    OGL->InitQuad();
    QCoreApplication::processEvents();
    return window;
}

// Frees `OGL` and then the window it drew into; the suite tear-down of the GL tests.
inline void CloseGLTestWindow(TOGL_Window*& Window)
{
    FreeOGL();
    delete Window;
    Window = nullptr;
}

// Makes the test window's context current; false when there is none to draw with.
inline bool MakeGLTestCurrent()
{
    if (!OGLReady())
        return false;
    OGL->RC->makeCurrent(OGL->DC);
    return true;
}

// The same, with the viewport set to the whole W x H window.
inline bool MakeGLTestCurrent(int W, int H)
{
    if (!MakeGLTestCurrent())
        return false;
    glViewport(0, 0, W, H);
    return true;
}

// One pixel's colour; alpha is not compared.
struct RGB {
    int r, g, b;
    bool operator==(const RGB&) const = default;
};

// The pixel of the current read buffer at (x, y), row 0 at the bottom.
inline RGB PixelAt(int x, int y)
{
    uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

// "(r,g,b)" of any colour with those three fields.
template <class Colour>
std::string Str(const Colour& c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Every channel within `tol` (drivers round blending and filtering a little differently).
template <class Colour>
::testing::AssertionResult Near(const Colour& got, const Colour& want, int tol = 3)
{
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
        std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Str(got) << " instead of " << Str(want);
}

}  // namespace testsupport
