#pragma once
// The "Backgrounds" page of the configuration form.
#include <QWidget>

class TFrmConfig;
class TBGComboBox;

class TBackgroundsTab : public QWidget {
public:
    TBackgroundsTab(TFrmConfig* Form, QWidget* Parent);

    // Refills the background lists (this page's and the Modes page's) and selects entry
    // Select.
    void BuildBGList(int Select);

    // The block texture of a background of kind Block.
    TBGComboBox* BG_Block = nullptr;

protected:
    TFrmConfig* FForm;
};
