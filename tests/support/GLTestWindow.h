#pragma once
// The window and rendering context the GL tests draw into: a visible popup window of
// our own with an initialised context and the unit quad, made the way the graphics
// start-up makes them. Header only, so only the GL test executables need the framework.
#include <epoxy/gl.h>

#include <QCoreApplication>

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

}  // namespace testsupport
