/*
 * Edits the block that EditBlock points to, a global shared by the handlers; PreviewBlock is set
 * to the same block. BuildBlockList fills the list with labels, each item carrying a pointer to
 * its block, and BlocksComboChange makes the picked one current and fills the fields. It finishes
 * in BlockModelChange, which shows only the texture and tint rows that the model uses. Field
 * handlers write straight into EditBlock, so it must be switched before the fields are filled. The
 * six texture combos share one handler and the six panels another, told apart by the "tag"
 * property, which is the slot number.
 */
#include "config/BlockEditor.h"

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPalette>
#include <cstdio>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "config/BGComboBox.h"
#include "config/BGEdit.h"
#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "config/GradientButton.h"
#include "config/ModelEditor.h"
#include "config/UserText.h"
#include "scene/KVS3_Blocks.h"

std::string BlockLabel(const TKVS_Block& Block)
{
    // Two 16-bit numbers take at most five digits each, so with colon, space and end mark 13
    // characters are needed. The zeros make text order match number order up to 9999: "0002" sorts
    // before "0010", whereas "2" would come after "10".
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "%04u:%04u ", static_cast<unsigned>(Block.FID),
                  static_cast<unsigned>(Block.FData));
    return numbers + Block.GetName();
}

std::array<bool, 6> UsedTextureSlots(TKVS_Model* Model)
{
    std::array<bool, 6> used{};
    if (!Model)
        return used;
    for (int i = 0; i < Model->SideCount(); ++i) {
        const uint8_t slot = Model->GetSide(i)->TextureSlot;
        // Slots of 6 and above have no row on the page and are ignored. Sides using slots 0, 0 and
        // 2 give true for 0 and 2 only.
        if (slot < used.size())
            used[slot] = true;
    }
    return used;
}

// ---------------------------------------------------------------------------
// The page

TKVS_Block* EditBlock = nullptr;

int TextureComboIndex(int Tile)
{
    TBGComboBox* combo = BlockTexCombos[0];
    if (!combo)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        bool ok = false;
        // A failed conversion yields 0, so without the ok test an item holding no number would
        // pass for tile 0.
        if (combo->ItemObject(i).toInt(&ok) == Tile && ok)
            return i;
    }
    return -1;
}

QColor PanelColour(const QFrame* Panel)
{
    return Panel->palette().color(QPalette::Window);
}

void SetPanelColour(QFrame* Panel, const QColor& Colour)
{
    // Works on a copy, because the widget's palette is read-only; only the Window colour changes,
    // and PanelColour reads that same role back.
    QPalette palette = Panel->palette();
    palette.setColor(QPalette::Window, Colour);
    Panel->setPalette(palette);
}

namespace {

TKVS_Block* ItemBlock(const TBGComboBox* Combo, int Index)
{
    // The item holds a plain void pointer, as BuildBlockList stored it. It does not own the block,
    // so the list must be rebuilt before a removed block's item is used.
    return static_cast<TKVS_Block*>(Combo->ItemObject(Index).value<void*>());
}

// The name of item Index of the atlas's file list; empty when there is none.
std::string AtlasItemName(int Index)
{
    if (!PackedImage || !PackedImage->SourceList || Index < 0 ||
        Index >= PackedImage->SourceList->Count())
        return {};
    // GetItem fills a local item, so the name returned is the caller's own copy.
    TFSLItem item;
    PackedImage->SourceList->GetItem(Index, item);
    return item.Name;
}

}  // namespace

TBlockEditor::TBlockEditor(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form)
{
    BlocksCombo = EditorCombo(this, 32, 8, 233, 22, 16);
    BlocksCombo->OnChange = [this](TBGComboBox*) { BlocksComboChange(); };
    BlockAddButton = EditorButton(this, "Add", 266, 8, 39, 22);
    connect(BlockAddButton, &QAbstractButton::clicked, this, [this] { BlockAddButtonClick(); });
    BlockDeleteButton = EditorButton(this, "Delete", 306, 8, 39, 22);
    BlockDeleteButton->setEnabled(false);

    BlockID1 = new TBGEdit(this);
    BlockID1->setGeometry(32, 32, 41, 21);
    // BlockID1 holds the block's ID and BlockID2 its data value.
    BlockID1->SetEditType(TEditType::etInteger);
    LimitTypedLength(BlockID1, 3);
    BlockID1->OnChange = [this](TBGEdit*) { BlockID1Change(); };
    BlockID2 = new TBGEdit(this);
    BlockID2->setGeometry(76, 32, 41, 21);
    BlockID2->SetEditType(TEditType::etInteger);
    LimitTypedLength(BlockID2, 3);
    BlockID2->OnChange = [this](TBGEdit*) { BlockID2Change(); };
    BlockName = new TBGEdit(this);
    BlockName->setGeometry(120, 32, 145, 21);
    BlockName->OnChange = [this](TBGEdit*) { BlockNameChange(); };

    BlockModel = EditorCombo(this, 32, 56, 233, 22, 16);
    BlockModel->OnChange = [this](TBGComboBox*) { BlockModelChange(); };

    // The first "All" button gives slot 0's texture to the other slots; the second, to the right
    // of the panels, does the same with its tint.
    PngSpeedButton2 = EditorButton(this, "All", 8, 80, 23, 26);
    connect(PngSpeedButton2, &QAbstractButton::clicked, this, [this] { PngSpeedButton2Click(); });
    PngSpeedButton3 = EditorButton(this, "All", 293, 80, 23, 26);
    connect(PngSpeedButton3, &QAbstractButton::clicked, this, [this] { PngSpeedButton3Click(); });

    // Addresses of the members, so that one loop can create each combo and panel and assign it.
    // The order must match TexCombos and Panels, where the position is the slot number.
    TBGComboBox** combos[6] = {&BlockTexCombo0, &BlockTexCombo1, &BlockTexCombo2,
                               &BlockTexCombo3, &BlockTexCombo4, &BlockTexCombo5};
    QFrame** panels[6] = {&BlockPanel0, &BlockPanel1, &BlockPanel2,
                          &BlockPanel3, &BlockPanel4, &BlockPanel5};
    for (int k = 0; k < 6; ++k) {
        // Rows are 32 pixels apart: slot 0 is at y 80, slot 5 at 240.
        TBGComboBox* c = EditorCombo(this, 32, 80 + 32 * k, 233, 26, 20);
        c->setProperty("tag", k);
        c->OnChange = [this](TBGComboBox* Sender) { BlockTexCombo0Change(Sender); };
        *combos[k] = c;

        auto* p = new QFrame(this);
        p->setGeometry(266, 80 + 32 * k, 26, 26);
        p->setFrameStyle(QFrame::Box | QFrame::Plain);
        p->setLineWidth(1);
        // Needed for the palette's Window colour to be painted as the tint.
        p->setAutoFillBackground(true);
        SetPanelColour(p, Qt::white);
        p->setProperty("tag", k);
        // The panels have no click signal; eventFilter catches their mouse releases.
        p->installEventFilter(this);
        *panels[k] = p;
    }
}

bool TBlockEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        auto* panel = qobject_cast<QFrame*>(Watched);
        // The cast gives null for a watched object that is no frame, and a release outside the
        // panel does not count as a click.
        if (panel && panel->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint())) {
            BlockPanel0Click(panel);
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------
// Block list

std::array<TBGComboBox*, 6> TBlockEditor::TexCombos() const
{
    return {BlockTexCombo0, BlockTexCombo1, BlockTexCombo2, BlockTexCombo3, BlockTexCombo4, BlockTexCombo5};
}

std::array<QFrame*, 6> TBlockEditor::Panels() const
{
    return {BlockPanel0, BlockPanel1, BlockPanel2, BlockPanel3, BlockPanel4, BlockPanel5};
}

void TBlockEditor::BuildBlockList(int Select)
{
    BlocksCombo->clear();
    BlocksCombo->SetSorted(true);
    std::vector<TBGComboBox::TItem> labels;
    labels.reserve(Blocks ? static_cast<size_t>(Blocks->Count()) : 0);
    for (int i = 0; Blocks && i < Blocks->Count(); ++i) {
        TKVS_Block* block = Blocks->GetBlock(i);
        labels.emplace_back(TextToDisplay(BlockLabel(*block)), QVariant::fromValue(static_cast<void*>(block)));
    }
    BlocksCombo->AddItems(labels);
    // Sorting is on only while the items go in. With it off, SetBlockLabel can change a label
    // during typing without the item moving.
    BlocksCombo->SetSorted(false);
    if (BlocksCombo->count() > 0) {
        int item = 0;
        if (Select) {
            // The last block of the list can sit anywhere in the sorted combo, so it is found by
            // its pointer. A new "0000:0000 Block 12" is last in Blocks but sorts near the top.
            TKVS_Block* last = Blocks->GetBlock(Blocks->Count() - 1);
            for (int i = 0; i < BlocksCombo->count(); ++i)
                if (ItemBlock(BlocksCombo, i) == last)
                    item = i;
        }
        BlocksCombo->setCurrentIndex(item);
    } else {
        // With no blocks left the old pointer must go; the handlers then do nothing, and the call
        // below returns at once.
        EditBlock = nullptr;
        PreviewBlock = nullptr;
    }
    // Called directly, since setting an index that is already current need not report a change
    // although the items behind it are new.
    BlocksComboChange();
}

void TBlockEditor::SetBlockLabel(int Index, const QString& Text)
{
    if (Index > -1)
        BlocksCombo->setItemText(Index, Text);
}

void TBlockEditor::BlocksComboChange()
{
    const int item = BlocksCombo->currentIndex();
    if (item < 0)
        return;
    // Must come before any field is set: the handlers write into EditBlock, and a late switch
    // would put this block's values into the previous one.
    EditBlock = ItemBlock(BlocksCombo, item);
    PreviewBlock = EditBlock;
    if (!EditBlock)
        return;
    // Copies first: filling the edits writes their values back into the block.
    const uint16_t shownID = EditBlock->FID;
    const uint16_t shownData = EditBlock->FData;
    const std::string shownName = EditBlock->GetName();
    BlockID1->setText(QString::number(shownID));
    BlockID2->setText(QString::number(shownData));
    FNameText.Show(BlockName, shownName);
    // A model index that names no model (blocks.dat and models.dat not matching) shows
    // no selection; the block keeps it until a model is picked.
    BlockModel->setCurrentIndex(EditBlock->FModelID < BlockModel->count() ? EditBlock->FModelID : -1);
    const auto combos = TexCombos();
    const auto panels = Panels();
    for (int k = 0; k < 6; ++k) {
        const TKVS_Colour c = EditBlock->GetColour(k);
        const float rgb[3] = {c.R, c.G, c.B};
        SetPanelColour(panels[static_cast<size_t>(k)], ColourFromFloats(rgb));
        // A texture that is not in the combo gives -1, which BlockTexCombo0Change ignores, so the
        // block keeps its texture name.
        combos[static_cast<size_t>(k)]->setCurrentIndex(TextureComboIndex(EditBlock->GetTexID(k)));
    }
    // Also needed when the model combo's index stayed the same, so that the visible rows follow
    // this block.
    BlockModelChange();
}

void TBlockEditor::BlockAddButtonClick()
{
    if (!Blocks)
        return;
    // The count is taken before the block is added: with 12 blocks present the new one is "Block
    // 12". ID and data value start at 0.
    TKVS_Block* block = Blocks->AddBlock("Block " + std::to_string(Blocks->Count()), 0, 0);
    // Each slot starts with the atlas's first texture, or with an empty name when there is no
    // atlas list.
    const std::string first = AtlasItemName(0);
    for (int k = 0; k < 6; ++k)
        block->SetTexture(k, first);
    BuildBlockList(1);
}

void TBlockEditor::BlockID1Change()
{
    if (!EditBlock)
        return;
    // An empty edit counts as 0. The label is built after the store, so it shows the new number.
    EditBlock->FID = static_cast<uint16_t>(BlockID1->AsInteger());
    SetBlockLabel(BlocksCombo->currentIndex(), TextToDisplay(BlockLabel(*EditBlock)));
}

void TBlockEditor::BlockID2Change()
{
    if (!EditBlock)
        return;
    EditBlock->FData = static_cast<uint16_t>(BlockID2->AsInteger());
    SetBlockLabel(BlocksCombo->currentIndex(), TextToDisplay(BlockLabel(*EditBlock)));
}

void TBlockEditor::BlockNameChange()
{
    if (!EditBlock)
        return;
    EditBlock->SetName(
        FNameText.ToStore(EditBlock->FLoadedName, BlockName->text(), Str16MaxBytes));
    // The label takes the name from the block, so it shows what was stored, not the raw text.
    SetBlockLabel(BlocksCombo->currentIndex(), TextToDisplay(BlockLabel(*EditBlock)));
}

void TBlockEditor::BlockModelChange()
{
    if (!EditBlock)
        return;
    const int item = BlockModel->currentIndex();
    // With no item selected the block's model index is left alone, and the rows below follow that
    // index.
    if (item >= 0)
        EditBlock->SetModel(static_cast<uint16_t>(item));
    TKVS_Model* model = Models && EditBlock->FModelID < Models->Count() ? Models->GetModel(EditBlock->FModelID)
                                                                        : nullptr;
    // A missing model gives six times false and hides all the rows. Hiding a row does not clear
    // its texture or tint.
    const std::array<bool, 6> used = UsedTextureSlots(model);
    const auto combos = TexCombos();
    const auto panels = Panels();
    for (int k = 0; k < 6; ++k) {
        combos[static_cast<size_t>(k)]->setVisible(used[static_cast<size_t>(k)]);
        panels[static_cast<size_t>(k)]->setVisible(used[static_cast<size_t>(k)]);
    }
}

void TBlockEditor::BlockTexCombo0Change(TBGComboBox* Combo)
{
    const int item = Combo->currentIndex();
    if (!EditBlock || item < 0)
        return;
    // The item carries only an atlas index; what the block is given is the texture's name. The
    // sender's tag tells which slot to set.
    EditBlock->SetTexture(Combo->property("tag").toInt(), AtlasItemName(Combo->ItemObject(item).toInt()));
}

void TBlockEditor::PngSpeedButton2Click()
{
    // Slot 0 is the source and the other five the targets. The handler passed along stores a
    // texture by the tag of the combo it is given.
    CopySelection(BlockTexCombo0,
                  {BlockTexCombo1, BlockTexCombo2, BlockTexCombo3, BlockTexCombo4, BlockTexCombo5},
                  [this](TBGComboBox* Combo) { BlockTexCombo0Change(Combo); });
}

void TBlockEditor::BlockPanel0Click(QFrame* Panel)
{
    if (!EditBlock || !FForm)
        return;
    // The dialog starts from the panel's colour, and the block's floats are replaced only once a
    // colour has been chosen.
    QColor colour = PanelColour(Panel);
    if (!FForm->ChooseColour(colour))
        return;
    SetPanelColour(Panel, colour);
    float rgb[3];
    FloatsFromColour(colour, rgb);
    EditBlock->SetColour(Panel->property("tag").toInt(), TKVS_Colour{rgb[0], rgb[1], rgb[2]});
}

void TBlockEditor::PngSpeedButton3Click()
{
    if (!EditBlock)
        return;
    const auto panels = Panels();
    for (int k = 1; k < 6; ++k) {
        // The tint comes from the block's floats, not the panel's rounded colour. Hidden slots are
        // included, so a model picked later that uses them shows the same tint.
        const TKVS_Colour c = EditBlock->GetColour(0);
        const float rgb[3] = {c.R, c.G, c.B};
        const QColor shown = ColourFromFloats(rgb);
        // A slot that already shows the colour keeps the floats behind it.
        if (PanelColour(panels[static_cast<size_t>(k)]).rgb() == shown.rgb())
            continue;
        EditBlock->SetColour(k, c);
        SetPanelColour(panels[static_cast<size_t>(k)], shown);
    }
}
