#pragma once
// The configuration form: the dialog of the configuration mode and the application's
// main form. It carries the tab strip over the seven pages, the scene selector, the
// version labels, the Preview, Close and About buttons and the web link, all over the
// generated background; its own page is the Main page (developer mode, cache and
// graphics options). The other pages are classes of their own (ModesTab, BackgroundsTab,
// ResourcePacksTab, ModelEditor, BlockEditor).
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QCloseEvent;
class QColor;
class QFrame;
class QLabel;
class QLocale;
class QPainter;
class QRect;
class QTabBar;
class QTimer;
class TBGComboBox;
class TBGPageControl;
class TBlockEditor;
class TBackgroundsTab;
class TGradientButton;
class TKVS3_FSL;
class TModelEditor;
class TModesTab;
class TResourcePacksTab;

// The tab strip's tabs take their caption's width within these bounds (pixels, all in).
inline constexpr int MinTabWidth = 25;
inline constexpr int MaxTabWidth = 95;
// The least width of the cache size label; a longer text widens it.
inline constexpr int CacheSizeLabelWidth = 73;

class TFrmConfig : public QWidget {
public:
    // The frame, the Main page and the five pages (FormCreate).
    explicit TFrmConfig(QWidget* Parent = nullptr);
    ~TFrmConfig() override;

    // Fills the form once the atlas, the models, the blocks, the scene settings and the
    // backgrounds are loaded. TextureList is the block texture list in atlas order.
    void InitConfigForm(TKVS3_FSL* TextureList);

    // Tab strip and pages.
    void UpdateDevModeTabs();
    void DevModeClick();
    void SettingTabsActiveTabChanged();
    void PageControlChange();

    // The scene selector: "Random" or one scene for good.
    void SSModeChange();

    // Main page options.
    void Check_GFX_VSYNCClick();
    void Check_GFX_MULTISAMPLEClick();
    void Combo_GFX_MULTISAMPLEChange();
    void Check_GFX_SEMITRANSPARENTClick();
    void ClearCacheClick();

    // The buttons of the frame.
    void GradientButton1Click();  // Preview
    void GradientButton2Click();  // About
    void CloseButtonClick();
    void Label10Click();
    void GradientButton4Click() {}  // Record (the page is never shown)

    // Item drawing of every texture combo: the dropped-down items (OnDrawItem) and the
    // selected item inside the closed box (OnDrawIndexItem).
    void TerrainComboDrawItem(TBGComboBox* Combo, QPainter& Canvas, int Index, const QRect& Rect,
                              unsigned State);
    void BlockTexCombo0DrawIndexItem(TBGComboBox* Combo, QPainter& Canvas, int Index,
                                     const QRect& Rect, unsigned State);

    // Closing: the preview closed (left as it is once the display is lost), "ss.dat",
    // "bgs.dat", "models.dat" and "blocks.dat" saved, the pictures released. The close is
    // always allowed.
    void FormCloseQuery();

    // Asks for a colour (in/out); true when confirmed. A QColorDialog unless replaced.
    std::function<bool(QColor&)> AskColour;
    // Asks for a colour starting at Colour; true when the user confirmed another colour,
    // which Colour then holds. Confirming the colour it started with changes nothing, so
    // the floats behind the shown colour stay as they are.
    bool ChooseColour(QColor& Colour);
    // Asks for a picture file (in/out) with the dialog filter; true when confirmed. A
    // QFileDialog with a preview of the picture unless replaced.
    std::function<bool(std::string& Path, const QString& Filter)> AskPictureFile;

    // Frame controls.
    QLabel* BackgroundImage = nullptr;
    QLabel* VerLabel1 = nullptr;
    QLabel* VerLabel2 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label5 = nullptr;
    TBGComboBox* SSMode = nullptr;
    QTabBar* SettingTabs = nullptr;
    TBGPageControl* PageControl = nullptr;
    TGradientButton* GradientButton1 = nullptr;
    TGradientButton* CloseButton = nullptr;
    TGradientButton* GradientButton2 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    // The model editor's timers: a 500 ms one-shot and the 1 s grid flashing.
    QTimer* ModelUpdateTimer = nullptr;
    QTimer* GridFlashUpdate = nullptr;

    // Pages, in page order.
    QWidget* SettingsTab = nullptr;
    TModesTab* Tab_Modes = nullptr;
    TBackgroundsTab* Tab_Backgrounds = nullptr;
    TResourcePacksTab* Tab_ResourcePacks = nullptr;
    TModelEditor* ModelsTab = nullptr;
    TBlockEditor* BlocksTab = nullptr;
    QWidget* Tab_Record = nullptr;

    // The Main page.
    QLabel* Label7 = nullptr;
    QCheckBox* DevMode = nullptr;
    TGradientButton* ClearCache = nullptr;
    QLabel* Label_CacheSize = nullptr;
    QLabel* Label12 = nullptr;
    QCheckBox* Check_GFX_VSYNC = nullptr;
    QCheckBox* Check_GFX_MULTISAMPLE = nullptr;
    TBGComboBox* Combo_GFX_MULTISAMPLE = nullptr;
    QCheckBox* Check_GFX_SEMITRANSPARENT = nullptr;
    QLabel* Label14 = nullptr;

    // The picture of the block atlas: PackedImage copies the atlas into it whenever the
    // atlas is built or loaded; the texture thumbnails are cut from it.
    QImage FAtlasPicture;
    // Scratch picture for one thumbnail.
    QImage FThumbBitmap;
    // True while InitConfigForm sets the graphics options.
    bool FLoading = false;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateFrame();
    void CreateMainPage();
    void SetUpTextureCombo(TBGComboBox* Combo);
    bool FClosed = false;
};

// The form, or null outside the configuration mode (owned by the entry).
extern TFrmConfig* FrmConfig;

// The editors' six texture slots: the combos and tint panels, filled by InitConfigForm.
extern std::array<TBGComboBox*, 6> TerrainCombos;
extern std::array<TBGComboBox*, 6> BlockTexCombos;
extern std::array<QFrame*, 6> BlockPanels;
// A picture of the atlas pixels, made once by InitConfigForm (empty when that failed);
// the model editor reads texel colours from it.
extern QImage AtlasPNG;
// One description per mounted archive (the Res. Packs page fills it).
extern QStringList PackDescriptions;
// The units of SizeText.
extern const char* const SizeUnits[8];

// Refills the texture combos after the resource pack changed.
void FillTextureCombos(TFrmConfig* Form, TKVS3_FSL* TextureList);
// The light look of the pages' buttons (Clear Cache, Add, Delete): grey border, white to
// light grey, dark caption.
void LightButton(TGradientButton* Button);
// Shows the cache folder's size on the Main page.
void UpdateCacheSizeLabel(TFrmConfig* Form);

// The bytes of every file below Folder (which ends with "/"). Symbolic links are
// measured as links, never followed; a file that cannot be opened counts nothing.
int64_t FolderSize(const std::string& Folder);
// The size of a file opened read-only; -1 when it cannot be opened.
int64_t FileSizeOf(const std::string& FileName);
// Size as KB, MB, ... with two decimals ("0.50 KB" for 512 bytes), written as the
// user's locale writes numbers (its digits and decimal separator, no group separator).
std::string SizeText(int64_t Size);
// The same in the given locale's way.
std::string SizeText(int64_t Size, const QLocale& Locale);
// Deletes everything below Folder (which ends with "/") that can be deleted, and Folder
// itself when RemoveFolder is set and it is then empty. Symbolic links are deleted,
// never followed.
void ClearFolder(const std::string& Folder, bool RemoveFolder);

// Colour bytes from 0..1 floats (each truncated times 255, the low byte kept) and back.
// A product that is NaN, infinite or outside the 64-bit integers (only damaged files hold
// such colours) gives the byte 0.
QColor ColourFromFloats(const float RGB[3]);
void FloatsFromColour(const QColor& Colour, float RGB[3]);

// Paints the 16 x 16 texture of item Index of a texture combo at Rect's top-left + (2, 2).
void DrawTextureThumb(TFrmConfig* Form, TBGComboBox* Combo, int Index, const QRect& Rect,
                      QPainter& Canvas);
// Copies the close-corner picture for the preview (CloseImagePixels, ...).
void LoadCloseImage();
