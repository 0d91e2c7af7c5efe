/*
 * Lists the renderer's scenes and lets the user edit the selected one's background and settings.
 * Selecting a row copies the scene's values into the controls, and the change handlers write a
 * control's value straight back into the live scene object, so no separate copy is held here. A
 * list row number is also the index into Renderer->Modes, and the scene's FSettingsPage picks the
 * page of the settings stack. BuildModeList needs the renderer to exist and fills the form's scene
 * selector along with this list.
 */
#include "config/ModesTab.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>

#include "config/BGComboBox.h"
#include "config/BGEdit.h"
#include "config/BGPageControl.h"
#include "config/FormConfig.h"
#include "config/GradientHelper.h"
#include "config/PageControls.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_BlockField.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "scenes/KVS3_TitleScreen.h"

namespace {

const char* const WakeRateHint =
    "Wake Rate is the interval (1/WakeRate) between the chance of blocks being activated ";

// The limits 1 to 255 and the three typed digits fit the uint8_t that both wake rate handlers cast
// the value to.
TBGEdit* MakeWakeRateEdit(QWidget* Page)
{
    NewPageLabel(Page, "Wake rate (1 to 255)", 0, 0);
    auto* Edit = new TBGEdit(Page);
    Edit->setGeometry(0, 16, 49, 21);
    Edit->SetEditType(TEditType::etInteger);
    Edit->setMaxLength(3);
    Edit->SetLimits(1, 255, true);
    Edit->FocusColor = Qt::white;
    Edit->NoFocusColor = Qt::white;
    Edit->NextDialogOnEnter = true;
    Edit->DialogOnCursorKeys = true;
    SetPageHint(Edit, WakeRateHint);
    return Edit;
}

// Null without a renderer or for a row outside the modes, so callers can pass the -1 of
// SelectedModeRow straight in.
TKVS3_BasicRenderer* SceneAt(int Row)
{
    if (!Renderer || Row < 0 || Row >= Renderer->ModeCount())
        return nullptr;
    return Renderer->Modes[static_cast<size_t>(Row)];
}

}  // namespace

TModesTab::TModesTab(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form)
{
    ModeList = NewPageListView(this, 8, 8, 169, 344);
    // An emptied selection is ignored, so the controls keep showing the scene selected before it.
    connect(ModeList, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> Selected = ModeList->selectedItems();
        if (!Selected.isEmpty())
            ModeListItemSelectionChanged(Selected.first());
    });

    Mode_BGList_Label = NewPageLabel(this, "Background", 192, 8, 65, 21);
    Mode_BGList = NewPageCombo(this, 192, 32, 193, 22);
    Mode_BGList->OnChange = [this](TBGComboBox*) { Mode_BGListChange(); };

    Modes_PageControl = new QStackedWidget(this);
    Modes_PageControl->setGeometry(188, 54, 385, 289);

    Tab_TitleScreen_Settings = new QWidget(Modes_PageControl);
    NewPageLabel(Tab_TitleScreen_Settings, "Blur", 0, 0);
    Combo_TS_Blur = NewPageCombo(Tab_TitleScreen_Settings, 0, 16, 193, 22);
    for (const char* Item : {"1", "2 - Screensaver Default", "3", "4", "5", "6", "7",
                             "8 - Kelvaro Default", "9", "10", "11", "12", "13", "14", "15", "16"})
        Combo_TS_Blur->addItem(Item);
    Combo_TS_Blur->OnChange = [this](TBGComboBox*) { Combo_TS_BlurChange(); };
    NewPageLabel(Tab_TitleScreen_Settings, "Rotation Direction", 0, 40);
    Combo_TS_RotationDir = NewPageCombo(Tab_TitleScreen_Settings, 0, 56, 193, 22);
    Combo_TS_RotationDir->addItem("Left");
    Combo_TS_RotationDir->addItem("Right");
    Combo_TS_RotationDir->OnChange = [this](TBGComboBox*) { Combo_TS_RotationDirChange(); };

    Tab_Blockfield = new QWidget(Modes_PageControl);
    Edit_BF_WakeRate = MakeWakeRateEdit(Tab_Blockfield);
    Edit_BF_WakeRate->OnChange = [this](TBGEdit*) { Edit_BF_WakeRateChange(); };

    Tab_FallingBlocks = new QWidget(Modes_PageControl);
    Edit_FB_WakeRate = MakeWakeRateEdit(Tab_FallingBlocks);
    Edit_FB_WakeRate->OnChange = [this](TBGEdit*) { Edit_FB_WakeRateChange(); };

    // The order of these calls fixes the page numbers: 0 title screen, 1 block field, 2 falling
    // blocks. FSettingsPage and the switch in ModeListItemSelectionChanged rely on them, so a new
    // page belongs at the end.
    Modes_PageControl->addWidget(Tab_TitleScreen_Settings);
    Modes_PageControl->addWidget(Tab_Blockfield);
    Modes_PageControl->addWidget(Tab_FallingBlocks);
    SetSettingsPage(-1);
}

void TModesTab::BuildModeList()
{
    if (!Renderer)
        return;
    // Signals of the list stay blocked to the end of the method, so filling it and setting the
    // current row don't run the selection handler; it is called once by hand below. Names are
    // appended without clearing either list, so a second call would add them again.
    const QSignalBlocker ListBlocker(ModeList);
    {
        const QSignalBlocker SelectorBlocker(FForm->SSMode);
        for (int i = 0; i < Renderer->ModeCount(); ++i) {
            const QString Name = QString::fromStdString(SceneAt(i)->Name);
            FForm->SSMode->addItem(Name);
            new QListWidgetItem(Name, ModeList);
        }
        // Entry 0 of the selector stands for FRandom being 1, so the scenes start at entry 1:
        // CurrentMode 2 selects entry 3. That entry is not added here and has to be in the
        // selector already.
        FForm->SSMode->setCurrentIndex(Renderer->FRandom == 1 ? 0 : Renderer->CurrentMode + 1);
    }
    if (ModeList->count() > 0) {
        ModeList->setCurrentRow(0);
        ModeListItemSelectionChanged(ModeList->item(0));
    }
}

int TModesTab::SelectedModeRow() const
{
    const QList<QListWidgetItem*> Selected = ModeList->selectedItems();
    return Selected.isEmpty() ? -1 : ModeList->row(Selected.first());
}

int TModesTab::SettingsPageIndex() const
{
    // isHidden reports the hide() made by SetSettingsPage, not whether the page can be seen right
    // now, so the index is also right while the whole tab is in the background.
    return Modes_PageControl->isHidden() ? -1 : Modes_PageControl->currentIndex();
}

void TModesTab::SetSettingsPage(int Index)
{
    // A page index outside the pages shows none.
    if (Index < 0 || Index >= Modes_PageControl->count()) {
        Modes_PageControl->hide();
        return;
    }
    Modes_PageControl->setCurrentIndex(Index);
    Modes_PageControl->show();
}

void TModesTab::ModeListItemSelectionChanged(QListWidgetItem* Item)
{
    const int Row = Item ? ModeList->row(Item) : -1;
    TKVS3_BasicRenderer* Scene = SceneAt(Row);
    if (!Scene)
        return;
    // A FBackgroundID of -1 marks a scene without a background; its list is disabled and shows no
    // entry.
    const bool HasBackground = Scene->FBackgroundID > -1;
    Mode_BGList->setEnabled(HasBackground);
    Mode_BGList_Label->setEnabled(HasBackground);
    {
        const QSignalBlocker Blocker(Mode_BGList);
        // An ID past the end of the list shows no selection: with 4 entries, ID 3 selects the last
        // one and ID 4 gives -1.
        Mode_BGList->setCurrentIndex(Scene->FBackgroundID < Mode_BGList->count() ? Scene->FBackgroundID : -1);
    }
    SetSettingsPage(Scene->FSettingsPage);
    // Asks for the page really shown rather than FSettingsPage, so an index outside the stack
    // arrives as -1 and fills nothing. SetSettingsPage has to run first.
    switch (SettingsPageIndex()) {
    case 0:
        if (TitleScreenMode) {
            const QSignalBlocker BlurBlocker(Combo_TS_Blur);
            const QSignalBlocker DirBlocker(Combo_TS_RotationDir);
            // FBlur counts from 1 and the list from 0: a blur of 8 selects entry 7. A blur of 0 or
            // 17 falls outside the 16 entries and clears the selection.
            const int Blur = TitleScreenMode->FBlur - 1;
            Combo_TS_Blur->setCurrentIndex(Blur >= 0 && Blur < Combo_TS_Blur->count() ? Blur : -1);
            Combo_TS_RotationDir->setCurrentIndex(TitleScreenMode->FLeftRight == -1 ? 0 : 1);
        }
        break;
    case 1:
        if (BlockFieldMode)
            Edit_BF_WakeRate->setText(QString::number(BlockFieldMode->FWakeRate));
        break;
    case 2:
        if (FallingBlocksMode)
            Edit_FB_WakeRate->setText(QString::number(FallingBlocksMode->FWakeRate));
        break;
    default:
        break;
    }
    // The preview follows the selected row only while this tab is the current page; otherwise it
    // is set to KVS3_NoMode. Row is known to be a valid mode here, because SceneAt has returned a
    // scene for it.
    if (Renderer)
        Renderer->PreviewMode = FForm->PageControl->currentWidget() == this
                                    ? static_cast<uint16_t>(Row)
                                    : KVS3_NoMode;
}

void TModesTab::Mode_BGListChange()
{
    if (TKVS3_BasicRenderer* Scene = SceneAt(SelectedModeRow()))
        Scene->FBackgroundID = Mode_BGList->currentIndex();
}

void TModesTab::Combo_TS_BlurChange()
{
    // Reverses the shift made when the list is filled in: entry 0 stores a blur of 1, entry 15 a
    // blur of 16.
    if (TitleScreenMode)
        TitleScreenMode->FBlur = Combo_TS_Blur->currentIndex() + 1;
}

void TModesTab::Combo_TS_RotationDirChange()
{
    // Left is stored as -1 and everything else as 1, matching the way the selection handler reads
    // FLeftRight.
    if (TitleScreenMode)
        TitleScreenMode->FLeftRight = Combo_TS_RotationDir->currentIndex() == 0 ? -1 : 1;
}

void TModesTab::Edit_BF_WakeRateChange()
{
    if (BlockFieldMode)
        BlockFieldMode->FWakeRate = static_cast<uint8_t>(Edit_BF_WakeRate->AsInteger());
}

void TModesTab::Edit_FB_WakeRateChange()
{
    if (FallingBlocksMode)
        FallingBlocksMode->FWakeRate = static_cast<uint8_t>(Edit_FB_WakeRate->AsInteger());
}
