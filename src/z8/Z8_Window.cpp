/*
 * Registers one window class and makes a window from it; the constructor records success in
 * Created, which decides whether the destructor has anything to destroy.
 */
#include "z8/Z8_Window.h"

namespace {
constexpr const char* GLWindowClass = "Z8_OGL";
}

LRESULT DefaultGLWindowProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(Wnd, Msg, wParam, lParam);
}

void DestroyGLWindow(HWND Wnd)
{
    if (Wnd != 0)
        DestroyWindow(Wnd);
}

TOGL_Window::TOGL_Window(HWND Parent, int32_t Width, int32_t Height, WNDPROC WndProc,
                         const std::string& Caption, uint32_t ExStyle, uint32_t Style, int32_t X,
                         int32_t Y)
{
    WNDCLASS cls;
    // A change of width or height repaints the whole window, and CS_OWNDC gives each window a
    // device context of its own.
    cls.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    cls.lpfnWndProc = WndProc ? WndProc : DefaultGLWindowProc;
    cls.lpszClassName = GLWindowClass;
    // Fails when the class exists; its first registration's procedure then stays.
    RegisterClass(cls);
    Handle = CreateWindowEx(ExStyle, GLWindowClass, Caption, Style, X, Y, Width, Height, Parent);
    Created = Handle != 0;
}

TOGL_Window::~TOGL_Window()
{
    if (Created)
        DestroyGLWindow(Handle);
}
