/*
 * Builds a page of fields around one list of backgrounds and keeps the fields and the selected
 * record in step. Each handler fetches the record through SelectedRecord, which takes the list row
 * as the background's index, so the list must be rebuilt with BuildBGList after a background is
 * added or removed. BuildBGList ends up in BGListChange, which fills the fields and enables those
 * that suit the entry's kind. Setting a field can run its handler and write to the record, so
 * fills that must not store anything run with signals blocked. Handlers that change the picture
 * set TexID to -1; the tint and tiling handlers leave it alone.
 */
#include "config/BackgroundsTab.h"

#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QToolButton>
#include <filesystem>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "config/BGComboBox.h"
#include "config/BGEdit.h"
#include "config/FormConfig.h"
#include "config/GradientButton.h"
#include "config/GradientHelper.h"
#include "config/ModesTab.h"
#include "config/PageControls.h"
#include "config/UserText.h"
#include "scene/KVS3_Renderer.h"

const char* const BG_ImageFilter =
    "All (*.gif;*.png;*.jpg;*.jpeg;*.bmp)|*.gif;*.png;*.jpg;*.jpeg;*.bmp|GIF Image (*.gif)|*.gif|"
    "Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg|JPEG Image File "
    "(*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp";

namespace {

// The tint as the colour panel shows it.
QColor TintColour(const TKVS3_Background& Rec)
{
    const float RGB[3] = {Rec.R, Rec.G, Rec.B};
    return ColourFromFloats(RGB);
}

// True when both paths name one existing file (the same device and inode).
bool SameFileOnDisk(const std::string& A, const std::string& B)
{
    if (A.empty() || B.empty())
        return false;
    std::error_code Error;
    // The overload with an error code does not throw: a path that names no file gives false here.
    return std::filesystem::equivalent(A, B, Error) && !Error;
}

}  // namespace

QString FileDialogFilter(const std::string& Filter)
{
    // The text splits into caption, pattern, caption, pattern and so on; a last part without a
    // partner is dropped by the loop's i + 1 test.
    const QStringList Parts = QString::fromStdString(Filter).split('|');
    QStringList Filters;
    for (qsizetype i = 0; i + 1 < Parts.size(); i += 2) {
        QString Caption = Parts[i];
        const QString Patterns = QString(Parts[i + 1]).replace(';', ' ');
        // The dialog reads the patterns from the caption's last brackets.
        const qsizetype Open = Caption.lastIndexOf('(');
        // The old bracket goes because its patterns are parted by semicolons. "All (*.gif;*.png)"
        // with the patterns "*.gif;*.png" becomes "All", then "All (*.gif *.png)".
        if (Open >= 0 && Caption.endsWith(')'))
            Caption = Caption.left(Open).trimmed();
        Filters << Caption + " (" + Patterns + ")";
    }
    return Filters.join(";;");
}

TBackgroundsTab::TBackgroundsTab(TFrmConfig* Form, QWidget* Parent) : QWidget(Parent), FForm(Form)
{
    BGList = NewPageCombo(this, 48, 8, 193, 22);
    BGList->OnChange = [this](TBGComboBox*) { BGListChange(); };

    GradientButton3 = new TGradientButton(this);
    GradientButton3->setText("Add");
    GradientButton3->setGeometry(242, 8, 39, 22);
    LightButton(GradientButton3);
    connect(GradientButton3, &TGradientButton::clicked, this, [this] { GradientButton3Click(); });

    BG_Delete = new TGradientButton(this);
    BG_Delete->setText("Delete");
    BG_Delete->setGeometry(282, 8, 39, 22);
    LightButton(BG_Delete);
    // Stays off until BGListChange meets an entry that is not built in.
    BG_Delete->setEnabled(false);
    connect(BG_Delete, &TGradientButton::clicked, this, [this] { BG_DeleteClick(); });

    BG_Name_Label = NewPageLabel(this, "Name", 8, 40, 40, 21);
    BG_Name = new TBGEdit(this);
    BG_Name->setGeometry(48, 40, 193, 21);
    BG_Name->OnChange = [this](TBGEdit*) { BG_NameChange(); };

    BG_Type_Label = NewPageLabel(this, "Type", 8, 64, 40, 21);
    BG_Type = NewPageCombo(this, 48, 64, 193, 22);
    // BG_TypeChange stores the item's position as the record's Kind, so the order here must follow
    // the bk constants. The items go in before OnChange is set, so filling the list runs no
    // handler.
    for (const char* Kind : {"Color", "Image", "Block", "Capture"})
        BG_Type->addItem(Kind);
    BG_Type->OnChange = [this](TBGComboBox*) { BG_TypeChange(); };

    BG_Colour_Label = NewPageLabel(this, "Colour", 8, 89, 40, 21);
    BG_Colour = new QFrame(this);
    BG_Colour->setGeometry(48, 89, 193, 22);
    BG_Colour->setFrameShape(QFrame::Box);
    // Without this the palette colour that ShowColour sets would not be painted.
    BG_Colour->setAutoFillBackground(true);
    // A QFrame has no click signal, so eventFilter turns a mouse release on it into
    // BG_ColourClick.
    BG_Colour->installEventFilter(this);

    BG_Block_Label = NewPageLabel(this, "Block", 8, 114, 40, 21);
    BG_Block = NewPageCombo(this, 48, 114, 193, 26);
    BG_Block->ItemHeight = 20;
    BG_Block->OnChange = [this](TBGComboBox*) { BG_BlockChange(); };

    BG_Image_Label = NewPageLabel(this, "Image", 8, 144, 40, 21);
    BG_Image = new TBGEdit(this);
    BG_Image->setGeometry(48, 144, 193, 21);
    BG_Image->OnChange = [this](TBGEdit*) { BG_ImageChange(); };

    BG_Image_Browse = new QToolButton(this);
    BG_Image_Browse->setGeometry(242, 144, 23, 22);
    BG_Image_Browse->setAutoRaise(true);
    BG_Image_Browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    connect(BG_Image_Browse, &QToolButton::clicked, this, [this] { BG_Image_BrowseClick(); });

    BG_Tile = new QCheckBox("Tile", this);
    BG_Tile->setFont(DialogFont(11));
    BG_Tile->setLayoutDirection(Qt::RightToLeft);
    BG_Tile->setGeometry(8, 170, 53, 17);
    SetDisabledTextGrey(BG_Tile);
    // The toggled signal also comes when the program changes the box, so BGListChange's setChecked
    // passes through BG_TileClick and stores the value it has just shown.
    connect(BG_Tile, &QCheckBox::toggled, this, [this](bool) { BG_TileClick(); });
}

std::string TBackgroundsTab::TextureName(int T)
{
    // The list is looked up at each call and T is checked against it, because a combo item may
    // hold an index from an earlier, longer list.
    const TKVS3_FSL* List = PackedImage ? PackedImage->SourceList : nullptr;
    if (!List || T < 0 || T >= List->Count())
        return std::string();
    return (*List)[T].Name;
}

TKVS3_Background* TBackgroundsTab::SelectedRecord()
{
    // Null covers an empty selection (index -1) as well as a row past the renderer's count, so
    // callers need only the one test.
    const int i = BGList->currentIndex();
    if (!Renderer || i < 0 || i >= Renderer->BackgroundCount())
        return nullptr;
    return &Renderer->GetBackground(i);
}

void TBackgroundsTab::ShowColour(const QColor& Colour)
{
    QPalette Palette = BG_Colour->palette();
    Palette.setColor(QPalette::Window, Colour);
    BG_Colour->setPalette(Palette);
}

void TBackgroundsTab::BuildBGList(int Select)
{
    if (!Renderer)
        return;
    TBGComboBox* ModeBackgrounds = FForm->Tab_Modes->Mode_BGList;
    // Held to the end of the function, so that refilling the Modes page's list and selecting in it
    // is not taken for the user giving the mode another background.
    const QSignalBlocker ModeBlocker(ModeBackgrounds);
    ModeBackgrounds->clear();
    {
        const QSignalBlocker Blocker(BGList);
        BGList->clear();
        for (int i = 0; i < Renderer->BackgroundCount(); ++i)
            BGList->addItem(TextToDisplay(Renderer->GetBackground(i).Name));
        // After a delete the old row number may be one too many: with 5 entries left and Select 5,
        // row 4 is selected. An empty list gives -1.
        BGList->setCurrentIndex(Select < BGList->count() ? Select : BGList->count() - 1);
        // The list's signals are blocked here, so the fields are filled by this direct call.
        BGListChange();
    }
    // The texts are copied from BGList after BGListChange, since BG_NameChange may have relabelled
    // the current item by then.
    for (int i = 0; i < BGList->count(); ++i)
        ModeBackgrounds->addItem(BGList->itemText(i));
    const int Row = FForm->Tab_Modes->SelectedModeRow();
    if (Row >= 0 && Row < Renderer->ModeCount()) {
        // A background ID serves as the row in the list. One past the end shows no selection, and
        // the mode's own ID is not altered here.
        const int32_t ID = Renderer->Modes[static_cast<size_t>(Row)]->FBackgroundID;
        ModeBackgrounds->setCurrentIndex(ID < ModeBackgrounds->count() ? ID : -1);
    }
}

void TBackgroundsTab::BGListChange()
{
    const TKVS3_Background* Selected = SelectedRecord();
    if (!Selected)
        return;
    const int i = BGList->currentIndex();
    // The fields write back into the record as they are set, so they show a copy.
    const std::string Name = Selected->Name;
    const uint8_t Kind = Selected->Kind;
    const std::string Path = Selected->Path;
    const bool Tiled = Selected->Tiled;
    const QColor Colour = TintColour(*Selected);

    // Built-in backgrounds come first: with a BuiltInCount of 3, rows 0 to 2 are read-only and row
    // 3 is the first that can be edited.
    const bool Editable = i >= Renderer->BuiltInCount;
    BG_Delete->setEnabled(Editable);
    for (QWidget* W : {static_cast<QWidget*>(BG_Name), static_cast<QWidget*>(BG_Name_Label),
                       static_cast<QWidget*>(BG_Type), static_cast<QWidget*>(BG_Type_Label)})
        W->setEnabled(Editable);
    // eventFilter tests this enabled state, so it also decides whether a click opens the colour
    // dialog.
    BG_Colour->setEnabled(Editable && Kind < bkCapture);
    BG_Colour_Label->setEnabled(BG_Colour->isEnabled());
    BG_Block->setEnabled(Editable && Kind == bkBlock);
    BG_Block_Label->setEnabled(BG_Block->isEnabled());
    for (QWidget* W : {static_cast<QWidget*>(BG_Image), static_cast<QWidget*>(BG_Image_Label),
                       static_cast<QWidget*>(BG_Image_Browse), static_cast<QWidget*>(BG_Tile)})
        W->setEnabled(Editable && Kind == bkImage);

    FNameText.Show(BG_Name, Name);
    {
        // Unblocked, BG_TypeChange could treat the mere selection of an entry as a new kind and
        // clear its path or replace its block texture.
        const QSignalBlocker TypeBlocker(BG_Type);
        BG_Type->setCurrentIndex(Kind < BG_Type->count() ? Kind : -1);
    }
    ShowColour(Colour);
    {
        // The stored texture name is turned into its index in the atlas list, then into the item
        // holding that index. If either is not found, nothing is selected, and with the signals
        // blocked the record keeps its name.
        const QSignalBlocker BlockBlocker(BG_Block);
        int Item = -1;
        if (Kind == bkBlock && PackedImage && PackedImage->SourceList) {
            const int T = PackedImage->SourceList->IndexOf(Path);
            Item = T < 0 ? -1 : BG_Block->findData(T, Qt::UserRole);
        }
        BG_Block->setCurrentIndex(Item);
    }
    FImageText.Show(BG_Image, Path);
    BG_Tile->setChecked(Tiled);
}

void TBackgroundsTab::GradientButton3Click()
{
    if (!Renderer)
        return;
    Renderer->AddBackground();
    // The new entry is the last one, so its row is the count less one.
    BuildBGList(Renderer->BackgroundCount() - 1);
}

void TBackgroundsTab::BG_DeleteClick()
{
    const int i = BGList->currentIndex();
    // The same limit as the button's enabled state, checked again so that a direct call cannot
    // delete a built-in entry; no selection is refused too.
    if (!Renderer || i < Renderer->BuiltInCount || i >= Renderer->BackgroundCount())
        return;
    Renderer->DeleteBackground(i);
    // Selects the entry that has moved up into the freed row, or the new last one.
    BuildBGList(i);
}

void TBackgroundsTab::BG_NameChange()
{
    TKVS3_Background* Rec = SelectedRecord();
    if (!Rec)
        return;
    // The stored name is worked out from the loaded name as well as the typed text, within
    // Str16MaxBytes, while the list shows the text as typed.
    Rec->Name = FNameText.ToStore(Rec->LoadedName, BG_Name->text(), Str16MaxBytes);
    const QSignalBlocker Blocker(BGList);
    BGList->setItemText(BGList->currentIndex(), BG_Name->text());
}

void TBackgroundsTab::BG_TypeChange()
{
    TKVS3_Background* Rec = SelectedRecord();
    if (!Rec || BG_Type->currentIndex() < 0)
        return;
    Rec->Kind = static_cast<uint8_t>(BG_Type->currentIndex());
    // A new kind gets fresh defaults: a picture starts with no path, since the old one may be a
    // block texture's name, and a block starts tiled with the first texture in the combo. The
    // other kinds keep the path.
    switch (Rec->Kind) {
    case bkImage:
        Rec->Tiled = false;
        Rec->Path.clear();
        break;
    case bkBlock:
        Rec->Tiled = true;
        if (BG_Block->count() > 0)
            Rec->Path = TextureName(BG_Block->ItemObject(0).toInt());
        break;
    default:
        Rec->Tiled = false;
        break;
    }
    Rec->TexID = -1;
    // The enabled fields depend on the kind, and path and tiling may have changed, so all the
    // fields are shown again.
    BGListChange();
}

void TBackgroundsTab::BG_ColourClick()
{
    TKVS3_Background* Rec = SelectedRecord();
    if (!Rec)
        return;
    QColor Colour = TintColour(*Rec);
    // Colour goes in as the dialog's starting value and comes back as the choice; on a cancel the
    // record keeps its exact floats.
    if (!FForm->ChooseColour(Colour))
        return;
    // Each 0 to 255 channel becomes a float from 0 to 1, so 51 is stored as 0.2.
    Rec->R = static_cast<float>(Colour.red()) / 255.0f;
    Rec->G = static_cast<float>(Colour.green()) / 255.0f;
    Rec->B = static_cast<float>(Colour.blue()) / 255.0f;
    ShowColour(Colour);
}

void TBackgroundsTab::BG_TileClick()
{
    if (TKVS3_Background* Rec = SelectedRecord())
        Rec->Tiled = BG_Tile->isChecked();
}

void TBackgroundsTab::BG_ImageChange()
{
    TKVS3_Background* Rec = SelectedRecord();
    if (!Rec)
        return;
    Rec->Path = FImageText.ToStore(Rec->LoadedPath, BG_Image->text(), Str16MaxBytes);
    // Runs for every change of the text, so a half-typed path is stored too and the texture counts
    // as not loaded at each step.
    Rec->TexID = -1;
}

void TBackgroundsTab::BG_BlockChange()
{
    TKVS3_Background* Rec = SelectedRecord();
    if (!Rec || BG_Block->currentIndex() < 0)
        return;
    // An item left from before a pack change may name no texture of the new list.
    const std::string Name = TextureName(BG_Block->ItemObject(BG_Block->currentIndex()).toInt());
    if (Name.empty())
        return;
    Rec->Path = Name;
    // The image field shows the path for blocks too, although it is disabled for them.
    FImageText.Show(BG_Image, Rec->Path);
    Rec->TexID = -1;
}

void TBackgroundsTab::BG_Image_BrowseClick()
{
    TKVS3_Background* Rec = SelectedRecord();
    if (!Rec || !FForm->AskPictureFile)
        return;
    std::error_code Error;
    // The dialog starts at the record's own picture if that file exists, otherwise at the file
    // chosen last. The error code keeps an unreadable path from throwing.
    if (!Rec->Path.empty() && std::filesystem::is_regular_file(Rec->Path, Error))
        FPictureFileName = Rec->Path;
    std::string Chosen = FPictureFileName;
    if (!FForm->AskPictureFile(Chosen, FileDialogFilter(BG_ImageFilter)))
        return;
    // Remembered before the test for the same file, so the next opening starts here even when the
    // record stays as it is.
    FPictureFileName = Chosen;
    // The file the path already names, however it is spelt ("pics/../pics/b.png",
    // "pics//b.png", relative): nothing to store or load again. A path that names no
    // file any more is never that file.
    if (Chosen == Rec->Path || SameFileOnDisk(Chosen, Rec->Path))
        return;
    Rec->Path = Chosen;
    Rec->TexID = -1;
    FImageText.Show(BG_Image, Rec->Path);
}

bool TBackgroundsTab::eventFilter(QObject* Watched, QEvent* Event)
{
    // The release must fall inside the panel, so dragging off it before letting go cancels the
    // click. A handled release is not passed on.
    if (Watched == BG_Colour && Event->type() == QEvent::MouseButtonRelease) {
        const auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (Mouse->button() == Qt::LeftButton && BG_Colour->isEnabled() &&
            BG_Colour->rect().contains(Mouse->position().toPoint())) {
            BG_ColourClick();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}
