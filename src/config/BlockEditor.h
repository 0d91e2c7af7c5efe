#pragma once
// The "Blocks" page of the configuration form: the block list sorted by label, a
// block's ID, data value, name and model, and the texture and tint of each texture
// slot the model uses.
#include <QColor>
#include <QWidget>
#include <array>
#include <string>

#include "config/UserText.h"

class TKVS_Block;
class TKVS_Model;

// "0007:0012 Stone": ID and data value left-padded with zeros to four digits.
std::string BlockLabel(const TKVS_Block& Block);

// Which of the six texture slots at least one side of the model names; none for a
// missing model.
std::array<bool, 6> UsedTextureSlots(TKVS_Model* Model);

// ---------------------------------------------------------------------------
// The page

class QFrame;
class TBGComboBox;
class TBGEdit;
class TFrmConfig;
class TGradientButton;

// The block every handler but BlockAddButtonClick acts on (nothing while it is null).
extern TKVS_Block* EditBlock;

// The index of the item of the first block texture combo that holds atlas tile Tile;
// -1 when none does (all the texture combos hold the same items).
int TextureComboIndex(int Tile);

class TBlockEditor : public QWidget {
public:
    TBlockEditor(TFrmConfig* Form, QWidget* Parent);

    // Refills BlocksCombo with the sorted block labels and selects the first label, or,
    // with Select set, the last block of the list.
    void BuildBlockList(int Select);
    // Relabels item Index in place (it moves to its sorted place at the next rebuild).
    void SetBlockLabel(int Index, const QString& Text);

    void BlocksComboChange();
    void BlockAddButtonClick();
    void BlockID1Change();
    void BlockID2Change();
    void BlockNameChange();
    void BlockModelChange();
    void BlockTexCombo0Change(TBGComboBox* Combo);
    void BlockPanel0Click(QFrame* Panel);
    void PngSpeedButton2Click();
    void PngSpeedButton3Click();

    TBGComboBox* BlocksCombo = nullptr;
    TGradientButton* BlockAddButton = nullptr;
    TGradientButton* BlockDeleteButton = nullptr;
    TBGEdit* BlockID1 = nullptr;
    TBGEdit* BlockID2 = nullptr;
    TBGEdit* BlockName = nullptr;
    TBGComboBox* BlockModel = nullptr;
    TGradientButton* PngSpeedButton2 = nullptr;
    TGradientButton* PngSpeedButton3 = nullptr;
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
    std::array<TBGComboBox*, 6> TexCombos() const;
    std::array<QFrame*, 6> Panels() const;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TEditedText FNameText;
};

// A tint panel's colour.
QColor PanelColour(const QFrame* Panel);
void SetPanelColour(QFrame* Panel, const QColor& Colour);
