#pragma once
// The window wrapper of the OpenGL framework: registers the window class "Z8_OGL" (once
// per process; the first registration's procedure serves every later window) and makes
// one window of it, into which a rendering context is created later.
#include <cstdint>
#include <string>

#include "platform/Messages.h"
#include "platform/PlatformWindow.h"

// Hands every message unchanged to DefWindowProc.
LRESULT DefaultGLWindowProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Destroys the window; nothing for a zero handle.
void DestroyGLWindow(HWND Wnd);

class TOGL_Window {
public:
    // Parent: 0 for a top-level window, else one of our handles or an X11 window id.
    // WndProc nullptr: DefaultGLWindowProc. Never raises: when the window cannot be made,
    // Handle is 0 and Created false.
    TOGL_Window(HWND Parent, int32_t Width, int32_t Height, WNDPROC WndProc,
                const std::string& Caption, uint32_t ExStyle, uint32_t Style, int32_t X,
                int32_t Y);
    // Destroys the window only when it was created; the class stays registered.
    virtual ~TOGL_Window();
    TOGL_Window(const TOGL_Window&) = delete;
    TOGL_Window& operator=(const TOGL_Window&) = delete;

    HWND Handle = 0;
    bool Created = false;
};
