#pragma once
// The "Res. Packs" page of the configuration form.
#include <QWidget>

class TFrmConfig;

class TResourcePacksTab : public QWidget {
public:
    TResourcePacksTab(TFrmConfig* Form, QWidget* Parent);

    // Fills the list of mounted archives and the page's head.
    void BuildTexturePackListView();

protected:
    TFrmConfig* FForm;
};
