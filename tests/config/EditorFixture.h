#pragma once
// The dialog fixture for the model and block editor tests: the form as the
// configuration mode builds it, but with empty model and block lists that each test
// fills before FillForm shows them on the editor's page.
#include <epoxy/gl.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTabBar>
#include <string>

#include "config/BGComboBox.h"
#include "config/BlockEditor.h"
#include "config/ComboInput.h"
#include "config/DialogFixture.h"
#include "config/ModelEditor.h"
#include "platform/Stream.h"

namespace editortest {

class EditorForm : public dialogtest::DialogFixture {
protected:
    void SetUp() override
    {
        dialogtest::DialogFixture::SetUp();
        Form = FrmConfig;
        M = Form->ModelsTab;
        B = Form->BlocksTab;
        // Emptied as a "models.dat" and a "blocks.dat" of no entries would leave them.
        TMemoryStream none;
        none.WriteValue<int32_t>(0);
        none.SetPosition(0);
        Models->LoadFromStream(none);
        none.SetPosition(0);
        Blocks->LoadFromStream(none);
        EditModel = nullptr;
        PreviewModel = nullptr;
        EditBlock = nullptr;
        PreviewBlock = nullptr;
    }

    void TearDown() override
    {
        dialogtest::DialogFixture::TearDown();
        GridSelectColour = QColor(0, 128, 0);
    }

    // The lists of the form rebuilt from the models and blocks as the test left them
    // (what the form does after a pack change), the editor's page shown.
    void FillForm(int Page)
    {
        FillTextureCombos(Form, BlockFSL.get());
        M->InitSideGrid();
        Form->DevMode->setChecked(true);
        Form->DevModeClick();
        Form->SettingTabs->setCurrentIndex(Page);
        QCoreApplication::processEvents();
    }

    // Picks item Index in the combo box's open list.
    static void Choose(QComboBox* Combo, int Index)
    {
        ASSERT_LT(Index, Combo->count());
        comboinput::PickInOpenList(Combo, Index);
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
};

}  // namespace editortest
