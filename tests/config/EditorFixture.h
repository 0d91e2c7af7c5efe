#pragma once
// The configuration form over a generated game, for the model and block editor tests:
// HOME in a scratch folder with a game made by the project's generator, its archive
// mounted, the atlas built from its block textures, fresh model and block lists, and
// the real form filled by InitConfigForm. Models and blocks are set up by each test
// before FillForm.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <QComboBox>
#include <QTest>
#include <memory>
#include <string>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_Versions.h"
#include "config/BGComboBox.h"
#include "config/BlockEditor.h"
#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "config/ModelEditor.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"

namespace editortest {

class EditorForm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::EnsureApplication();
        Home = new testsupport::ScratchDir;
        const char* OldHome = std::getenv("HOME");
        SavedHome = OldHome ? OldHome : "";
        setenv("HOME", Home->Str().c_str(), 1);
        testsupport::MakeGameInHome(Home->Path(), {"--textures", "6", "--no-panorama", "--packs", "0"});
        SavedCacheDir = ProgramCacheDir;
        ProgramCacheDir = Home->Str() + "/cache/";
        OwnOID = !OIDManager;
        if (OwnOID)
            Init_CommonOID();
        Init_KVS3_Dirs();
        Versions = std::make_unique<TKVS3_Versions>(GetGameDir() + "versions/");
        FileSystem = std::make_unique<TKVS3_Filesystem>();
        FileSystem->Setup(GetGameDir(), false);
        CurrTexturePackIndex = 0;
        BlockFSL = std::make_unique<TKVS3_FSL>(":.png;:.jpg;:.bmp;");
        FileSystem->ListFolder(BlockTextureFolder, 0, BlockFSL, true);
        PackedImage = std::make_unique<TKVS_PackedImage>();
        BuildGlobalPacked(BlockFSL.get());
        ASSERT_GT(BlockFSL->Count(), 1);
    }

    static void TearDownTestSuite()
    {
        PackedImage.reset();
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

    void SetUp() override
    {
        Init_KVS3_Models();
        Init_KVS3_Renderer();
        Init_KVS3_Blocks();
    }

    void TearDown() override
    {
        delete Form;
        Form = nullptr;
        FrmConfig = nullptr;
        EditModel = nullptr;
        EditBlock = nullptr;
        PreviewModel = nullptr;
        PreviewBlock = nullptr;
        TerrainCombos = {};
        BlockTexCombos = {};
        BlockPanels = {};
        Done_KVS3_Blocks();
        Done_KVS3_Renderer();
        Done_KVS3_Models();
    }

    // The form, filled from the lists as the test left them, shown on the given page.
    void FillForm(int Page)
    {
        Form = new TFrmConfig;
        FrmConfig = Form;
        Form->InitConfigForm(BlockFSL.get());
        Form->DevMode->setChecked(true);
        Form->SettingTabs->setCurrentIndex(Page);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
        M = Form->ModelsTab;
        B = Form->BlocksTab;
    }

    // What a pick in the open list does: the item becomes current and the box reports
    // the user's choice.
    static void Choose(QComboBox* Combo, int Index)
    {
        ASSERT_LT(Index, Combo->count());
        Combo->setCurrentIndex(Index);
        emit Combo->activated(Index);
    }

    // A tile's file name in the atlas's file list.
    static std::string TextureName(int Tile)
    {
        TFSLItem Item;
        BlockFSL->GetItem(Tile, Item);
        return Item.Name;
    }

    TFrmConfig* Form = nullptr;
    TModelEditor* M = nullptr;
    TBlockEditor* B = nullptr;

    static inline testsupport::ScratchDir* Home = nullptr;
    static inline std::string SavedHome;
    static inline std::string SavedCacheDir;
    static inline bool OwnOID = false;
};

}  // namespace editortest
