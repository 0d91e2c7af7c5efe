#include "config/ModesTab.h"

#include "config/FormConfig.h"

TModesTab::TModesTab(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form) {}

void TModesTab::BuildModeList() {}

int TModesTab::SelectedModeRow() const { return -1; }
