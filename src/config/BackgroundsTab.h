#pragma once
// The "Backgrounds" page of the configuration form: the scene manager's backgrounds, the
// built-in ones read-only and the user's own added, deleted, renamed and edited (kind,
// tint, picture file or block texture, tiling). Every edit goes straight into the
// background record; one that changes what it shows marks its texture as not loaded, so
// an open preview loads it again.
#include <QString>
#include <QWidget>
#include <string>

#include "config/UserText.h"

class QCheckBox;
class QFrame;
class QLabel;
class QToolButton;
class TBGComboBox;
class TBGEdit;
class TFrmConfig;
class TGradientButton;
struct TKVS3_Background;

// The picture dialog's filter, in the form "caption|patterns|caption|patterns".
extern const char* const BG_ImageFilter;
// The same as a file dialog filter: captions with their patterns, ";;" between them.
QString FileDialogFilter(const std::string& Filter);

class TBackgroundsTab : public QWidget {
public:
    TBackgroundsTab(TFrmConfig* Form, QWidget* Parent);

    // Refills the background lists (this page's and the Modes page's) and selects entry
    // Select (the last one when Select is past the end).
    void BuildBGList(int Select);

    // Shows the selected entry in the fields.
    void BGListChange();
    void GradientButton3Click();  // Add
    void BG_DeleteClick();
    void BG_NameChange();
    void BG_TypeChange();
    void BG_ColourClick();
    void BG_TileClick();
    void BG_ImageChange();
    void BG_BlockChange();
    void BG_Image_BrowseClick();

    TBGComboBox* BGList = nullptr;
    TGradientButton* GradientButton3 = nullptr;
    TGradientButton* BG_Delete = nullptr;
    QLabel* BG_Name_Label = nullptr;
    TBGEdit* BG_Name = nullptr;
    QLabel* BG_Type_Label = nullptr;
    TBGComboBox* BG_Type = nullptr;
    QLabel* BG_Colour_Label = nullptr;
    QFrame* BG_Colour = nullptr;
    QLabel* BG_Block_Label = nullptr;
    // The block texture of a background of kind Block.
    TBGComboBox* BG_Block = nullptr;
    QLabel* BG_Image_Label = nullptr;
    TBGEdit* BG_Image = nullptr;
    QToolButton* BG_Image_Browse = nullptr;
    QCheckBox* BG_Tile = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    TFrmConfig* FForm;

private:
    // The record selected in BGList, or null.
    TKVS3_Background* SelectedRecord();
    void ShowColour(const QColor& Colour);
    // The atlas list's name of texture index T; empty outside the list.
    static std::string TextureName(int T);

    // The picture dialog's file name, kept from one opening to the next.
    std::string FPictureFileName;
    TEditedText FNameText;
    TEditedText FImageText;
};
