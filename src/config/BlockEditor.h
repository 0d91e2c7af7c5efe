#pragma once
// The "Blocks" page of the configuration form: the block editor.
#include <QWidget>

class QFrame;
class TFrmConfig;
class TBGComboBox;

class TBlockEditor : public QWidget {
public:
    TBlockEditor(TFrmConfig* Form, QWidget* Parent);

    // Refills the block list and selects entry Select.
    void BuildBlockList(int Select);

    // The six slot texture combos and tint panels, tags 0 to 5 (the form's
    // BlockTexCombos and BlockPanels).
    TBGComboBox* BlockTexCombo0 = nullptr;
    TBGComboBox* BlockTexCombo1 = nullptr;
    TBGComboBox* BlockTexCombo2 = nullptr;
    TBGComboBox* BlockTexCombo3 = nullptr;
    TBGComboBox* BlockTexCombo4 = nullptr;
    TBGComboBox* BlockTexCombo5 = nullptr;
    QFrame* BlockPanel0 = nullptr;
    QFrame* BlockPanel1 = nullptr;
    QFrame* BlockPanel2 = nullptr;
    QFrame* BlockPanel3 = nullptr;
    QFrame* BlockPanel4 = nullptr;
    QFrame* BlockPanel5 = nullptr;

protected:
    TFrmConfig* FForm;
};
