/*
 * Shows the installed resource packs with icon and description, and switches the program's
 * textures to the pack the user selects. Building the list reads each archive's pack.png and
 * pack.kvmeta; the helpers above the class pull the description out of the latter line by line,
 * without a full parser. Row number, archive index and the positions in TP_ImgList and
 * PackDescriptions are the same number throughout. A new selection first updates CurrTexturePack
 * and CurrTexturePackIndex, then reloads the block textures, and last refreshes what depends on
 * them.
 */
#include <epoxy/gl.h>

#include "config/ResourcePacksTab.h"

#include <FreeImagePlus.h>
#include <QLabel>
#include <QListWidget>
#include <QOpenGLContext>
#include <QSignalBlocker>
#include <QTabBar>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_ImgHelper.h"
#include "config/BackgroundsTab.h"
#include "config/ConfigBackground.h"
#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "config/GradientHelper.h"
#include "config/PageControls.h"
#include "config/UserText.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

namespace {

// The stream's text from its position on as lines, split at CR, LF or CR LF.
std::vector<std::string> TextLines(TMemoryStream& Stream)
{
    // Empty lines are kept, but a break at the very end adds no further line: "a", CR LF, "b", LF
    // gives just "a" and "b".
    const std::vector<uint8_t>& Data = Stream.Data();
    std::vector<std::string> Lines;
    std::string Line;
    const int64_t Start = Stream.Position();
    for (size_t i = Start > 0 ? static_cast<size_t>(Start) : 0; i < Data.size(); ++i) {
        const char C = static_cast<char>(Data[i]);
        if (C == '\r' || C == '\n') {
            Lines.push_back(Line);
            Line.clear();
            if (C == '\r' && i + 1 < Data.size() && Data[i + 1] == '\n')
                ++i;
        } else {
            Line += C;
        }
    }
    if (!Line.empty())
        Lines.push_back(Line);
    return Lines;
}

bool IsBlankOrControl(char C)
{
    // The cast matters where char is signed: bytes from 128 up, as in UTF-8 text, would otherwise
    // be negative and count as blanks.
    return static_cast<unsigned char>(C) <= ' ';
}

std::string TrimLeft(const std::string& S)
{
    size_t First = 0;
    while (First < S.size() && IsBlankOrControl(S[First]))
        ++First;
    return S.substr(First);
}

std::string Trim(const std::string& S)
{
    std::string R = TrimLeft(S);
    while (!R.empty() && IsBlankOrControl(R.back()))
        R.pop_back();
    return R;
}

// The value part of a description line: what stands between the first two double
// quotes after the key; with RunsOn, a line cut short by the read, up to its end when the
// closing quote is missing.
std::string DescriptionValue(const std::string& Line, bool RunsOn)
{
    // The key has to start the trimmed line, as its 13 characters are cut off by count. The line
    // "description": "My pack", leaves : "My pack", and from that My pack. A line without an
    // opening quote after the key gives an empty text.
    std::string S = TrimLeft(Line);
    const size_t KeyLength = 13;  // "description" with its quotes
    S = S.size() > KeyLength ? S.substr(KeyLength) : std::string();
    S = Trim(S);
    const size_t Open = S.find('"');
    if (Open == std::string::npos)
        return std::string();
    S = S.substr(Open + 1);
    const size_t Close = S.find('"');
    if (Close == std::string::npos)
        return RunsOn ? S : std::string();
    return S.substr(0, Close);
}

int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Textures are freed and made in the preview's context, whatever a dialog may have made
// current meanwhile; false without a ready context.
bool MakePreviewContextCurrent()
{
    if (!OGLReady() || !OGL->RC || !OGL->DC)
        return false;
    // makeCurrent is called only when another context, or none, is current.
    return QOpenGLContext::currentContext() == OGL->RC || OGL->RC->makeCurrent(OGL->DC);
}

}  // namespace

// Takes over the stream and always frees it, whether or not a description is found. A null stream
// gives an empty description.
void ExtractPackDescription(std::unique_ptr<TMemoryStream>& Stream, std::string& Description,
                            bool StreamCut)
{
    Description.clear();
    std::vector<std::string> Lines;
    bool LastLineCut = false;
    if (Stream) {
        Lines = TextLines(*Stream);
        const std::vector<uint8_t>& Data = Stream->Data();
        // Only a last line without a line break can have been cut in the middle; if the data ends
        // in CR or LF, that line is complete.
        LastLineCut = StreamCut && !Data.empty() && Data.back() != '\n' && Data.back() != '\r';
    }
    Stream.reset();

    size_t i = 0;
    while (i < Lines.size() && LowerCase(Lines[i]).find("\"pack\"") == std::string::npos)
        ++i;
    // The search starts on the line after the one holding "pack", so a description standing
    // earlier in the text is not taken. Without a "pack" line, i is already past the end and the
    // loop does not run.
    for (++i; i < Lines.size(); ++i) {
        if (LowerCase(Lines[i]).find("\"description\"") != std::string::npos) {
            // Only the last line may go without its closing quote; elsewhere a missing quote gives
            // an empty value.
            DecodeUnicodeEscapes(DescriptionValue(Lines[i], LastLineCut && i + 1 == Lines.size()), Description);
            // The length is limited after decoding, so the limit applies to the final text and not
            // to its longer escaped form.
            Description = TextPrefix(Description, PackDescriptionMaxBytes);
            return;
        }
    }
}

// The result tells whether four characters were there to consume, not whether they gave a
// character. "0041" sets Ch to 'A'; "20AC", being 256 or more, and "00G1", not being hexadecimal,
// return true with Ch at zero, so the caller drops the escape.
bool ParseUnicodeEscape(const std::string& Four, char& Ch)
{
    Ch = '\0';
    if (Four.size() != 4)
        return false;
    int Value = 0;
    for (const char C : Four) {
        const int Digit = HexValue(C);
        if (Digit < 0)
            return true;
        Value = Value * 16 + Digit;
    }
    if (Value < 256)
        Ch = static_cast<char>(Value);
    return true;
}

void DecodeUnicodeEscapes(const std::string& Text, std::string& Result)
{
    // Result is cleared before Text is read, so when both are the same string the text has to be
    // copied first.
    if (&Text == &Result) {
        const std::string Copy = Text;
        DecodeUnicodeEscapes(Copy, Result);
        return;
    }
    // One pass over the text: the part after each escape is never copied or moved.
    Result.clear();
    Result.reserve(Text.size());
    size_t From = 0;
    for (size_t p = Text.find("\\u"); p != std::string::npos; p = Text.find("\\u", From)) {
        char Ch = '\0';
        const bool Ok = ParseUnicodeEscape(Text.substr(p + 2, 4), Ch);
        Result.append(Text, From, p - From);
        if (Ok) {
            From = p + 6;
        } else {
            // With fewer than four characters left, the two characters of the mark are kept and
            // the search goes on behind them, so a cut escape stays in the text as it was.
            Result += "\\u";
            From = p + 2;
        }
        if (Ch != '\0')
            Result += Ch;
    }
    Result.append(Text, From, std::string::npos);
    std::string Joined;
    Joined.reserve(Result.size());
    for (size_t i = 0; i < Result.size(); ++i) {
        // A backslash followed by n, two characters in the text, becomes one space, which keeps
        // the description on one line.
        if (Result[i] == '\\' && i + 1 < Result.size() && Result[i + 1] == 'n') {
            Joined += ' ';
            ++i;
        } else {
            Joined += Result[i];
        }
    }
    Result = std::move(Joined);
}

// Works in two stages: the block list, the packed image and the block IDs are renewed in every
// case, the OpenGL textures only when the preview is visible and its context can be made current.
void ReloadPackTextures(bool PreviewVisible)
{
    // The new list is built beside the old one, which stays alive in BlockFSL until
    // BuildGlobalPacked has finished or thrown.
    auto List = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    if (FileSystem)
        FileSystem->ListFolder(BlockTextureFolder, CurrTexturePackIndex, List, true);
    try {
        BuildGlobalPacked(List.get());
    } catch (...) {
        // The error ends in the error log; until then the atlas names a living list.
        BlockFSL = std::move(List);
        if (PackedImage)
            PackedImage->SourceList = BlockFSL.get();
        throw;
    }
    // Moving the unique_ptr leaves the list at the same address, so pointers taken to it during
    // the build stay valid.
    BlockFSL = std::move(List);
    if (Blocks)
        Blocks->UpdateAllIDs();

    if (!PreviewVisible || !MakePreviewContextCurrent())
        return;
    MakeBlockAtlas();
    if (Renderer)
        Renderer->Reload();
    if (Z8Timer)
        Z8Timer->Update();
    if (Renderer)
        Renderer->FreeBackgroundTextures();
}

std::unique_ptr<QImage> LoadPackIcon(const std::string& Name, int PackIndex)
{
    // The list's icons together stay within one budget, however many packs there are.
    static TPictureBudget IconBudget(PackIconsAllowance);
    std::unique_ptr<fipImage> Bitmap =
        LoadArchiveBitmap(Name, static_cast<uint16_t>(PackIndex), PackIconLimits, &IconBudget);
    // A missing or unreadable picture and a failed rescale all give null, which the list shows as
    // an empty icon place.
    if (!Bitmap || !Bitmap->isValid())
        return nullptr;
    // Every icon is brought to 64 x 64, whatever its proportions, to match the list's icon size
    // and the picture label.
    if (!Bitmap->rescale(64, 64, FILTER_BILINEAR))
        return nullptr;
    return FreeBitmapToPNG(*Bitmap);
}

// Needs a FileSystem; both callers get here only for archives that were listed from one. An entry
// without a Zip gives an empty name, a path such as packs/Stone.zip gives Stone.zip.
std::string ArchiveFileName(int Index)
{
    TArchiveRec Rec;
    FileSystem->GetArchiveRec(Index, Rec);
    const std::string& Path = Rec.Zip ? Rec.Zip->FileName() : std::string();
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

TResourcePacksTab::TResourcePacksTab(TFrmConfig* Form, QWidget* Parent)
    : QWidget(Parent), FForm(Form)
{
    Image_ResourcePack = new QLabel(this);
    Image_ResourcePack->setGeometry(8, 8, 64, 64);
    Label_ResourcePack1 = NewPageLabel(this, QString(), 80, 24);
    Label_ResourcePack2 = NewPageLabel(this, QString(), 80, 40);
    Label6 = NewPageLabel(this, "Resource Packs", 8, 80);

    TexturePackListView = NewPageListView(this, 8, 96, 569, 257);
    TexturePackListView->setIconSize(QSize(64, 64));
    TexturePackListView->setWordWrap(true);
    TexturePackListView->setTextElideMode(Qt::ElideRight);
    TexturePackListView->setFocusPolicy(Qt::NoFocus);
    // Rows are as wide as the list; a vertical scroll bar covers their right end.
    TexturePackListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(TexturePackListView, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> Selected = TexturePackListView->selectedItems();
        if (!Selected.isEmpty())
            TexturePackListViewItemSelectionChanged(Selected.first());
    });
}

void TResourcePacksTab::BuildTexturePackListView()
{
    PackDescriptions.clear();
    TP_ImgList.clear();
    // Without the blocker, clearing the list and selecting the current row would call the
    // selection handler in the middle of the rebuild.
    const QSignalBlocker Blocker(TexturePackListView);
    TexturePackListView->clear();
    const int Count = FileSystem ? FileSystem->ArchiveCount() : 0;
    for (int i = 0; i < Count; ++i) {
        const std::unique_ptr<QImage> Icon = LoadPackIcon("pack.png", i);
        // A pack without an icon still gets a null pixmap, and one without a description an empty
        // string below, so that both lists stay in step with the rows.
        TP_ImgList.append(Icon ? QPixmap::fromImage(*Icon) : QPixmap());

        QString Caption = TextToDisplay(ArchiveFileName(i));
        std::string Description;
        std::unique_ptr<TMemoryStream> Stream;
        if (FileSystem->GetFile("pack.kvmeta", static_cast<uint16_t>(i), Stream, true, PackMetaReadLimit)) {
            // Has to be worked out before ExtractPackDescription, which frees the stream. A size
            // at the read limit is taken to mean that the file may go on.
            const bool Cut = Stream && Stream->Size() >= PackMetaReadLimit;
            ExtractPackDescription(Stream, Description, Cut);
            Caption += " - " + TextToDisplay(Description);
        }
        PackDescriptions.append(TextToDisplay(Description));

        auto* Row = new QListWidgetItem(Caption, TexturePackListView);
        Row->setSizeHint(QSize(TexturePackListView->width(), 64));
        // A row without an icon keeps an empty icon place, so its text lines up with the
        // others'; the icon looks the same on the highlighted row.
        QPixmap Shown = TP_ImgList.last();
        if (Shown.isNull()) {
            Shown = QPixmap(64, 64);
            Shown.fill(Qt::transparent);
        }
        QIcon RowIcon;
        RowIcon.addPixmap(Shown, QIcon::Normal);
        RowIcon.addPixmap(Shown, QIcon::Selected);
        Row->setIcon(RowIcon);
        Row->setSelected(i == CurrTexturePackIndex);
    }
    ShowPack(CurrTexturePackIndex);
}

void TResourcePacksTab::ShowPack(int K)
{
    // Before the list is built, or without a file system, both lists are empty, and an unknown
    // index clears the picture and the two labels.
    const bool Known = K >= 0 && K < TP_ImgList.size();
    Image_ResourcePack->setPixmap(Known ? TP_ImgList[K] : QPixmap());
    Label_ResourcePack1->setText(Known ? TextToDisplay(ArchiveFileName(K)) : QString());
    Label_ResourcePack1->adjustSize();
    Label_ResourcePack2->setText(K >= 0 && K < PackDescriptions.size() ? PackDescriptions[K] : QString());
    Label_ResourcePack2->adjustSize();
}

void TResourcePacksTab::TexturePackListViewItemSelectionChanged(QListWidgetItem* Item)
{
    if (!Item || !FileSystem)
        return;
    const int K = TexturePackListView->row(Item);
    // Selecting the pack already in use stops here, which saves a full texture reload.
    if (K < 0 || K == CurrTexturePackIndex || K >= FileSystem->ArchiveCount())
        return;
    // Entry 0 is recorded by an empty CurrTexturePack instead of a file name; other packs are
    // recorded by their archive's name in lower case.
    if (K == 0) {
        CurrTexturePack.clear();
    } else {
        TArchiveRec Rec;
        FileSystem->GetArchiveRec(K, Rec);
        CurrTexturePack = LowerCase(Rec.Zip->FileName());
    }
    // Must be set before ReloadTextures, since ReloadPackTextures lists the block textures of
    // CurrTexturePackIndex.
    CurrTexturePackIndex = K;
    FForm->BackgroundImage->setPixmap(QPixmap::fromImage(BuildConfigBackground()));
    FForm->SettingTabs->update();
    ReloadTextures();
    ShowPack(K);
}

void TResourcePacksTab::ReloadTextures()
{
    // Comes first because it replaces BlockFSL, from which the texture combos are then refilled. A
    // preview form that does not exist counts as not visible.
    ReloadPackTextures(FrmPreview && FrmPreview->isVisible());
    FillTextureCombos(FForm, BlockFSL.get());
    UpdateCacheSizeLabel(FForm);
    // The refilled block texture list shows the selected background's texture again.
    FForm->Tab_Backgrounds->BGListChange();
}
