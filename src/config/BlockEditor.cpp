#include "config/BlockEditor.h"

#include <QFrame>

#include "config/BGComboBox.h"
#include "config/FormConfig.h"

TBlockEditor::TBlockEditor(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form)
{
    TBGComboBox** combos[6] = {&BlockTexCombo0, &BlockTexCombo1, &BlockTexCombo2,
                               &BlockTexCombo3, &BlockTexCombo4, &BlockTexCombo5};
    QFrame** panels[6] = {&BlockPanel0, &BlockPanel1, &BlockPanel2,
                          &BlockPanel3, &BlockPanel4, &BlockPanel5};
    for (int k = 0; k < 6; ++k) {
        auto* combo = new TBGComboBox(this);
        combo->setGeometry(32, 80 + 32 * k, 233, 26);
        combo->setProperty("Tag", k);
        *combos[k] = combo;
        auto* panel = new QFrame(this);
        panel->setGeometry(266, 80 + 32 * k, 26, 26);
        panel->setProperty("Tag", k);
        *panels[k] = panel;
    }
}

void TBlockEditor::BuildBlockList(int) {}
