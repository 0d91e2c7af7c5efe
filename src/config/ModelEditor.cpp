/*
 * Builds the model page and turns its controls into edits of the selected side of EditModel.
 * Choosing a model fills the side list, choosing a side loads its fields into the controls, and
 * each control's handler writes back through SelectedSide, which yields null when there is nothing
 * to edit. Edits of the model's geometry restart one shared timer; when it fires, the grid is
 * redrawn and the model buffer is rebuilt in the preview's context. The grid and depth bar are
 * painted into SideGrid's picture, and free functions at the top convert between mouse pixels,
 * cells and stored values.
 */
#include <epoxy/gl.h>  // before any Qt GL header

#include "config/ModelEditor.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "assets/KVS3_Image.h"
#include "config/BGComboBox.h"
#include "config/BGEdit.h"
#include "config/BlockEditor.h"
#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "config/GradientButton.h"
#include "config/GradientHelper.h"
#include "config/UserText.h"
#include "scene/KVS3_Blocks.h"
#include "z8/Z8_OpenGL.h"

// The texel area accepts 0 to 81 on both axes, one pixel past the 81 that are painted; GridCellAt
// clamps that edge into the last cell. Rows up to 81 are decided here, so the depth bar is tested
// only below them.
TSideGridHit SideGridHitAt(int X, int Y)
{
    if (Y >= 0 && Y <= 81)
        return X >= 0 && X <= 81 ? TSideGridHit::Texel : TSideGridHit::None;
    if (Y >= DepthBarTop && Y <= SideGridHeight && X >= 0 && X <= SideGridWidth)
        return TSideGridHit::Depth;
    return TSideGridHit::None;
}

// Pixel 0 is the border line, and each cell takes 5 pixels with the line after it: P = 5 gives
// cell 0, P = 6 gives cell 1, and P = 81 gives 16, clamped to 15.
int GridCellAt(int P)
{
    // C++ division truncates toward zero, so P = 0 gives column 0 like P = 1.
    return std::clamp((P - 1) / 5, 0, 15);
}

// Inverts the layout of DrawDepthBar: 17 cells of 5 pixels stand for depths -8 to 8. X = 41 gives
// cell 8, depth 0; X = 85 gives cell 16, depth 8.
int DepthAt(int X)
{
    return std::clamp((X - 1) / 5, 0, 16) - 8;
}

// The left button places the first corner, any other button the second. The corners may end up
// crossed, so OrderSideCorners must run before the rectangle is drawn.
void SetSideCornerAt(TKVS_ModelSide& Side, bool LeftButton, int X, int Y)
{
    if (LeftButton) {
        Side.U1 = GridCellAt(X);
        Side.V1 = GridCellAt(Y);
    } else {
        Side.U2 = GridCellAt(X);
        Side.V2 = GridCellAt(Y);
    }
}

// Sorts each axis on its own, which keeps the same rectangle: (9, 3)-(4, 12) becomes (4, 3)-(9,
// 12). The selection test in DrawSideGrid matches no cell when a pair is reversed.
void OrderSideCorners(TKVS_ModelSide& Side)
{
    if (Side.U1 > Side.U2)
        std::swap(Side.U1, Side.U2);
    if (Side.V1 > Side.V2)
        std::swap(Side.V1, Side.V2);
}

// Percent is the share of C2. Both parts are cut to integers separately, so 200 and 100 at 30 give
// 140 + 30 = 170, while 255 with 255 at 33 gives 170 + 84 = 254. The clamps keep a channel within
// 0 to 255 even for a Percent outside 0 to 100.
QColor BlendColours(const QColor& C1, const QColor& C2, int Percent)
{
    auto mix = [Percent](int a, int b) {
        const int first = std::clamp(a * (100 - Percent) / 100, 0, 255);
        const int second = std::clamp(b * Percent / 100, 0, 255);
        return std::min(first + second, 255);
    };
    return QColor(mix(C1.red(), C2.red()), mix(C1.green(), C2.green()), mix(C1.blue(), C2.blue()));
}

// Finds the atlas pixel under cell (X, Y) of the grid and lays it over Base. Without a usable
// atlas, slot or pixel the cell shows Base alone. The slot is checked before it indexes
// SlotTextures.
QColor TexelColour(const QColor& Base, const TKVS_ModelSide& Side, int X, int Y,
                   const QImage& Atlas, int TilesPerRow, const int32_t* SlotTextures)
{
    if (TilesPerRow <= 0 || Side.TextureSlot >= KVS_SlotCount || Atlas.isNull())
        return Base;
    const int64_t tile = SlotTextures[Side.TextureSlot];
    // Tile arithmetic in 64 bits: offsets and tile indexes come from files.
    const int64_t ox = (tile % TilesPerRow) * 20 + 2 + Side.TexOffsetU;
    const int64_t oy = (tile / TilesPerRow) * 20 + 2 + Side.TexOffsetV;
    const int64_t h = Atlas.height();
    const int64_t w = Atlas.width();
    // Tile rows count from the bottom of the atlas, while image rows count from the top. With a
    // height of 256, tile 0 and no offset, oy is 2, so Y = 0 reads row 238 and Y = 15 reads row
    // 253.
    const int64_t r = h - oy + Y - 16;
    const int64_t c = ox + X;
    if (r < 0 || r >= h || c < 0 || c >= w)
        return Base;
    const QRgb p = Atlas.pixel(static_cast<int>(c), static_cast<int>(r));
    // Even an opaque texel weighs at most 70 percent, so the selection colour in Base stays
    // visible through the texture; a fully transparent one leaves Base unchanged.
    const int weight = qAlpha(p) * 70 / 255;
    return BlendColours(QColor(qRed(p), qGreen(p), qBlue(p)), Base, 100 - weight);
}

// Bit 0 is the X flip and bit 1 the Y flip, so both boxes give 3. SideListBoxClick decodes the
// same values and must change with this.
uint8_t FlipFromBoxes(bool FlipX, bool FlipY)
{
    return static_cast<uint8_t>((FlipX ? 1 : 0) + (FlipY ? 2 : 0));
}

// ---------------------------------------------------------------------------
// The page

TKVS_Model* EditModel = nullptr;
// The fill of selected cells. GridFlashUpdateTimer swaps it between green and red, and each redraw
// of the grid takes the current one.
QColor GridSelectColour(0, 128, 0);

namespace {

const QColor FlashGreen(0, 128, 0);
const QColor FlashRed(255, 0, 0);
const QColor FormColour(220, 220, 221);

// Length counts the minus sign: 3 characters for -16, 4 for -360.
TBGEdit* IntegerEdit(QWidget* Parent, int X, int Y, int Min, int Max, int Length)
{
    auto* e = new TBGEdit(Parent);
    e->setGeometry(X, Y, 25, 21);
    e->SetEditType(TEditType::etInteger);
    e->SetLimits(Min, Max);
    LimitTypedLength(e, Length);
    return e;
}

QLabel* LeftLabel(QWidget* Parent, const QString& Text, QWidget* Edit)
{
    auto* l = new QLabel(Text, Parent);
    // The label needs its final size before the move, which uses its width to end it 3 pixels left
    // of the edit.
    l->adjustSize();
    l->move(Edit->x() - l->width() - 3, Edit->y() + (Edit->height() - l->height()) / 2);
    return l;
}

QCheckBox* CheckBox(QWidget* Parent, const QString& Caption, int X, int Y)
{
    auto* c = new QCheckBox(Caption, Parent);
    // The dialog font is wider than the one the places were made for: room for the text.
    c->setGeometry(X, Y, std::max(89, c->sizeHint().width()), 17);
    return c;
}

}  // namespace

TGradientButton* EditorButton(QWidget* Parent, const QString& Caption, int X, int Y, int W, int H)
{
    auto* b = new TGradientButton(Parent);
    b->setText(Caption);
    b->setGeometry(X, Y, W, H);
    LightButton(b);
    return b;
}

TBGComboBox* EditorCombo(QWidget* Parent, int X, int Y, int W, int H, int ItemHeight)
{
    auto* c = new TBGComboBox(Parent);
    c->setGeometry(X, Y, W, H);
    c->ItemHeight = ItemHeight;
    return c;
}

// The lookahead caps the whole text, sign included. An empty text and a lone minus also match, so
// a number can be cleared and typed anew. The edit owns the validator.
void LimitTypedLength(TBGEdit* Edit, int Length)
{
    // Not QLineEdit's maximum length: that would also cut a longer value the program
    // shows, and the cut text would then be stored back by the change handler.
    Edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(?=.{0,%1}$)-?[0-9]*").arg(Length)), Edit));
}

TSideGridImage::TSideGridImage(QWidget* Parent) : QWidget(Parent) {}

void TSideGridImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, Picture);
}

// After a press on the picture the release arrives here even if the mouse has left it, so the
// coordinates can lie outside; SideGridHitAt sorts those out.
void TSideGridImage::mouseReleaseEvent(QMouseEvent* Event)
{
    if (OnMouseUp)
        OnMouseUp(Event->button(), Event->position().toPoint().x(), Event->position().toPoint().y());
}

// Creates the controls at fixed places and binds each to its handler. Form may be null, and so may
// its timers: the page then works without delayed rebuilds or flashing.
TModelEditor::TModelEditor(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form)
{
    ModelName = new TBGEdit(this);
    ModelName->setGeometry(32, 8, 145, 21);
    ModelName->OnChange = [this](TBGEdit*) { ModelNameChange(); };

    ModelBox = EditorCombo(this, 32, 32, 145, 22, 16);
    ModelBox->OnChange = [this](TBGComboBox*) { ModelBoxChange(); };

    ModelAdd = EditorButton(this, "Add", 186, 32, 39, 21);
    connect(ModelAdd, &QAbstractButton::clicked, this, [this] { ModelAddClick(); });
    ModelDelete = EditorButton(this, "Delete", 226, 32, 39, 21);
    ModelDelete->setEnabled(false);

    ModelAllButton = EditorButton(this, "All", 8, 56, 23, 26);
    connect(ModelAllButton, &QAbstractButton::clicked, this, [this] { ModelAllButtonClick(); });

    // The order matters: the position becomes the combo's tag, which TerrainComboChange uses as
    // the index into ModelSlotTextures.
    TBGComboBox** slotCombos[6] = {&TerrainCombo, &TerrainCombo2, &TerrainCombo3,
                              &TerrainCombo4, &TerrainCombo5, &TerrainCombo6};
    for (int k = 0; k < 6; ++k) {
        TBGComboBox* c = EditorCombo(this, 32, 56 + 32 * k, 233, 26, 20);
        c->setProperty("tag", k);
        c->OnChange = [this](TBGComboBox* Sender) { TerrainComboChange(Sender); };
        *slotCombos[k] = c;
    }

    SideCombo = EditorCombo(this, 272, 32, 89, 22, 16);
    for (const char* text : {"0 - Back", "1 - Front", "2 - Left", "3 - Right", "4 - Bottom", "5 - Top"})
        SideCombo->addItem(text);
    // Chosen before OnChange is assigned, so this cannot reach SideComboChange, which uses the
    // side list and texture box created further down.
    SideCombo->setCurrentIndex(0);
    SideCombo->OnChange = [this](TBGComboBox*) { SideComboChange(); };

    SideTexBox = EditorCombo(this, 272, 56, 89, 22, 16);
    for (int k = 0; k < 6; ++k)
        SideTexBox->addItem(QString::number(k));
    SideTexBox->setCurrentIndex(0);
    SideTexBox->OnChange = [this](TBGComboBox*) { SideTexBoxChange(); };

    ModelSideAdd = EditorButton(this, "Add", 370, 56, 39, 21);
    connect(ModelSideAdd, &QAbstractButton::clicked, this, [this] { ModelSideAddClick(); });
    SideDelete = EditorButton(this, "Delete", 410, 56, 39, 21);
    connect(SideDelete, &QAbstractButton::clicked, this, [this] { SideDeleteClick(); });

    SideListBox = new QListWidget(this);
    SideListBox->setGeometry(368, 80, 105, 129);
    connect(SideListBox, &QListWidget::currentRowChanged, this, [this] { SideListBoxClick(); });
    // A click below the items (or a Ctrl+click) would clear the highlight while the side
    // stays selected for the edits and Delete: the selected side always shows selected.
    connect(SideListBox, &QListWidget::itemSelectionChanged, this, [this] {
        // Selecting the item again raises this signal once more, but then isSelected() is true and
        // the recursion ends.
        if (QListWidgetItem* current = SideListBox->currentItem(); current && !current->isSelected())
            current->setSelected(true);
    });

    SideGrid = new TSideGridImage(this);
    SideGrid->setGeometry(272, 80, 89, 95);
    SideGrid->OnMouseUp = [this](Qt::MouseButton b, int x, int y) { SideGridMouseUp(b, x, y); };

    SideTexX = IntegerEdit(this, 288, 188, -16, 16, 3);
    SideTexX->OnChange = [this](TBGEdit*) { SideTexXChange(); };
    SideTexY = IntegerEdit(this, 336, 188, -16, 16, 3);
    SideTexY->OnChange = [this](TBGEdit*) { SideTexYChange(); };
    TexAngle = IntegerEdit(this, 288, 218, -360, 360, 4);
    TexAngle->OnChange = [this](TBGEdit*) { TexAngleChange(); };
    VectAngle = IntegerEdit(this, 288, 242, -360, 360, 4);
    VectAngle->OnChange = [this](TBGEdit*) { VectAngleChange(); };
    YPosOffset = IntegerEdit(this, 288, 268, -16, 16, 3);
    YPosOffset->OnChange = [this](TBGEdit*) { YPosOffsetChange(); };
    LabelX = LeftLabel(this, "X", SideTexX);
    LabelY = LeftLabel(this, "Y", SideTexY);
    LabelA = LeftLabel(this, "A", TexAngle);
    LabelVA = LeftLabel(this, "VA", VectAngle);
    LabelYP = LeftLabel(this, "YP", YPosOffset);

    DoubleSided = CheckBox(this, "Double Sided", 320, 216);
    // Disabled for the user, yet setChecked() from SideListBoxClick still raises toggled when the
    // state changes.
    DoubleSided->setEnabled(false);
    connect(DoubleSided, &QCheckBox::toggled, this, [this] { DoubleSidedClick(); });
    FlipTexX = CheckBox(this, "Flip Tex X", 320, 232);
    connect(FlipTexX, &QCheckBox::toggled, this, [this] { FlipTexXClick(); });
    FlipTexY = CheckBox(this, "Flip Tex Y", 320, 248);
    // Both boxes share one handler, because it computes Flip from the two together.
    connect(FlipTexY, &QCheckBox::toggled, this, [this] { FlipTexXClick(); });

    // The picture needs a size and format before anything can be painted into it.
    SideGrid->Picture = QImage(SideGridWidth, SideGridHeight, QImage::Format_RGB32);
    SideGrid->Picture.fill(FormColour);

    if (Form && Form->ModelUpdateTimer)
        connect(Form->ModelUpdateTimer, &QTimer::timeout, this, &TModelEditor::ModelUpdateTimerTimer,
                Qt::UniqueConnection);
    if (Form && Form->GridFlashUpdate)
        connect(Form->GridFlashUpdate, &QTimer::timeout, this, &TModelEditor::GridFlashUpdateTimer,
                Qt::UniqueConnection);
}

// The list row is the side's index in the model, so list and model must be kept in step. Null
// means no model, no row, or a row beyond the sides; every field handler then leaves the model
// alone.
TKVS_ModelSide* TModelEditor::SelectedSide()
{
    if (!EditModel)
        return nullptr;
    const int i = SideListBox->currentRow();
    if (i < 0 || i >= EditModel->SideCount())
        return nullptr;
    return EditModel->GetSide(i);
}

// ---------------------------------------------------------------------------
// Model list

void TModelEditor::BuildModelList()
{
    // Refills the list from Models and makes the first model the edited one, also after an
    // addition. With no models left, the editor and the preview both drop their pointers.
    ModelBox->clear();
    for (int i = 0; Models && i < Models->Count(); ++i)
        ModelBox->addItem(TextToDisplay(Models->GetModel(i)->GetName()));
    if (ModelBox->count() > 0) {
        ModelBox->setCurrentIndex(0);
        ModelBoxChange();
    } else {
        EditModel = nullptr;
        PreviewModel = nullptr;
    }
    // The block page offers the same models in the same order, as a block's FModelID is used
    // directly as the row.
    if (FForm && FForm->BlocksTab && FForm->BlocksTab->BlockModel) {
        TBGComboBox* target = FForm->BlocksTab->BlockModel;
        target->clear();
        for (int i = 0; i < ModelBox->count(); ++i)
            target->addItem(ModelBox->itemText(i));
        // The block being edited keeps showing its model.
        if (EditBlock && EditBlock->FModelID < target->count())
            target->setCurrentIndex(EditBlock->FModelID);
    }
}

void TModelEditor::ModelBoxChange()
{
    // Cleared first, so an invalid row leaves no model to edit and the handlers do nothing. A
    // valid one must be set before InitSideGrid, which reads it through SelectedSide.
    EditModel = nullptr;
    const int i = ModelBox->currentIndex();
    if (i < 0 || !Models || i >= Models->Count())
        return;
    EditModel = Models->GetModel(i);
    PreviewModel = EditModel;
    InitSideGrid();
    FNameText.Show(ModelName, EditModel->GetName());
}

void TModelEditor::ModelNameChange()
{
    if (!EditModel)
        return;
    // A name the edit shows as it was loaded gets all its loaded bytes back, even those
    // after its end; one it shows as the model holds it keeps those it has.
    const std::string loaded = EditModel->GetLoadedName();
    const std::string name = EditModel->GetName();
    const std::string stored = FNameText.ToStore(loaded, ModelName->text(), KVS_ModelNameSize);
    // The loaded name is compared first, as it has its own way back; SetName runs only when the
    // bytes differ from those the model holds.
    if (stored == loaded)
        EditModel->RestoreLoadedName();
    else if (stored != name)
        EditModel->SetName(stored);
    // Both lists show the name read back from the model, not the raw text of the edit.
    const QString kept = TextToDisplay(EditModel->GetName());
    const int i = ModelBox->currentIndex();
    if (i < 0)
        return;
    ModelBox->setItemText(i, kept);
    if (FForm && FForm->BlocksTab && FForm->BlocksTab->BlockModel &&
        i < FForm->BlocksTab->BlockModel->count())
        FForm->BlocksTab->BlockModel->setItemText(i, kept);
}

void TModelEditor::ModelAddClick()
{
    if (!Models)
        return;
    // The name uses the count before the addition: with 3 models the new one is "Model 3". It gets
    // a side at once, so there is something to select and draw.
    Models->Add("Model " + std::to_string(Models->Count()))->AddSide();
    BuildModelList();
    RestartModelTimer();
}

// ---------------------------------------------------------------------------
// Texture slots

void TModelEditor::TerrainComboChange(TBGComboBox* Combo)
{
    const int slot = Combo->property("tag").toInt();
    if (slot < 0 || slot >= KVS_SlotCount)
        return;
    const int item = Combo->currentIndex();
    // The item's attached number is the atlas tile that TexelColour looks up; no selection gives
    // tile 0. The model itself does not change, so the rebuild timer is not restarted.
    ModelSlotTextures[static_cast<size_t>(slot)] = item >= 0 ? Combo->ItemObject(item).toInt() : 0;
    RefreshSideGrid();
}

void TModelEditor::ModelAllButtonClick()
{
    CopySelection(TerrainCombo, {TerrainCombo2, TerrainCombo3, TerrainCombo4, TerrainCombo5, TerrainCombo6},
                  [this](TBGComboBox* Combo) { TerrainComboChange(Combo); });
}

// ---------------------------------------------------------------------------
// Side list

void TModelEditor::BuildSideList()
{
    // Keeps the selected row across the refill if it still exists, otherwise takes row 0: row 3
    // remembered with 2 sides left gives 0. Signals are blocked so that a half-filled list loads
    // no side; the one load follows at the end.
    const int remembered = SideListBox->currentRow();
    {
        const QSignalBlocker blocker(SideListBox);
        SideListBox->clear();
        for (int i = 0; EditModel && i < EditModel->SideCount(); ++i)
            SideListBox->addItem("Side " + QString::number(i));
        SideListBox->setCurrentRow(remembered >= 0 && remembered < SideListBox->count() ? remembered : 0);
    }
    SideDelete->setEnabled(SideListBox->currentRow() > 0);
    SideListBoxClick();
}

void TModelEditor::SideListBoxClick()
{
    if (!EditModel)
        return;
    // Shows the selected side in all the controls. Their handlers may run while this happens, so
    // the side passes through mixed states and ends with the copied values.
    RefreshSideGrid();
    RefreshDepthBar();
    TKVS_ModelSide* side = SelectedSide();
    if (side) {
        // Copies first: setting the edits and boxes writes their values back into the
        // side one by one.
        const TKVS_ModelSide shown = *side;
        // The copy matters most here: SideComboChange also sets the texture slot to the side's
        // number. For side 2 with slot 5 it stores slot 2, and the next line puts 5 back. A value
        // of 6 or more selects nothing, and the handlers ignore -1, so it is not overwritten.
        SideCombo->setCurrentIndex(shown.Side < 6 ? shown.Side : -1);
        SideTexBox->setCurrentIndex(shown.TextureSlot < 6 ? shown.TextureSlot : -1);
        SideTexX->setText(QString::number(shown.TexOffsetU));
        SideTexY->setText(QString::number(shown.TexOffsetV));
        TexAngle->setText(QString::number(shown.UVRotation));
        VectAngle->setText(QString::number(shown.YRotation));
        DoubleSided->setChecked(shown.DoubleSided != 0);
        FlipTexX->setChecked(shown.Flip == 1 || shown.Flip == 3);
        FlipTexY->setChecked(shown.Flip == 2 || shown.Flip == 3);
        YPosOffset->setText(QString::number(shown.YOffset));
    }
    // The first side cannot be deleted, so a model does not lose its last side here.
    SideDelete->setEnabled(SideListBox->currentRow() > 0);
}

void TModelEditor::AddSideToModel()
{
    if (!EditModel)
        return;
    TKVS_ModelSide* side = EditModel->AddSide();
    // The new side takes the direction shown in SideCombo, or 0 if none is chosen, and the texture
    // slot of the same number.
    const int item = std::max(SideCombo->currentIndex(), 0);
    side->Side = static_cast<uint8_t>(item);
    side->TextureSlot = static_cast<uint8_t>(item);
}

void TModelEditor::ModelSideAddClick()
{
    AddSideToModel();
    // The rebuild has to come first: the row of the new side does not exist before it. The row is
    // then moved with signals blocked and loaded by one direct call.
    BuildSideList();
    {
        const QSignalBlocker blocker(SideListBox);
        SideListBox->setCurrentRow(SideListBox->count() - 1);
    }
    SideListBoxClick();
    RestartModelTimer();
}

void TModelEditor::SideDeleteClick()
{
    const int i = SideListBox->currentRow();
    // Refuses side 0 and, with the same test, the -1 of an empty selection.
    if (i < 1 || !EditModel || i >= EditModel->SideCount())
        return;
    EditModel->DeleteSide(i);
    {
        const QSignalBlocker blocker(SideListBox);
        // The row moves before the rebuild because BuildSideList remembers the current one:
        // deleting side 3 leaves side 2 selected. Signals stay blocked while the list still has
        // one row more than the model.
        SideListBox->setCurrentRow(i - 1);
    }
    BuildSideList();
    SideListBoxClick();
    RestartModelTimer();
}

// ---------------------------------------------------------------------------
// Side fields

void TModelEditor::SideComboChange()
{
    TKVS_ModelSide* side = SelectedSide();
    if (!side || SideCombo->currentIndex() < 0)
        return;
    const int item = SideCombo->currentIndex();
    side->Side = static_cast<uint8_t>(item);
    // A new direction resets the texture slot to the same number; a different slot has to be
    // chosen afterwards.
    side->TextureSlot = static_cast<uint8_t>(item);
    SideTexBox->setCurrentIndex(item);
    RestartModelTimer();
}

void TModelEditor::SideTexBoxChange()
{
    TKVS_ModelSide* side = SelectedSide();
    if (!side || SideTexBox->currentIndex() < 0)
        return;
    side->TextureSlot = static_cast<uint8_t>(SideTexBox->currentIndex());
    // Another slot means another tile under the cells, so the grid is redrawn at once instead of
    // waiting for the timer.
    RefreshSideGrid();
    RestartModelTimer();
}

// Stores the offset and leaves the redraw of the grid to the timer, so typing several digits costs
// one rebuild. The other number fields work the same way.
void TModelEditor::SideTexXChange()
{
    if (TKVS_ModelSide* side = SelectedSide()) {
        side->TexOffsetU = SideTexX->AsInteger();
        RestartModelTimer();
    }
}

void TModelEditor::SideTexYChange()
{
    if (TKVS_ModelSide* side = SelectedSide()) {
        side->TexOffsetV = SideTexY->AsInteger();
        RestartModelTimer();
    }
}

void TModelEditor::TexAngleChange()
{
    if (TKVS_ModelSide* side = SelectedSide()) {
        // The edit's limits of -360 to 360 fit int16_t; widening them far would need a wider
        // field.
        side->UVRotation = static_cast<int16_t>(TexAngle->AsInteger());
        RestartModelTimer();
    }
}

void TModelEditor::VectAngleChange()
{
    if (TKVS_ModelSide* side = SelectedSide()) {
        side->YRotation = static_cast<int16_t>(VectAngle->AsInteger());
        RestartModelTimer();
    }
}

void TModelEditor::YPosOffsetChange()
{
    if (TKVS_ModelSide* side = SelectedSide()) {
        // The limits of -16 to 16 fit int8_t.
        side->YOffset = static_cast<int8_t>(YPosOffset->AsInteger());
        RestartModelTimer();
    }
}

// Runs for either box and recomputes both bits. When SideListBoxClick goes from Flip 1 to Flip 2,
// clearing X stores 0 first and setting Y then stores 2.
void TModelEditor::FlipTexXClick()
{
    if (TKVS_ModelSide* side = SelectedSide()) {
        side->Flip = FlipFromBoxes(FlipTexX->isChecked(), FlipTexY->isChecked());
        RestartModelTimer();
    }
}

void TModelEditor::DoubleSidedClick()
{
    if (TKVS_ModelSide* side = SelectedSide()) {
        side->DoubleSided = DoubleSided->isChecked() ? 1 : 0;
        RestartModelTimer();
    }
}

// ---------------------------------------------------------------------------
// Side grid

void TModelEditor::InitSideGrid()
{
    BuildSideList();
    // A fresh picture wipes what the former model left, since neither refresh below paints without
    // a selected side.
    SideGrid->Picture = QImage(SideGridWidth, SideGridHeight, QImage::Format_RGB32);
    SideGrid->Picture.fill(FormColour);
    RefreshSideGrid();
    RefreshDepthBar();
    // A model without sides draws nothing on the picture: show it cleared all the same.
    SideGrid->update();
}

void TModelEditor::RefreshSideGrid()
{
    TKVS_ModelSide* side = SelectedSide();
    if (!side)
        return;
    // Sorts the stored side itself, not a copy, so the model also keeps ordered corners after a
    // click.
    OrderSideCorners(*side);
    DrawSideGrid(0, 0, *side);
}

void TModelEditor::RefreshDepthBar()
{
    if (TKVS_ModelSide* side = SelectedSide())
        DrawDepthBar(0, DepthBarTop, side->Depth);
}

void TModelEditor::DrawSideGrid(int X0, int Y0, const TKVS_ModelSide& Side)
{
    QPainter picture(&SideGrid->Picture);
    // The black square shows through as grid lines: 16 cells of 5 pixels plus a closing line make
    // 81. Cell 15 covers pixels 76 to 79 and pixel 80 stays black.
    picture.fillRect(X0, Y0, 81, 81, Qt::black);
    // Without a packed image this is 0, which makes TexelColour return the plain cell colours.
    const int tilesPerRow = PackedImage ? PackedImage->TilesPerRow : 0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const bool selected = i >= Side.U1 && i <= Side.U2 && j >= Side.V1 && j <= Side.V2;
            const QColor base = selected ? GridSelectColour : QColor(Qt::white);
            const QColor texel = TexelColour(base, Side, i, j, AtlasPNG, tilesPerRow,
                                             ModelSlotTextures.data());
            picture.fillRect(X0 + 1 + 5 * i, Y0 + 1 + 5 * j, 4, 4, texel);
        }
    SideGrid->update();
}

void TModelEditor::DrawDepthBar(int X0, int Y0, int Depth)
{
    QPainter picture(&SideGrid->Picture);
    // 17 cells of 5 pixels plus the closing line make 86. Cell k stands for depth k - 8, so depth
    // 0 lights cell 8 at pixels 41 to 44; a depth outside -8 to 8 lights none.
    picture.fillRect(X0, Y0, 86, 6, Qt::black);
    for (int k = 0; k <= 16; ++k)
        picture.fillRect(X0 + 1 + 5 * k, Y0 + 1, 4, 4, Depth == k - 8 ? FlashGreen : QColor(Qt::white));
    SideGrid->update();
}

void TModelEditor::SideGridMouseUp(Qt::MouseButton Button, int X, int Y)
{
    // The hit test decides which field a click changes; SetSideCorner and SetSideDepth redraw
    // their own part at once, while the buffer waits for the timer.
    switch (SideGridHitAt(X, Y)) {
    case TSideGridHit::Texel:
        SetSideCorner(Button, X, Y);
        break;
    case TSideGridHit::Depth:
        SetSideDepth(X);
        break;
    case TSideGridHit::None:
        break;
    }
    RestartModelTimer();
}

void TModelEditor::SetSideCorner(Qt::MouseButton Button, int X, int Y)
{
    TKVS_ModelSide* side = SelectedSide();
    if (!side)
        return;
    SetSideCornerAt(*side, Button == Qt::LeftButton, X, Y);
    RefreshSideGrid();
}

void TModelEditor::SetSideDepth(int X)
{
    TKVS_ModelSide* side = SelectedSide();
    if (!side)
        return;
    side->Depth = static_cast<int8_t>(DepthAt(X));
    RefreshDepthBar();
}

// ---------------------------------------------------------------------------
// Timers

void TModelEditor::RestartModelTimer()
{
    if (FForm && FForm->ModelUpdateTimer) {
        // Stopping first starts the full interval again, so a burst of edits ends in one rebuild
        // after the last of them.
        FForm->ModelUpdateTimer->stop();
        FForm->ModelUpdateTimer->start();
    }
}

void TModelEditor::ModelUpdateTimerTimer()
{
    // Stopping makes the timer fire once per restart. The grid is refreshed before the checks
    // below, so it follows the edits even while the preview is closed.
    if (FForm && FForm->ModelUpdateTimer)
        FForm->ModelUpdateTimer->stop();
    RefreshSideGrid();
    // With the preview closed the next opening builds the buffer at its start-up.
    if (!Models || !OGLReady() || !FrmPreview || !FrmPreview->isVisible())
        return;
    // The buffer belongs to the preview's context.
    if (OGL && OGL->RC && OGL->DC)
        OGL->RC->makeCurrent(OGL->DC);
    // Build must follow makeCurrent, since OpenGL calls act on whichever context is current.
    // ModelBuilds counts the builds that got this far.
    Models->Build();
    ++ModelBuilds;
}

void TModelEditor::GridFlashUpdateTimer()
{
    // Anything but green turns green, so the two colours alternate from tick to tick. The redraw
    // changes nothing when no side is selected.
    GridSelectColour = GridSelectColour == FlashGreen ? FlashRed : FlashGreen;
    RefreshSideGrid();
}
