#pragma once
// The Res. Packs page: every mounted archive with its icon and description, and the
// choice of the pack the game textures come from. Also the reader of a pack's
// "pack.kvmeta" description.
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class QListWidget;
class QListWidgetItem;
class TFrmConfig;
class TMemoryStream;

class TResourcePacksTab : public QWidget {
public:
    TResourcePacksTab(TFrmConfig* Form, QWidget* Parent);

    // Fills the list of mounted archives (row i is archive i, with its icon and its
    // description) and the page's head with the current pack.
    void BuildTexturePackListView();
    // Makes the row's archive the current pack and rebuilds what depends on its textures;
    // nothing for no row or the current one.
    void TexturePackListViewItemSelectionChanged(QListWidgetItem* Item);
    // Everything that depends on the current pack's textures: the list, the atlas, the
    // blocks, an open preview's textures, the dialog's texture lists and the cache size.
    void ReloadTextures();

    QLabel* Image_ResourcePack = nullptr;
    QLabel* Label_ResourcePack1 = nullptr;
    QLabel* Label_ResourcePack2 = nullptr;
    QLabel* Label6 = nullptr;
    QListWidget* TexturePackListView = nullptr;
    // One 64 x 64 icon per row, a null picture where the archive has none that decodes,
    // so icon i always belongs to row i.
    QList<QPixmap> TP_ImgList;

protected:
    TFrmConfig* FForm;

private:
    // The head shows archive K.
    void ShowPack(int K);
};

// The archive's picture Name (the game archive's standing in) as a 64 x 64 icon scaled
// bilinearly whatever its shape; null when neither has one that decodes.
std::unique_ptr<QImage> LoadPackIcon(const std::string& Name, int PackIndex);
// The file part of the path archive Index was opened from.
std::string ArchiveFileName(int Index);

// A pack's "pack.kvmeta" is read up to its first 64 KiB (the game writes a few hundred
// bytes), and a description keeps its first 1,024 bytes, more than a row's two lines
// show, so that no file decides how long the page takes to fill or how much it holds.
inline constexpr int64_t PackMetaReadLimit = 64 * 1024;
inline constexpr size_t PackDescriptionMaxBytes = 1024;

// The description of a "pack.kvmeta" file, read line by line rather than parsed: the
// string on the first line after a line holding the quoted key "pack" that holds the
// quoted key "description"; empty when there is no such pair of lines. At most
// PackDescriptionMaxBytes are kept, no UTF-8 character split. With StreamCut the stream
// holds only the file's start, and a string that runs on past its end keeps what it
// holds. Frees the stream and clears the caller's reference.
void ExtractPackDescription(std::unique_ptr<TMemoryStream>& Stream, std::string& Description,
                            bool StreamCut = false);
// Replaces every backslash-u escape by its character when the code is 1 to 255, drops
// escapes of four other characters, keeps a backslash-u with fewer than four characters
// after it, and turns every backslash-n into a blank.
void DecodeUnicodeEscapes(const std::string& Text, std::string& Result);
// True exactly when Four has four characters; Ch is the character of the code they give
// in hexadecimal when that code is below 256, otherwise character 0.
bool ParseUnicodeEscape(const std::string& Four, char& Ch);

// What a pack change rebuilds beneath the dialog: the block texture list and the atlas
// of the current pack, the blocks' texture indexes and, while the preview is open, its
// atlas texture, font, splash texts, scene textures and background textures. The new
// list is complete and the atlas built from it before the old list goes, so nothing ever
// names a freed list; the preview's context is made current for its textures.
void ReloadPackTextures(bool PreviewVisible);

