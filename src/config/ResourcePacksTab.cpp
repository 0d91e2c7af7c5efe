#include "config/ResourcePacksTab.h"

#include "config/FormConfig.h"

TResourcePacksTab::TResourcePacksTab(TFrmConfig* Form, QWidget* Parent)
    : QWidget(Parent), FForm(Form)
{
}

void TResourcePacksTab::BuildTexturePackListView() {}
