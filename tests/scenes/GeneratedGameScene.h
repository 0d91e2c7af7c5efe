#pragma once
// A scene test bed on a generated game: HOME in a scratch folder holding a game made by
// the project's generator, its archive mounted, the atlas built from its block textures,
// a cube model with three stone-textured blocks, the scene manager with its five scenes,
// and the graphics started on a real window through InitGLScene. Frames are drawn with
// the frame procedure's steps (without the swap, so the back buffer can be read) and a
// frame timer driven by the test, so every frame takes exactly the time asked for.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QColor>
#include <QImage>
#include <QOpenGLContext>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_Versions.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Capture.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "support/CubeModel.h"
#include "support/GLTestWindow.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace scenetest {

namespace fs = std::filesystem;

struct Rgb {
    int R = 0, G = 0, B = 0;
    bool operator==(const Rgb&) const = default;
};

// The back buffer as read by glReadPixels: row 0 at the bottom.
struct Frame {
    int W = 0, H = 0;
    std::vector<uint8_t> Px;  // RGBA
    Rgb At(int X, int Y) const
    {
        const uint8_t* P = &Px[(size_t(Y) * size_t(W) + size_t(X)) * 4];
        return {P[0], P[1], P[2]};
    }
    bool Differs(const Frame& O, int X, int Y, int Tolerance = 8) const
    {
        const Rgb A = At(X, Y), B = O.At(X, Y);
        return std::abs(A.R - B.R) > Tolerance || std::abs(A.G - B.G) > Tolerance ||
               std::abs(A.B - B.B) > Tolerance;
    }
};

class GeneratedGameScene : public ::testing::Test {
protected:
    static constexpr int W = 640;
    static constexpr int H = 480;

    static void SetUpTestSuite()
    {
        testsupport::EnsureApplication();
        Home = new testsupport::ScratchDir;
        const char* OldHome = std::getenv("HOME");
        SavedHome = OldHome ? OldHome : "";
        setenv("HOME", Home->Str().c_str(), 1);
        testsupport::MakeGameInHome(Home->Path(), GameArguments);

        SavedTimer = std::move(Z8Timer);
        Counter = 0;
        Z8Timer = std::make_unique<TZ8_Timer>(Frequency, [] { return Counter; });
        SavedCacheDir = ProgramCacheDir;
        ProgramCacheDir = Home->Str() + "/cache/";
        SavedMultisample = GFX_MULTISAMPLE;
        SavedMusic = SET_MUSIC;
        GFX_MULTISAMPLE = 0;
        SET_MUSIC = false;

        OwnOID = !OIDManager;
        if (OwnOID)
            Init_CommonOID();
        Init_KVS3_Dirs();
        Versions = std::make_unique<TKVS3_Versions>(GetGameDir() + "versions/");
        FileSystem = std::make_unique<TKVS3_Filesystem>();
        FileSystem->Setup(GetGameDir(), MountAllPacks);
        CurrTexturePackIndex = 0;
        BlockFSL = std::make_unique<TKVS3_FSL>(":.png;:.jpg;:.bmp;");
        FileSystem->ListFolder(BlockTextureFolder, 0, BlockFSL, true);
        PackedImage = std::make_unique<TKVS_PackedImage>();
        BuildGlobalPacked(BlockFSL.get());

        Init_KVS3_Models();
        testsupport::AddCubeModel("cube");
        Init_KVS3_Renderer();
        Init_KVS3_Blocks();
        int Stone = -1;
        for (int i = 0; i < BlockFSL->Count(); ++i) {
            TFSLItem Item;
            BlockFSL->GetItem(i, Item);
            if (Item.Name.find("stone") != std::string::npos)
                Stone = i;
        }
        ASSERT_GE(Stone, 0);
        for (uint16_t Id = 1; Id <= 3; ++Id) {
            TKVS_Block* B = Blocks->AddBlock("Stone " + std::to_string(Id), Id, 0);
            for (int Slot = 0; Slot < KVS_SlotCount; ++Slot)
                B->FTexIDs[Slot] = Stone;
        }

        // A desktop capture of one known colour, for the "Screen Capture" background.
        QImage Desktop(320, 200, QImage::Format_RGB32);
        Desktop.fill(QColor(CaptureColour.R, CaptureColour.G, CaptureColour.B));
        StoreDesktopImage(Desktop);
        ASSERT_NE(DesktopPixels, nullptr);

        StartGraphics();
        ASSERT_TRUE(OGLReady());
        ASSERT_NE(Renderer->CubeShader, nullptr);
        ASSERT_NE(BlockAtlas, nullptr);
    }

    // A new window with the graphics started on it, as the screensaver starts them.
    static void StartGraphics()
    {
        Window = new TOGL_Window(0, W, H, nullptr, "", 0, WS_POPUP | WS_VISIBLE, 20, 20);
        if (!Window->Created)
            return;
        InitGLScene(Window->Handle, W, H);
        QCoreApplication::processEvents();
    }

    // Ends the graphics StartGraphics began; the scene manager stays, unloaded.
    static void StopGraphics()
    {
        if (OGL && OGL->IsReady())
            OGL->RC->makeCurrent(OGL->DC);
        if (Renderer)
            Renderer->Unload();
        if (Models)
            Models->FreeVBO();
        BlockAtlas.reset();
        testsupport::CloseGLTestWindow(Window);
    }

    static void TearDownTestSuite()
    {
        StopGraphics();
        Done_KVS3_Blocks();
        Done_KVS3_Renderer();
        Done_KVS3_Models();
        PackedImage.reset();
        BlockFSL.reset();
        FileSystem.reset();
        Versions.reset();
        Done_KVS3_Dirs();
        FreeDesktopImage();
        if (OwnOID)
            Done_CommonOID();
        GFX_MULTISAMPLE = SavedMultisample;
        SET_MUSIC = SavedMusic;
        ProgramCacheDir = SavedCacheDir;
        Z8Timer = std::move(SavedTimer);
        setenv("HOME", SavedHome.c_str(), 1);
        delete Home;
        Home = nullptr;
    }

    // One frame of FrameTime seconds: the frame procedure's steps up to the swap.
    static void DrawFrame(double FrameTime)
    {
        Counter += static_cast<int64_t>(FrameTime * Frequency + 0.5);
        OGL->RC->makeCurrent(OGL->DC);
        glViewport(0, 0, W, H);
        OGL->Clear();
        glAlphaFunc(GL_GREATER, 0.5f);
        glEnable(GL_ALPHA_TEST);
        OGL->ResetModelMatrix();
        glEnable(GL_CULL_FACE);
        Renderer->Draw();
        glDisable(GL_ALPHA_TEST);
        glFinish();
    }

    static Frame ReadFrame()
    {
        Frame F;
        F.W = W;
        F.H = H;
        F.Px.resize(size_t(W) * size_t(H) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, F.Px.data());
        return F;
    }

    // Where a point of the current model matrix lands on the window, in pixels from the
    // bottom-left corner (false when it lies behind the viewer).
    static bool Project(float X, float Y, float Z, int& Px, int& Py)
    {
        const TMatrix& M = OGL->ModelMatrix;
        const TMatrix& P = OGL->ProjMatrix;
        const float In[4] = {X, Y, Z, 1.0f};
        float Eye[4] = {}, Clip[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                Eye[c] += In[r] * M[r][c];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                Clip[c] += Eye[r] * P[r][c];
        if (Clip[3] <= 0.0f)
            return false;
        Px = static_cast<int>((Clip[0] / Clip[3] + 1.0f) * 0.5f * W);
        Py = static_cast<int>((Clip[1] / Clip[3] + 1.0f) * 0.5f * H);
        return true;
    }

    // Pixels of the frame farther than Tolerance from the colour, inside the rectangle.
    static int CountOtherThan(const Frame& F, Rgb C, int X0 = 0, int Y0 = 0, int X1 = W, int Y1 = H,
                              int Tolerance = 8)
    {
        int N = 0;
        for (int Y = Y0; Y < Y1; ++Y)
            for (int X = X0; X < X1; ++X) {
                const Rgb P = F.At(X, Y);
                if (std::abs(P.R - C.R) > Tolerance || std::abs(P.G - C.G) > Tolerance ||
                    std::abs(P.B - C.B) > Tolerance)
                    ++N;
            }
        return N;
    }

    static constexpr Rgb CaptureColour{200, 40, 160};

    // What the game is made with and whether its packs are mounted, as the configuration
    // mode mounts them; a derived suite may change both before this suite's set-up.
    static inline std::vector<std::string> GameArguments{"--textures", "5", "--no-panorama",
                                                         "--packs", "0"};
    static inline bool MountAllPacks = false;

    static inline testsupport::ScratchDir* Home = nullptr;
    static inline TOGL_Window* Window = nullptr;
    static inline std::string SavedHome;
    static inline std::string SavedCacheDir;
    static inline std::unique_ptr<TZ8_Timer> SavedTimer;
    static inline uint8_t SavedMultisample = 0;
    static inline bool SavedMusic = false;
    static inline bool OwnOID = false;
    static inline int64_t Counter = 0;
    static constexpr int64_t Frequency = 1000000;
};

}  // namespace scenetest
