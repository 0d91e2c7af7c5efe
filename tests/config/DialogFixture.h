#pragma once
// The configuration dialog as the configuration mode builds it, in-process: HOME in a
// scratch folder holding a generated game with its archive and every pack mounted, the
// cache folder in the scratch folder too, the block texture list and the atlas (copied
// into the form's atlas picture), one default model and block, the scene manager with
// its settings, and the configuration and preview forms filled by InitConfigForm.
// The game is made once per suite; every test gets fresh forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_Versions.h"
#include "audio/KVS3_SoundSystem.h"
#include "config/BlockEditor.h"
#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "config/ModelEditor.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Application.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

namespace dialogtest {

namespace fs = std::filesystem;

class DialogFixture : public ::testing::Test {
protected:
    // The generator's options for the suite's game.
    static std::vector<std::string> GameOptions()
    {
        return {"--textures", "8", "--no-panorama", "--packs", "1"};
    }

    static void SetUpTestSuite() { SetUpSuiteGame(GameOptions()); }

    // The suite's game made with these generator options (a fixture that needs another
    // game calls it from a SetUpTestSuite of its own).
    static void SetUpSuiteGame(const std::vector<std::string>& Options)
    {
        testsupport::EnsureApplication();
        Home = new testsupport::ScratchDir;
        const char* oldHome = std::getenv("HOME");
        SavedHome = oldHome ? oldHome : "";
        setenv("HOME", Home->Str().c_str(), 1);
        fs::create_directories(Home->Path() / "sskvs3");
        testsupport::MakeGameInHome(Home->Path(), Options);
        SavedCacheDir = ProgramCacheDir;
        ProgramCacheDir = Home->Str() + "/cache/";
        fs::create_directories(ProgramCacheDir);
        OwnOID = !OIDManager;
        if (OwnOID)
            Init_CommonOID();
        if (!Z8Timer)
            Init_Z8_Timer();
        Init_KVS3_Dirs();
        Versions = std::make_unique<TKVS3_Versions>(GetGameDir() + "versions/");
        FileSystem = std::make_unique<TKVS3_Filesystem>();
        FileSystem->Setup(GetGameDir(), true);
        CurrTexturePackIndex = 0;
        BlockFSL = std::make_unique<TKVS3_FSL>(":.png;:.jpg;:.bmp;");
        FileSystem->ListFolder(BlockTextureFolder, 0, BlockFSL, true);
    }

    static void TearDownTestSuite()
    {
        BlockFSL.reset();
        FileSystem.reset();
        Versions.reset();
        Done_KVS3_Dirs();
        if (OwnOID)
            Done_CommonOID();
        ProgramCacheDir = SavedCacheDir;
        setenv("HOME", SavedHome.c_str(), 1);
        delete Home;
        Home = nullptr;
    }

    // The configuration mode's steps, from the forms to InitConfigForm.
    void SetUp() override
    {
        SavedVSync = GFX_VSYNC;
        SavedMultisample = GFX_MULTISAMPLE;
        SavedSemi = GFX_SEMITRANSPARENT;
        SavedMusic = SET_MUSIC;
        BeforeForms();
        Init_KVS3_Models();
        Init_KVS3_Renderer();
        Init_KVS3_Blocks();
        FrmConfig = new TFrmConfig();
        FrmPreview = new TFrmPreview();
        PackedImage = std::make_unique<TKVS_PackedImage>(&FrmConfig->FAtlasPicture);
        BuildGlobalPacked(BlockFSL.get());
        Models->Add("Model 0")->AddSide();
        Blocks->AddBlock("Block", 0, 0);
        Renderer->LoadSettings();
        FrmConfig->InitConfigForm(BlockFSL.get());
        FrmConfig->move(40, 40);
        FrmConfig->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmConfig));
    }

    void TearDown() override
    {
        if (FrmPreview && FrmPreview->isVisible())
            FrmPreview->close();
        delete FrmPreview;
        delete FrmConfig;
        PackedImage.reset();
        Done_KVS3_Blocks();
        Done_KVS3_Renderer();
        Done_KVS3_Models();
        // The editors' pointers name blocks and models that are gone now; the next
        // dialog's set-up reads them before its editors choose again.
        EditModel = nullptr;
        EditBlock = nullptr;
        PreviewModel = nullptr;
        PreviewBlock = nullptr;
        SoundSystem.reset();
        GFX_VSYNC = SavedVSync;
        GFX_MULTISAMPLE = SavedMultisample;
        GFX_SEMITRANSPARENT = SavedSemi;
        SET_MUSIC = SavedMusic;
        std::error_code ec;
        fs::remove_all(ProgramCacheDir, ec);
        fs::create_directories(ProgramCacheDir, ec);
        for (const char* name : {"ss.dat", "bgs.dat", "models.dat", "blocks.dat"})
            fs::remove(fs::path(GetDataDir()) / name, ec);
    }

    // Runs before the forms are made: a test's settings as "mainsettings.dat" gave them.
    virtual void BeforeForms()
    {
        GFX_MULTISAMPLE = 0;
        SET_MUSIC = false;
    }

    // Lets queued events and messages through for a while.
    static void Settle(int Milliseconds = 50) { QTest::qWait(Milliseconds); }

    static fs::path CacheDir() { return fs::path(ProgramCacheDir); }

    static inline testsupport::ScratchDir* Home = nullptr;
    static inline std::string SavedHome;
    static inline std::string SavedCacheDir;
    static inline bool OwnOID = false;
    bool SavedVSync = true;
    uint8_t SavedMultisample = 0;
    bool SavedSemi = true;
    bool SavedMusic = true;
};

}  // namespace dialogtest
