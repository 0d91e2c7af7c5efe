#pragma once
// The configuration form on a generated game with its two resource packs, all archives
// mounted as in the configuration mode: the atlas built into the form's picture, one
// cube model, three stone blocks, a fresh scene manager and a fresh form for every test,
// shown on the test process's own X server. Clicks and keys go through Qt Test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_Versions.h"
#include "config/BGComboBox.h"
#include "config/BGPageControl.h"
#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "support/CubeModel.h"
#include "support/GameFixture.h"
#include "support/ScratchHome.h"
#include "support/TestSupport.h"

namespace pagestest {

inline const std::string StoneTexture = std::string(BlockTextureFolder) + "stone.png";

class PagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::EnsureApplication();
        Home = new testsupport::ScratchHome;
        testsupport::MakeGameInHome(Home->Path(), {"--textures", "8"});
        SavedCacheDir = ProgramCacheDir;
        ProgramCacheDir = Home->Str() + "/cache/";
        OwnOID = !OIDManager;
        if (OwnOID)
            Init_CommonOID();
        Init_KVS3_Dirs();
        Versions = std::make_unique<TKVS3_Versions>(GetGameDir() + "versions/");
        FileSystem = std::make_unique<TKVS3_Filesystem>();
        FileSystem->Setup(GetGameDir(), true);
    }

    static void TearDownTestSuite()
    {
        FileSystem.reset();
        Versions.reset();
        Done_KVS3_Dirs();
        if (OwnOID)
            Done_CommonOID();
        ProgramCacheDir = SavedCacheDir;
        delete Home;
        Home = nullptr;
    }

    // Scene settings a test wants before the form reads them.
    virtual void BeforeForm() {}

    void SetUp() override
    {
        CurrTexturePackIndex = 0;
        CurrTexturePack.clear();
        BlockFSL = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
        FileSystem->ListFolder(BlockTextureFolder, 0, BlockFSL, true);
        Init_KVS3_Models();
        testsupport::AddCubeModel("cube");
        Init_KVS3_Renderer();
        Init_KVS3_Blocks();
        for (uint16_t Id = 1; Id <= 3; ++Id) {
            TKVS_Block* B = Blocks->AddBlock("Stone " + std::to_string(Id), Id, 0);
            for (int Slot = 0; Slot < KVS_SlotCount; ++Slot)
                B->SetTexture(Slot, StoneTexture);
        }
        BeforeForm();

        FrmConfig = new TFrmConfig();
        FrmPreview = new TFrmPreview();
        PackedImage = std::make_unique<TKVS_PackedImage>(&FrmConfig->FAtlasPicture);
        BuildGlobalPacked(BlockFSL.get());
        Blocks->UpdateAllIDs();
        FrmConfig->InitConfigForm(BlockFSL.get());
        FrmConfig->AskColour = [this](QColor& Colour) {
            ++ColourQuestions;
            if (!AnswerColour.isValid())
                return false;
            Colour = AnswerColour;
            return true;
        };
        FrmConfig->AskPictureFile = [this](std::string& Path, const QString& Filter) {
            PictureDialogStart = Path;
            PictureDialogFilter = Filter;
            if (AnswerPicture.empty())
                return false;
            Path = AnswerPicture;
            return true;
        };
        FrmConfig->move(30, 30);
        FrmConfig->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmConfig));
    }

    void TearDown() override
    {
        if (FrmPreview && FrmPreview->isVisible())
            FrmPreview->close();
        if (PackedImage)
            PackedImage->Png = nullptr;
        delete FrmPreview;
        FrmPreview = nullptr;
        delete FrmConfig;
        FrmConfig = nullptr;
        PackedImage.reset();
        BlockFSL.reset();
        Done_KVS3_Blocks();
        Done_KVS3_Renderer();
        Done_KVS3_Models();
        CurrTexturePackIndex = 0;
        CurrTexturePack.clear();
    }

    // Clicks the tab of the form's page Index.
    static void OpenPage(int Index)
    {
        QTabBar* Tabs = FrmConfig->SettingTabs;
        QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(Index).center());
        QApplication::processEvents();
    }

    // Clicks row Row of a list.
    static void ClickRow(QListWidget* List, int Row)
    {
        const QRect R = List->visualItemRect(List->item(Row));
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, R.center());
        QApplication::processEvents();
    }

    // Picks item Index of a closed combo box with the keyboard, as a user does.
    static void ChooseItem(QComboBox* Combo, int Index)
    {
        Combo->setFocus();
        QTest::keyClick(Combo, Qt::Key_Home);
        for (int i = 0; i < Index; ++i)
            QTest::keyClick(Combo, Qt::Key_Down);
        QApplication::processEvents();
    }

    static int SceneRow(const TKVS3_BasicRenderer* Scene)
    {
        for (int i = 0; i < Renderer->ModeCount(); ++i)
            if (Renderer->Modes[static_cast<size_t>(i)] == Scene)
                return i;
        return -1;
    }

    QColor AnswerColour;  // invalid: the colour dialog is cancelled
    int ColourQuestions = 0;
    std::string AnswerPicture;  // empty: the picture dialog is cancelled
    std::string PictureDialogStart;
    QString PictureDialogFilter;

    static inline testsupport::ScratchHome* Home = nullptr;
    static inline std::string SavedCacheDir;
    static inline bool OwnOID = false;
};

}  // namespace pagestest
