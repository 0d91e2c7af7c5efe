#pragma once
// The "Modes" page of the configuration form.
#include <QWidget>

class TFrmConfig;

class TModesTab : public QWidget {
public:
    TModesTab(TFrmConfig* Form, QWidget* Parent);

    // Fills the scene list and the form's scene selector.
    void BuildModeList();
    // The row of the mode list's first selected item, -1 when none is selected.
    int SelectedModeRow() const;

protected:
    TFrmConfig* FForm;
};
