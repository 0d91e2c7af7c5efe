#include <epoxy/gl.h>

#include "scene/KVS3_Window.h"

#include "assets/KVS3_Image.h"
#include "audio/KVS3_SoundSystem.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/PlatformWindow.h"
#include "platform/ScreenHold.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

std::unique_ptr<TKVS_Image> BlockAtlas;
TKVS_Window* ScreensaverWindow = nullptr;

uint8_t MultisampleSamples(uint8_t Index)
{
    constexpr size_t count = sizeof MultisampleLevels / sizeof MultisampleLevels[0];
    return Index < count ? MultisampleLevels[Index] : 0;
}

std::string JoinGLVersion(const std::array<uint8_t, 4>& Version)
{
    return std::to_string(Version[0]) + "." + std::to_string(Version[1]) + "." +
           std::to_string(Version[2]) + "." + std::to_string(Version[3]);
}

std::string GLTooOldMessage(const std::array<uint8_t, 4>& Version)
{
    return "OpenGL 3.0 or Higher Required. " + std::to_string(Version[0]) + "." +
           std::to_string(Version[1]) + "." + std::to_string(Version[2]) + " Detected.";
}

std::string ShadingLanguageVersionFrom(const char* Text, bool QueryFailed, bool HasARB100)
{
    if (QueryFailed)
        return HasARB100 ? "1.00" : "0.0";
    return Text ? Text : "";
}

namespace {

std::string GLStringText(GLenum Name)
{
    const GLubyte* text = glGetString(Name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool HasARBShadingLanguage100()
{
    try {
        return epoxy_has_gl_extension("GL_ARB_shading_language_100");
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string GetShadingLanguageVersion()
{
    try {
        // An error left over from earlier calls would otherwise read as this query's.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION);
        const bool failed = glGetError() != GL_NO_ERROR;
        return ShadingLanguageVersionFrom(reinterpret_cast<const char*>(text), failed,
                                          failed && HasARBShadingLanguage100());
    } catch (...) {
        return ShadingLanguageVersionFrom(nullptr, true, HasARBShadingLanguage100());
    }
}

void MakeBlockAtlas()
{
    BlockAtlas.reset();
    if (PackedImage)
        BlockAtlas = std::make_unique<TKVS_Image>(
            PackedImage->Pixels.data(), PackedImage->SizePx, PackedImage->SizePx, 32, GL_RGBA,
            GL_BGRA, GL_UNSIGNED_BYTE, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, false);
}

void InitGLScene(HWND Window, int32_t Width, int32_t Height)
{
    // The previous atlas texture belongs to the context about to be replaced, so it goes
    // now, while that context is current: deleted later, its name would hit a texture of
    // the new context (the font's, say).
    if (BlockAtlas) {
        if (!OGLReady())
            BlockAtlas->TexName = 0;  // its context is gone, and the texture with it
        BlockAtlas.reset();
    }
    CreateOGL(0.1, 40000, 45);
    TPixelFormatDescriptor descriptor;
    FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32, 16,
                              0, descriptor);
    OGL->Init(Window, descriptor, Width, Height, MultisampleSamples(GFX_MULTISAMPLE));
    if (!OGL->TakeWindowSize())
        throw Exception("InitGLScene: the window is gone");
    OGL->Clear();
    OGL->SwapBuffers();
    GLInitialized = true;

    GLVersionText = JoinGLVersion(OGL->GLVersion);
    GLVendor = GLStringText(GL_VENDOR);
    GLRenderer = GLStringText(GL_RENDERER);
    GLSLVersion = GetShadingLanguageVersion();
    if (OGL->GLVersion[0] < 3) {
        GLTooOld = true;
        return;
    }

    OGL->SetVSync(GFX_VSYNC);
    OGL->InitQuad();
    if (Renderer)
        Renderer->Init();

    MakeBlockAtlas();
    if (Models)
        Models->Build();

    if (!IsPreview && SET_MUSIC) {
        // The previous system goes first: two open at once would share the current
        // context.
        SoundSystem.reset();
        SoundSystem = std::make_unique<TKVS_SoundSystem>(1);
    }

    if (Z8Timer) {
        Z8Timer->Reset();
        Z8Timer->Update();
    }
}

void FreeGLScene()
{
    if (OGLReady()) {
        BlockAtlas.reset();
        if (Renderer)
            Renderer->Unload();
    } else if (BlockAtlas) {
        BlockAtlas->TexName = 0;  // no context to delete it in
        BlockAtlas.reset();
    }
    if (Models)
        Models->FreeVBO();
    FreeOGL();
}

// ---------------------------------------------------------------------------
// The screensaver window.

LRESULT ScreensaverWndProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_SIZE:
        if (OGL && OGL->IsReady())
            OGL->Resize(LOWORD(static_cast<uintptr_t>(lParam)),
                        HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    case WM_ACTIVATE:
        if (ScreensaverWindow)
            ScreensaverWindow->Active = HIWORD(wParam) == 0;
        return 0;
    case WM_PAINT:
    case WM_MOUSEMOVE:
        return 0;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYUP:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (ScreensaverWindow)
            ScreensaverWindow->Terminated = true;
        return 0;
    default:
        return DefWindowProc(Wnd, Msg, wParam, lParam);
    }
}

TKVS_Window::TKVS_Window()
    : TOGL_Window(0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                  &ScreensaverWndProc, "Quillon Screensaver", WS_EX_APPWINDOW,
                  WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0)
{
    Terminated = false;
    Active = true;
}

TKVS_Window::~TKVS_Window() = default;

void TKVS_Window::Execute()
{
    if (!Created)
        return;
    // A fatal signal in the loop is reported under the loop's name too.
    TKVS3_ErrorScope scope("TKVS_Window.Execute");
    try {
        ShowCursor(false);
        InitGLScene(Handle, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        if (GLTooOld) {
            MessageBox(GLTooOldMessage(OGL->GLVersion), "Error", MB_OK);
            return;
        }
        // Until the hold is given (another program may hold the keyboard) keys reach the
        // window that has the focus; the system gives a new full-screen window the focus,
        // X11 without a window manager does not.
        if (PlatformWindow* window = PlatformWindowFromHandle(Handle))
            window->requestActivate();

        void (*frame)() = FrameProc ? FrameProc : &RenderFrame;
        while (!Terminated) {
            // Above every other window, with every key and button, whoever has the focus.
            HoldScreenAndInput(Handle);
            MSG msg;
            if (PeekMessage(msg, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    Terminated = true;
                    break;
                }
                TranslateMessage(msg);
                DispatchMessage(msg);
            }
            if (Active)
                frame();
            else
                Sleep(100);
        }
        ReleaseScreenAndInput();
    } catch (...) {
        // The report and its message come up over a desktop that takes input again.
        ReleaseScreenAndInput();
        if (!ErrorLog)
            throw;
        ErrorLog->Add("TKVS_Window.Execute", false);
    }
}
