#include "config/ModelEditor.h"

#include "config/BGComboBox.h"
#include "config/FormConfig.h"

TModelEditor::TModelEditor(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form)
{
    TBGComboBox** combos[6] = {&TerrainCombo,  &TerrainCombo2, &TerrainCombo3,
                               &TerrainCombo4, &TerrainCombo5, &TerrainCombo6};
    for (int k = 0; k < 6; ++k) {
        auto* combo = new TBGComboBox(this);
        combo->setGeometry(32, 56 + 32 * k, 233, 26);
        combo->setProperty("Tag", k);
        *combos[k] = combo;
    }
}

void TModelEditor::BuildModelList() {}

void TModelEditor::TerrainComboChange(TBGComboBox*) {}

void TModelEditor::InitSideGrid() {}
