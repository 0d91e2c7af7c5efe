#pragma once
// The "Models" page of the configuration form: the block model editor.
#include <QWidget>

class TFrmConfig;
class TBGComboBox;

class TModelEditor : public QWidget {
public:
    TModelEditor(TFrmConfig* Form, QWidget* Parent);

    // Refills the model lists (this page's and the block editor's) and selects model 0.
    void BuildModelList();
    // The slot texture of the combo's tag follows the combo's selected item.
    void TerrainComboChange(TBGComboBox* Combo);
    // Prepares the magnified texel grid of the selected side.
    void InitSideGrid();

    // The six slot texture combos, tags 0 to 5 (the form's TerrainCombos).
    TBGComboBox* TerrainCombo = nullptr;
    TBGComboBox* TerrainCombo2 = nullptr;
    TBGComboBox* TerrainCombo3 = nullptr;
    TBGComboBox* TerrainCombo4 = nullptr;
    TBGComboBox* TerrainCombo5 = nullptr;
    TBGComboBox* TerrainCombo6 = nullptr;

protected:
    TFrmConfig* FForm;
};
