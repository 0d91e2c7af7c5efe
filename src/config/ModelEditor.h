#pragma once
// The "Models" page of the configuration form: the model list, the six slot textures
// the editor shows the model in, the side list and every field of the selected side,
// with a magnified 16 x 16 texel grid and a depth bar to pick the texture rectangle and
// the depth by mouse.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "config/UserText.h"
#include "scene/KVS3_Models.h"

// ---------------------------------------------------------------------------
// The side grid picture: the texel grid at (0, 0), texel (i, j) a 4 x 4 square at
// (1 + 5i, 1 + 5j) on black; the depth bar at (0, 89), cell k (depth k - 8) at
// (1 + 5k, 90).

constexpr int SideGridWidth = 86;
constexpr int SideGridHeight = 95;
constexpr int DepthBarTop = 89;

// What a released mouse button at (X, Y) of the side grid picture hits.
enum class TSideGridHit { None, Texel, Depth };
TSideGridHit SideGridHitAt(int X, int Y);

// The texel column (or row) under picture coordinate P: (P - 1) div 5, clamped to 0 .. 15.
int GridCellAt(int P);
// The depth under picture column X of the depth bar: -8 .. 8.
int DepthAt(int X);

// Sets the rectangle corner a click at (X, Y) names: the left button the first corner
// (U1, V1), any other button the second (U2, V2). The corners are left as clicked;
// OrderSideCorners puts them back in order.
void SetSideCornerAt(TKVS_ModelSide& Side, bool LeftButton, int X, int Y);
// Swaps U1/U2 and V1/V2 where the first is greater, in the side record itself.
void OrderSideCorners(TKVS_ModelSide& Side);

// For each of red, green and blue: trunc(c1 * (100 - Percent) / 100) and
// trunc(c2 * Percent / 100), each clamped to 0 .. 255, added.
QColor BlendColours(const QColor& C1, const QColor& C2, int Percent);

// The colour of texel (X, Y) of the side's texture over Base: the atlas pixel of the
// tile chosen for the side's slot, shifted by the side's texture offsets, at up to 70
// percent by its alpha. Atlas is the atlas picture with its first tile row at the
// bottom; SlotTextures the six slot tiles. A pixel outside the picture, a slot above 5
// or an atlas without tiles gives Base.
QColor TexelColour(const QColor& Base, const TKVS_ModelSide& Side, int X, int Y,
                   const QImage& Atlas, int TilesPerRow, const int32_t* SlotTextures);

// The Flip value the two flip boxes stand for.
uint8_t FlipFromBoxes(bool FlipX, bool FlipY);

// ---------------------------------------------------------------------------
// The page

class QCheckBox;
class QLabel;
class QListWidget;
class TBGComboBox;
class TBGEdit;
class TFrmConfig;
class TGradientButton;

// The editors' small buttons in the dialog's light look, and their list combos.
TGradientButton* EditorButton(QWidget* Parent, const QString& Caption, int X, int Y, int W, int H);
TBGComboBox* EditorCombo(QWidget* Parent, int X, int Y, int W, int H, int ItemHeight);
// An integer edit takes at most Length typed characters; values the program shows are
// shown whole.
void LimitTypedLength(TBGEdit* Edit, int Length);

// The model every side handler acts on (nothing while it is null), and the colour under
// the selected rectangle of the side grid, alternating green and red.
extern TKVS_Model* EditModel;
extern QColor GridSelectColour;

// The side grid image: shows its picture at (0, 0) and reports released mouse buttons
// in picture pixels.
class TSideGridImage : public QWidget {
public:
    explicit TSideGridImage(QWidget* Parent);
    QImage Picture;
    std::function<void(Qt::MouseButton Button, int X, int Y)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TModelEditor : public QWidget {
public:
    TModelEditor(TFrmConfig* Form, QWidget* Parent);

    // Fills ModelBox and the block editor's BlockModel with the model names and selects
    // model 0.
    void BuildModelList();
    // The side list and the side grid picture.
    void InitSideGrid();
    void BuildSideList();
    void RestartModelTimer();
    void RefreshSideGrid();
    void RefreshDepthBar();
    void SetSideCorner(Qt::MouseButton Button, int X, int Y);
    void SetSideDepth(int X);
    void AddSideToModel();

    // Handlers.
    void ModelBoxChange();
    void ModelNameChange();
    void ModelAddClick();
    void TerrainComboChange(TBGComboBox* Combo);
    void ModelAllButtonClick();
    void SideListBoxClick();
    void ModelSideAddClick();
    void SideDeleteClick();
    void SideComboChange();
    void SideTexBoxChange();
    void SideTexXChange();
    void SideTexYChange();
    void TexAngleChange();
    void VectAngleChange();
    void YPosOffsetChange();
    void FlipTexXClick();
    void DoubleSidedClick();
    void SideGridMouseUp(Qt::MouseButton Button, int X, int Y);
    void ModelUpdateTimerTimer();
    void GridFlashUpdateTimer();

    // Rebuilds made by ModelUpdateTimerTimer so far.
    int ModelBuilds = 0;

    TBGEdit* ModelName = nullptr;
    TBGComboBox* ModelBox = nullptr;
    TGradientButton* ModelAdd = nullptr;
    TGradientButton* ModelDelete = nullptr;
    TGradientButton* ModelAllButton = nullptr;
    TBGComboBox* TerrainCombo = nullptr;
    TBGComboBox* TerrainCombo2 = nullptr;
    TBGComboBox* TerrainCombo3 = nullptr;
    TBGComboBox* TerrainCombo4 = nullptr;
    TBGComboBox* TerrainCombo5 = nullptr;
    TBGComboBox* TerrainCombo6 = nullptr;
    TBGComboBox* SideCombo = nullptr;
    TBGComboBox* SideTexBox = nullptr;
    TGradientButton* ModelSideAdd = nullptr;
    TGradientButton* SideDelete = nullptr;
    QListWidget* SideListBox = nullptr;
    TSideGridImage* SideGrid = nullptr;
    TBGEdit* SideTexX = nullptr;
    TBGEdit* SideTexY = nullptr;
    TBGEdit* TexAngle = nullptr;
    TBGEdit* VectAngle = nullptr;
    TBGEdit* YPosOffset = nullptr;
    QCheckBox* DoubleSided = nullptr;
    QCheckBox* FlipTexX = nullptr;
    QCheckBox* FlipTexY = nullptr;
    QLabel* LabelX = nullptr;
    QLabel* LabelY = nullptr;
    QLabel* LabelA = nullptr;
    QLabel* LabelVA = nullptr;
    QLabel* LabelYP = nullptr;

protected:
    TFrmConfig* FForm;

private:
    // The selected side of EditModel, or null.
    TKVS_ModelSide* SelectedSide();
    void DrawSideGrid(int X0, int Y0, const TKVS_ModelSide& Side);
    void DrawDepthBar(int X0, int Y0, int Depth);

    TEditedText FNameText;
};
