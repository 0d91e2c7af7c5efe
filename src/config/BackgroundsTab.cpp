#include "config/BackgroundsTab.h"

#include "config/BGComboBox.h"
#include "config/FormConfig.h"

TBackgroundsTab::TBackgroundsTab(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form)
{
    BG_Block = new TBGComboBox(this);
    BG_Block->setGeometry(48, 114, 193, 26);
}

void TBackgroundsTab::BuildBGList(int) {}
