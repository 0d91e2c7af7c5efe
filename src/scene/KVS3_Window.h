#pragma once
// The graphics start-up shared by the three start modes (InitGLScene) and the
// full-screen screensaver window with the program's main loop (TKVS_Window).
//
// This header pulls in no GL header.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "z8/Z8_Window.h"

class TKVS_Image;

// The atlas texture, made from PackedImage by every InitGLScene (replacing the previous
// one); freed, while the context is still current, by whoever frees the context.
extern std::unique_ptr<TKVS_Image> BlockAtlas;

// Replaces BlockAtlas by a texture of PackedImage's pixels (none without an atlas), the
// previous one deleted first. Needs its context current.
void MakeBlockAtlas();

// Creates the rendering context OGL on Window, shows one cleared frame, records the
// graphics information and, from OpenGL 3.0 on, prepares everything a frame needs: swap
// interval, unit quad, the scene manager's Init, BlockAtlas, the model buffer, the sound
// system (music on, not in the system's preview) and a restarted frame timer. Below 3.0
// it sets GLTooOld and stops after the information. Errors reach the caller.
void InitGLScene(HWND Window, int32_t Width, int32_t Height);
// Frees what InitGLScene made for the context, then the context: the atlas, the scene
// manager's GL objects and the model buffer are deleted while it is still current (the
// scene manager stays, ready for another InitGLScene). Without a ready context they went
// with it, and only their names are dropped.
void FreeGLScene();

// GL_SHADING_LANGUAGE_VERSION, or "1.00" / "0.0" when the query fails. Never throws.
std::string GetShadingLanguageVersion();

// The pieces of the start-up that need no GPU.

// The sample count asked for by a GFX_MULTISAMPLE index. A stored index past the table
// (the dialog never writes one) asks for none.
uint8_t MultisampleSamples(uint8_t Index);
// The four numbers joined by "." (GLVersionText).
std::string JoinGLVersion(const std::array<uint8_t, 4>& Version);
// The refusal shown below OpenGL 3.0: major, minor and release, not the build number.
std::string GLTooOldMessage(const std::array<uint8_t, 4>& Version);
// What GetShadingLanguageVersion answers for a query result: Text when the query worked,
// otherwise the fallback chosen by whether GL_ARB_shading_language_100 was reported.
std::string ShadingLanguageVersionFrom(const char* Text, bool QueryFailed, bool HasARB100);

// ---------------------------------------------------------------------------
// The screensaver window.

class TKVS_Window : public TOGL_Window {
public:
    // A visible, frameless window titled "Quillon Screensaver" over the primary screen
    // (its size read now), with ScreensaverWndProc.
    TKVS_Window();
    ~TKVS_Window() override;

    // The main loop: hides the cursor, starts the graphics, then takes at most one
    // message and draws one frame per pass (or sleeps 100 ms while minimised) until
    // Terminated is set or WM_QUIT is taken. Each pass keeps the window above the others
    // and the keyboard and the pointer held (HoldScreenAndInput), let go when it ends.
    // Below OpenGL 3.0 it shows the refusal and returns. Any exception is reported as
    // "TKVS_Window.Execute" (the program ends).
    void Execute();

    bool Terminated = false;
    bool Active = true;  // false while minimised

    // What one pass draws; RenderFrame unless replaced (the benchmark and tests do).
    void (*FrameProc)() = nullptr;
};

// The screensaver mode's window (not owned here: the entry frees it and clears this).
// The window procedure ignores Terminated and Active while it is null.
extern TKVS_Window* ScreensaverWindow;

LRESULT ScreensaverWndProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam);
