#pragma once
// The "Modes" page of the configuration form: the scene list, each scene's background
// and the settings pages of the title screen, the block field and the falling blocks.
// Every control shows and writes the scene objects directly; while the page is open the
// scene selected in the list is the one the preview shows.
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class TBGComboBox;
class TBGEdit;
class TFrmConfig;

class TModesTab : public QWidget {
public:
    TModesTab(TFrmConfig* Form, QWidget* Parent);

    // Fills the scene list and the form's scene selector, and shows row 0.
    void BuildModeList();
    // The row of the mode list's first selected item, -1 when none is selected.
    int SelectedModeRow() const;

    // Shows Item's scene: its background, its settings page and their values; on the
    // open Modes page the scene becomes the preview's.
    void ModeListItemSelectionChanged(QListWidgetItem* Item);
    void Mode_BGListChange();
    void Combo_TS_BlurChange();
    void Combo_TS_RotationDirChange();
    void Edit_BF_WakeRateChange();
    void Edit_FB_WakeRateChange();

    // The settings page shown, -1 for none.
    int SettingsPageIndex() const;

    QListWidget* ModeList = nullptr;
    QLabel* Mode_BGList_Label = nullptr;
    TBGComboBox* Mode_BGList = nullptr;
    QStackedWidget* Modes_PageControl = nullptr;
    QWidget* Tab_TitleScreen_Settings = nullptr;
    TBGComboBox* Combo_TS_Blur = nullptr;
    TBGComboBox* Combo_TS_RotationDir = nullptr;
    QWidget* Tab_Blockfield = nullptr;
    TBGEdit* Edit_BF_WakeRate = nullptr;
    QWidget* Tab_FallingBlocks = nullptr;
    TBGEdit* Edit_FB_WakeRate = nullptr;

protected:
    TFrmConfig* FForm;

private:
    void SetSettingsPage(int Index);
};
