/*
 * Runs the configuration window: builds its frame and pages in code, fills them from the texture
 * list, applies choices and saves on closing. The constructor makes and connects the widgets;
 * InitConfigForm must follow, as it sets the slot arrays and fills the combos, lists and graphics
 * options. Texture names enter the first terrain combo and are copied from there to the others,
 * each with its tile number, from which the draw handlers cut a thumbnail out of the atlas.
 * Handlers write straight to the global settings and the renderer. Closing goes through
 * FormCloseQuery, which saves once and then drops the pictures.
 */
#include "config/FormConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_ImgHelper.h"
#include "config/BGComboBox.h"
#include "config/BGEdit.h"
#include "config/BGPageControl.h"
#include "config/BackgroundsTab.h"
#include "config/BlockEditor.h"
#include "config/ConfigBackground.h"
#include "config/FormAbout.h"
#include "config/FormPreview.h"
#include "config/GradientButton.h"
#include "config/ModelEditor.h"
#include "config/ModesTab.h"
#include "config/ResourcePacksTab.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/Dialogs.h"
#include "platform/SessionEnd.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "z8/Z8_OpenGL.h"

TFrmConfig* FrmConfig = nullptr;
// The three slot arrays hold null pointers until InitConfigForm fills them, and again after the
// form is destroyed.
std::array<TBGComboBox*, 6> TerrainCombos{};
std::array<TBGComboBox*, 6> BlockTexCombos{};
std::array<QFrame*, 6> BlockPanels{};
QImage AtlasPNG;
QStringList PackDescriptions;
// Starts at KB because SizeText divides by 1024 once before it picks a unit. Its loop raises the
// index at most seven times, so the eight entries are enough.
const char* const SizeUnits[8] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

namespace {

constexpr int HintPause = 10000;  // ms a hint stays visible

// Sized in pixels, as the layout is in fixed pixel positions too.
QFont DialogFont(int PixelSize, bool Bold = false, const char* Family = "DejaVu Sans")
{
    QFont font(Family);
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

void SetTextColour(QWidget* Widget, const QColor& Colour)
{
    // Both text roles are set, since some widgets draw with WindowText and others with Text.
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::WindowText, Colour);
    palette.setColor(QPalette::Text, Colour);
    Widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* Parent, const QString& Caption, int X, int Y,
                  const QFont& Font, const QColor& Colour)
{
    auto* label = new QLabel(Caption, Parent);
    // The font must be set before adjustSize, which measures the caption with it.
    label->setFont(Font);
    SetTextColour(label, Colour);
    label->adjustSize();
    label->move(X, Y);
    return label;
}

void SetHint(QWidget* Widget, const QString& Hint)
{
    Widget->setToolTip(Hint);
    Widget->setToolTipDuration(HintPause);
}

// The dark look of the frame's buttons and the light one of the Main page's.
void DarkButton(TGradientButton* Button)
{
    Button->BorderColour = QColor(31, 31, 31);
    Button->GradColour1 = QColor(71, 71, 71);
    Button->GradColour2 = QColor(44, 44, 44);
    Button->HighlightGradColour1 = QColor(113, 113, 113);
    Button->HighlightGradColour2 = QColor(70, 70, 70);
    Button->SetFont(DialogFont(13, true), QColor(255, 180, 74));
}


TGradientButton* MakeButton(QWidget* Parent, const QString& Caption, int X, int Y, int W, int H)
{
    auto* button = new TGradientButton(Parent);
    button->setText(Caption);
    button->setGeometry(X, Y, W, H);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* Parent, const QString& Caption, int X, int Y)
{
    auto* box = new QCheckBox(Caption, Parent);
    box->setFont(DialogFont(11));
    box->adjustSize();
    box->move(X, Y);
    return box;
}

std::string FileNameOf(const std::string& Name)
{
    // Either kind of slash ends the folder part: "a/b\dirt.png" gives "dirt.png". A name without
    // one is returned whole.
    const size_t slash = Name.find_last_of("/\\");
    return slash == std::string::npos ? Name : Name.substr(slash + 1);
}

// An entry that is a directory itself, not a link to one.
bool IsRealDirectory(const std::filesystem::directory_entry& Entry)
{
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow a link. On an error the type is
    // not directory, so the callers treat the entry as a file.
    return Entry.symlink_status(ec).type() == std::filesystem::file_type::directory;
}

}  // namespace

// Sets a disabled font as well, which DarkButton leaves alone.
void LightButton(TGradientButton* Button)
{
    Button->BorderColour = QColor(133, 133, 133);
    Button->GradColour1 = QColor(255, 255, 255);
    Button->GradColour2 = QColor(210, 210, 210);
    Button->HighlightGradColour1 = QColor(230, 230, 230);
    Button->HighlightGradColour2 = QColor(185, 185, 185);
    Button->SetFont(DialogFont(11), QColor(17, 10, 0));
    Button->SetDisabledFont(DialogFont(11), QColor(157, 157, 157));
}

// ---------------------------------------------------------------------------
// Creation.

TFrmConfig::TFrmConfig(QWidget* Parent) : QWidget(Parent)
{
    setWindowTitle(" ");
    setFixedSize(610, 599);
    setFont(DialogFont(11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(220, 220, 221));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    // Centred on the primary screen. Its left and top are added because that screen need not start
    // at (0, 0); at 1920 x 1080 from the origin the form lands at (655, 240).
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.left() + (desktop.width() - width()) / 2,
             desktop.top() + (desktop.height() - height()) / 2);
    }

    // The two questions to the user are stored as functions, so the code that asks does not depend
    // on a particular dialog. Both return false on cancel and leave their argument unchanged.
    AskColour = [this](QColor& Colour) {
        const QColor chosen = QColorDialog::getColor(Colour, this);
        if (!chosen.isValid())
            return false;
        Colour = chosen;
        return true;
    };
    AskPictureFile = [this](std::string& Path, const QString& Filter) {
        QFileDialog dialog(this, QString(), QString::fromStdString(Path), Filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // The preview label is put into the dialog's own grid layout, which only Qt's dialog has;
        // a native one would give no place for it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* preview = new QLabel(&dialog);
        preview->setFixedSize(160, 160);
        preview->setAlignment(Qt::AlignCenter);
        // Runs for each file the user moves to, before anything is chosen.
        QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                         [preview](const QString& File) {
                             preview->setPixmap(QPixmap::fromImage(PicturePreview(
                                 File.toStdString(), preview->width(), preview->height())));
                         });
        // A new column to the right, spanning all existing rows.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        Path = dialog.selectedFiles().first().toStdString();
        return true;
    };

    ModelUpdateTimer = new QTimer(this);
    ModelUpdateTimer->setInterval(500);
    ModelUpdateTimer->setSingleShot(false);
    GridFlashUpdate = new QTimer(this);
    GridFlashUpdate->setInterval(1000);

    // The frame comes first because it makes PageControl, the parent of the pages, and
    // SettingTabs.
    CreateFrame();
    CreateMainPage();

    Tab_Modes = new TModesTab(this, PageControl);
    Tab_Backgrounds = new TBackgroundsTab(this, PageControl);
    Tab_ResourcePacks = new TResourcePacksTab(this, PageControl);
    ModelsTab = new TModelEditor(this, PageControl);
    BlocksTab = new TBlockEditor(this, PageControl);
    Tab_Record = new QWidget(PageControl);
    // The pages must be added in the order of the tab captions below, as a tab's index is used
    // directly as the page's index. UpdateDevModeTabs and the hiding of the last tab also count on
    // these positions.
    PageControl->addWidget(SettingsTab);
    PageControl->addWidget(Tab_Modes);
    PageControl->addWidget(Tab_Backgrounds);
    PageControl->addWidget(Tab_ResourcePacks);
    PageControl->addWidget(ModelsTab);
    PageControl->addWidget(BlocksTab);
    PageControl->addWidget(Tab_Record);
    for (const char* caption :
         {"Main", "Modes", "Backgrounds", "Res. Packs", "Models", "Blocks", "Record"})
        SettingTabs->addTab(caption);

    // The hidden recording page keeps its controls; its button does nothing.
    {
        MakeLabel(Tab_Record, "Time", 8, 8, DialogFont(11), Qt::black);
        auto* time = new TBGEdit(Tab_Record);
        time->SetEditType(TEditType::etInteger);
        time->setText("10");
        time->setGeometry(48, 8, 49, 21);
        MakeLabel(Tab_Record, "Mode", 8, 36, DialogFont(11), Qt::black);
        auto* mode = new TBGComboBox(Tab_Record);
        mode->setGeometry(48, 36, 145, 22);
        auto* record = MakeButton(Tab_Record, "Record", 8, 66, 250, 25);
        LightButton(record);
        record->SetFont(DialogFont(13, true), Qt::red);
        QObject::connect(record, &TGradientButton::clicked, this, [this] { GradientButton4Click(); });
    }

    // The labels were sized for the bare "Version: ", so they are measured again once the number
    // is in.
    VerLabel1->setText(QString::fromStdString("Version: " + ProgramVersion));
    VerLabel1->adjustSize();
    VerLabel2->setText(VerLabel1->text());
    VerLabel2->adjustSize();
    // One 16 x 16 picture serves for every thumbnail; DrawTextureThumb clears and repaints it each
    // time.
    FThumbBitmap = QImage(16, 16, QImage::Format_ARGB32);
    FThumbBitmap.fill(Qt::white);

    for (TBGComboBox* combo : {ModelsTab->TerrainCombo, ModelsTab->TerrainCombo2,
                               ModelsTab->TerrainCombo3, ModelsTab->TerrainCombo4,
                               ModelsTab->TerrainCombo5, ModelsTab->TerrainCombo6,
                               BlocksTab->BlockTexCombo0, BlocksTab->BlockTexCombo1,
                               BlocksTab->BlockTexCombo2, BlocksTab->BlockTexCombo3,
                               BlocksTab->BlockTexCombo4, BlocksTab->BlockTexCombo5,
                               Tab_Backgrounds->BG_Block})
        SetUpTextureCombo(combo);

    // Connected after the tabs and pages are in: adding the first of each already changes the
    // current index and would run the handlers on a form that is half built.
    QObject::connect(SettingTabs, &QTabBar::currentChanged, this,
                     [this](int) { SettingTabsActiveTabChanged(); });
    QObject::connect(PageControl, &QStackedWidget::currentChanged, this,
                     [this](int) { PageControlChange(); });

    PageControl->setCurrentWidget(SettingsTab);
    SettingTabs->setCurrentIndex(PageControl->indexOf(SettingsTab));
    // Index 6 is the Record page. It is still in PageControl, so the other indexes match.
    SettingTabs->setTabVisible(6, false);
    UpdateDevModeTabs();
    Tab_ResourcePacks->BuildTexturePackListView();
}

TFrmConfig::~TFrmConfig()
{
    // Cleared only when it points to this form, so that destroying an older form leaves a newer
    // one's pointer in place.
    if (FrmConfig == this)
        FrmConfig = nullptr;
    // The combos and panels are widgets of this form's pages and go with it; the arrays would
    // otherwise keep dangling pointers.
    TerrainCombos = {};
    BlockTexCombos = {};
    BlockPanels = {};
    // The editors' model and block belong to lists that may be refilled or freed once the
    // form is gone; a later form must not find them.
    EditModel = nullptr;
    PreviewModel = nullptr;
    EditBlock = nullptr;
    PreviewBlock = nullptr;
}

void TFrmConfig::CreateFrame()
{
    // Made first, since later children are stacked above it.
    BackgroundImage = new QLabel(this);
    BackgroundImage->setGeometry(0, 0, 610, 599);

    const QFont version = DialogFont(11, true, "DejaVu Sans Mono");
    // Each caption here is a pair of labels one pixel apart. The dark one is made first and so
    // lies beneath the bright one as its shadow.
    VerLabel1 = MakeLabel(this, "Version: ", 108, 76, version, QColor(105, 105, 105));
    VerLabel2 = MakeLabel(this, "Version: ", 107, 75, version, Qt::white);

    const QFont mode = DialogFont(13, true);
    Label8 = MakeLabel(this, "Current Mode", 15, 107, mode, QColor(55, 55, 55));
    Label5 = MakeLabel(this, "Current Mode", 16, 108, mode, QColor(255, 180, 74));

    SSMode = new TBGComboBox(this);
    SSMode->setGeometry(16, 124, 145, 22);
    // "Random" must stay item 0, because SSModeChange takes 1 from the index to get the mode.
    SSMode->addItem("Random");
    SSMode->setCurrentIndex(0);
    SSMode->OnChange = [this](TBGComboBox*) { SSModeChange(); };

    SettingTabs = new QTabBar(this);
    SettingTabs->setGeometry(8, 164, 593, 30);
    SettingTabs->setDrawBase(false);
    SettingTabs->setExpanding(false);
    SettingTabs->setUsesScrollButtons(true);
    SettingTabs->setAutoFillBackground(false);
    SettingTabs->setAttribute(Qt::WA_TranslucentBackground);
    // Tabs are 25 to 95 pixels wide in all; the style sheet's widths count without the
    // padding and the border.
    constexpr int tabPadding = 10, tabBorder = 1, tabFrame = 2 * (tabPadding + tabBorder);
    // Padding and border take 2 * (10 + 1) = 22 pixels, so the style sheet gets 25 - 22 = 3 as the
    // least width and 95 - 22 = 73 as the greatest.
    SettingTabs->setStyleSheet(
        QString("QTabBar { background: transparent; }"
        "QTabBar::tab { min-width: %1px; max-width: %2px; padding: 4px %3px;"
        " margin-right: -1px; border: 1px solid rgb(89, 89, 89); border-bottom: none;"
        " border-top-left-radius: 6px; border-top-right-radius: 6px;"
        " background: rgb(190, 190, 191); color: rgb(40, 40, 40); }"
        "QTabBar::tab:selected { background: rgb(220, 220, 221); color: black; }")
            .arg(MinTabWidth - tabFrame)
            .arg(MaxTabWidth - tabFrame)
            .arg(tabPadding));

    PageControl = new TBGPageControl(this);
    PageControl->setGeometry(8, 192, 593, 370);
    PageControl->setContentsMargins(4, 4, 4, 4);

    GradientButton1 = MakeButton(this, "Preview", 488, 568, 100, 25);
    CloseButton = MakeButton(this, "Close", 264, 568, 100, 25);
    GradientButton2 = MakeButton(this, "About", 16, 566, 100, 25);
    for (TGradientButton* button : {GradientButton1, CloseButton, GradientButton2})
        DarkButton(button);
    QObject::connect(GradientButton1, &TGradientButton::clicked, this,
                     [this] { GradientButton1Click(); });
    QObject::connect(CloseButton, &TGradientButton::clicked, this, [this] { CloseButtonClick(); });
    QObject::connect(GradientButton2, &TGradientButton::clicked, this,
                     [this] { GradientButton2Click(); });

    const QFont link = DialogFont(13, true);
    Label9 = MakeLabel(this, QString::fromUtf8(WebsiteCaption), 431, 119, link, QColor(55, 55, 55));
    auto* link10 = new TClickLabel(QString::fromUtf8(WebsiteCaption), this);
    link10->OnClick = [this](TClickLabel*) { Label10Click(); };
    Label10 = link10;
    Label10->setFont(link);
    SetTextColour(Label10, QColor(255, 180, 74));
    // At least its place's width; a longer caption stays whole up to the form's edge.
    const int linkWidth = std::clamp(Label10->sizeHint().width(), 161, width() - 432);
    // The upper bound is 610 - 432 = 178: a caption of 150 pixels gets 161, one of 170 keeps 170,
    // one of 200 gets 178. std::clamp needs its lower bound not above the upper one, so the form
    // must be at least 593 pixels wide.
    Label10->setGeometry(432, 120, linkWidth, 16);
    Label9->resize(linkWidth, 16);
    Label10->setCursor(Qt::PointingHandCursor);
    // The hint is also where Label10Click reads the address from, so changing it changes the page
    // that opens.
    SetHint(Label10, QString::fromUtf8(WebsiteAddress));
}

void TFrmConfig::CreateMainPage()
{
    SettingsTab = new QWidget(PageControl);
    const QFont font = DialogFont(11);

    Label7 = MakeLabel(SettingsTab, "Misc", 8, 8, font, Qt::black);
    DevMode = MakeCheckBox(SettingsTab, "Developer Mode", 16, 24);
    SetHint(DevMode, "Warning: Anything you change can only be reset by re-installing. All "
                     "changes are lost when upgrading to a new version.");
    QObject::connect(DevMode, &QCheckBox::toggled, this, [this] { DevModeClick(); });

    ClearCache = MakeButton(SettingsTab, "Clear Cache", 16, 48, 71, 22);
    LightButton(ClearCache);
    SetHint(ClearCache, "Deletes all files in the Cache folder.");
    QObject::connect(ClearCache, &TGradientButton::clicked, this, [this] { ClearCacheClick(); });
    Label_CacheSize = new QLabel(SettingsTab);
    Label_CacheSize->setFont(font);
    Label_CacheSize->setGeometry(90, 48, CacheSizeLabelWidth, 22);
    Label_CacheSize->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label12 = MakeLabel(SettingsTab, "Graphics", 8, 80, font, Qt::black);
    Check_GFX_VSYNC = MakeCheckBox(SettingsTab, "VSync", 16, 96);
    SetHint(Check_GFX_VSYNC, "Limits the framerate so that you can get a smoother experience. "
                             "Also lowers CPU and GFX Card usage.");
    QObject::connect(Check_GFX_VSYNC, &QCheckBox::toggled, this,
                     [this] { Check_GFX_VSYNCClick(); });

    Check_GFX_MULTISAMPLE = MakeCheckBox(SettingsTab, "MultiSample Anti-Aliasing (MSAA)*", 16, 120);
    SetHint(Check_GFX_MULTISAMPLE,
            "Smooths edges. It also allows for order independent transparency.");
    QObject::connect(Check_GFX_MULTISAMPLE, &QCheckBox::toggled, this,
                     [this] { Check_GFX_MULTISAMPLEClick(); });

    Combo_GFX_MULTISAMPLE = new TBGComboBox(SettingsTab);
    Combo_GFX_MULTISAMPLE->setGeometry(24, 138, 73, 22);
    Combo_GFX_MULTISAMPLE->OnChange = [this](TBGComboBox*) { Combo_GFX_MULTISAMPLEChange(); };

    Check_GFX_SEMITRANSPARENT = MakeCheckBox(SettingsTab, "Semi-Transparency", 24, 162);
    // Stays disabled until InitConfigForm or the multisampling box enables it.
    Check_GFX_SEMITRANSPARENT->setEnabled(false);
    SetHint(Check_GFX_SEMITRANSPARENT,
            "When enabled images can have partial transparency. When off areas are either fully "
            "transparent or fully opague.");
    QObject::connect(Check_GFX_SEMITRANSPARENT, &QCheckBox::toggled, this,
                     [this] { Check_GFX_SEMITRANSPARENTClick(); });

    Label14 = new QLabel("Options with an * do not automaticaly update the preview window.",
                         SettingsTab);
    Label14->setFont(font);
    SetTextColour(Label14, QColor(85, 85, 85));
    Label14->adjustSize();
    // Placed by its bottom right corner, at (582, 344), so a wider text grows to the left.
    Label14->move(582 - Label14->width(), 344 - Label14->height());
}

void TFrmConfig::SetUpTextureCombo(TBGComboBox* Combo)
{
    if (!Combo)
        return;
    // The 16-pixel thumbnail with 2 pixels above and below it.
    Combo->ItemHeight = 20;
    // Both handlers draw the thumbnail and the name; the one for list rows also paints the row's
    // ground. They capture this form, which must outlive the combo's painting.
    Combo->OnDrawItem = [this](TBGComboBox* C, QPainter& Canvas, int Index, const QRect& Rect,
                               TOwnerDrawState State) {
        TerrainComboDrawItem(C, Canvas, Index, Rect, State);
    };
    Combo->OnDrawIndexItem = [this](TBGComboBox* C, QPainter& Canvas, int Index,
                                    const QRect& Rect, TOwnerDrawState State) {
        BlockTexCombo0DrawIndexItem(C, Canvas, Index, Rect, State);
    };
}

// ---------------------------------------------------------------------------
// Filling.

namespace {

// Fills the first terrain combo, from which all the others are copied. Each name carries its
// position in the texture list as item data, and that number still finds the right tile when
// sorting has moved the name.
void FillMasterList(TKVS3_FSL* TextureList)
{
    TBGComboBox* master = TerrainCombos[0];
    if (!master)
        return;
    // Sorting is off while the names go in and is turned on once they are all there.
    master->SetSorted(false);
    master->clear();
    {
        const QSignalBlocker blocker(master);
        // Without a list the combo simply ends up empty, with no selection.
        const int count = TextureList ? TextureList->Count() : 0;
        std::vector<TBGComboBox::TItem> names;
        names.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            TFSLItem item;
            TextureList->GetItem(i, item);
            names.emplace_back(QString::fromStdString(FileNameOf(item.Name)), i);
        }
        master->AddItems(names);
    }
    master->SetSorted(true);
    // Selected only after sorting is on, so that index 0 is meant in the final order.
    master->setCurrentIndex(master->count() > 0 ? 0 : -1);
}

void CopyItems(TBGComboBox* From, TBGComboBox* To)
{
    // Copying a combo to itself would clear the source before it is read.
    if (!From || !To || From == To)
        return;
    // Keeps the target's signals quiet while it is emptied and refilled. No selection is made
    // here; that is left to the caller.
    const QSignalBlocker blocker(To);
    To->clear();
    std::vector<TBGComboBox::TItem> items;
    items.reserve(static_cast<size_t>(From->count()));
    for (int i = 0; i < From->count(); ++i)
        items.emplace_back(From->itemText(i), From->itemData(i));
    // Names go over in the source's order together with their tile numbers.
    To->AddItems(items);
}

// Steps shared by the first filling and the refilling after a pack change.
void FillCombos(TFrmConfig* Form, TKVS3_FSL* TextureList)
{
    // Must come first: everything below copies from this combo.
    FillMasterList(TextureList);
    for (int k = 1; k < 6; ++k) {
        CopyItems(TerrainCombos[0], TerrainCombos[k]);
        if (TerrainCombos[k]) {
            TerrainCombos[k]->setCurrentIndex(TerrainCombos[k]->count() > 0 ? 0 : -1);
            // The editor's handler is called directly, so that it takes up the new selection of
            // each slot.
            Form->ModelsTab->TerrainComboChange(TerrainCombos[k]);
        }
    }
    Form->ModelsTab->TerrainComboChange(TerrainCombos[0]);
    // The block editor's combos and the background's one get the names but no selection here.
    for (TBGComboBox* combo : BlockTexCombos)
        CopyItems(TerrainCombos[0], combo);
    CopyItems(TerrainCombos[0], Form->Tab_Backgrounds->BG_Block);
}

}  // namespace

void TFrmConfig::InitConfigForm(TKVS3_FSL* TextureList)
{
    // 1. The editors' slot arrays.
    TerrainCombos = {ModelsTab->TerrainCombo,  ModelsTab->TerrainCombo2,
                     ModelsTab->TerrainCombo3, ModelsTab->TerrainCombo4,
                     ModelsTab->TerrainCombo5, ModelsTab->TerrainCombo6};
    // The order sets the slot numbers: entry k of the texture combos belongs with entry k of the
    // panels.
    BlockTexCombos = {BlocksTab->BlockTexCombo0, BlocksTab->BlockTexCombo1,
                      BlocksTab->BlockTexCombo2, BlocksTab->BlockTexCombo3,
                      BlocksTab->BlockTexCombo4, BlocksTab->BlockTexCombo5};
    BlockPanels = {BlocksTab->BlockPanel0, BlocksTab->BlockPanel1, BlocksTab->BlockPanel2,
                   BlocksTab->BlockPanel3, BlocksTab->BlockPanel4, BlocksTab->BlockPanel5};

    // 2. The model editor's picture of the atlas, made by the atlas's own PNG copy.
    AtlasPNG = QImage();
    if (PackedImage) {
        // MakePngCopy writes to wherever Png points. It is aimed at AtlasPNG for this one call and
        // then put back, so the packed image's own target is left as it was.
        QImage* own = PackedImage->Png;
        PackedImage->Png = &AtlasPNG;
        // A failed copy leaves an empty picture rather than a partial one.
        if (!PackedImage->MakePngCopy())
            AtlasPNG = QImage();
        PackedImage->Png = own;
    }

    // 3 to 5. The texture combos.
    FillCombos(this, TextureList);

    // 6. The pages.
    ModelsTab->BuildModelList();
    BlocksTab->BuildBlockList(0);
    ModelsTab->InitSideGrid();
    // This may compose the whole picture when there is no fitting cache entry, and may write that
    // entry; the cache size is therefore measured at the end.
    BackgroundImage->setPixmap(QPixmap::fromImage(BuildConfigBackground()));
    LoadCloseImage();
    Tab_Modes->BuildModeList();
    Tab_Backgrounds->BuildBGList(0);

    // 7, 8. The graphics options, their handlers quiet.
    FLoading = true;
    Combo_GFX_MULTISAMPLE->clear();
    // Level 0 means off and has no item, so an item's index is its level less one.
    for (int level = 1; level <= 4; ++level)
        Combo_GFX_MULTISAMPLE->addItem(QString::number(MultisampleLevels[level]) + "x");
    // The VSync and semi-transparency handlers do not look at FLoading. Setting their boxes from
    // the globals only makes them write the same value back.
    Check_GFX_VSYNC->setChecked(GFX_VSYNC);
    Check_GFX_MULTISAMPLE->setChecked(GFX_MULTISAMPLE > 0);
    // Level 3 selects item 2. Level 0 gives -1, no selection, and so does a level above 4, which
    // has no item.
    Combo_GFX_MULTISAMPLE->setCurrentIndex(GFX_MULTISAMPLE <= 4 ? GFX_MULTISAMPLE - 1 : -1);
    Combo_GFX_MULTISAMPLE->setEnabled(GFX_MULTISAMPLE > 0);
    Check_GFX_SEMITRANSPARENT->setEnabled(GFX_MULTISAMPLE > 0);
    Check_GFX_SEMITRANSPARENT->setChecked(GFX_SEMITRANSPARENT);
    FLoading = false;

    // 9.
    GridFlashUpdate->start();
    UpdateCacheSizeLabel(this);
}

// For a change of pack on a form that is already set up: it uses the slot arrays from
// InitConfigForm. The atlas pictures, the backdrop and the modes and backgrounds lists are not
// renewed here.
void FillTextureCombos(TFrmConfig* Form, TKVS3_FSL* TextureList)
{
    FillCombos(Form, TextureList);
    Form->ModelsTab->BuildModelList();
    Form->BlocksTab->BuildBlockList(0);
}

// ---------------------------------------------------------------------------
// Tab strip and pages.

void TFrmConfig::UpdateDevModeTabs()
{
    // Indexes 4 and 5 are Models and Blocks, in the order in which the constructor added them.
    SettingTabs->setTabVisible(4, DevMode->isChecked());
    SettingTabs->setTabVisible(5, DevMode->isChecked());
}

void TFrmConfig::DevModeClick() { UpdateDevModeTabs(); }

void TFrmConfig::SettingTabsActiveTabChanged()
{
    const int index = SettingTabs->currentIndex();
    // A strip without a current tab reports -1; the page shown then stays.
    if (index >= 0 && index < PageControl->count())
        PageControl->setCurrentIndex(index);
    // Read back from the page control rather than taken from the tab, so it names the page that is
    // really shown.
    ConfigPageIndex = static_cast<uint8_t>(PageControl->currentIndex());
    if (!Renderer)
        return;
    // A mode is previewed only while the Modes page is open and a row is selected in it; any other
    // page sets KVS3_NoMode.
    const int row = PageControl->currentWidget() == Tab_Modes ? Tab_Modes->SelectedModeRow() : -1;
    Renderer->PreviewMode = row >= 0 ? static_cast<uint16_t>(row) : KVS3_NoMode;
}

void TFrmConfig::PageControlChange()
{
    ConfigPageIndex = static_cast<uint8_t>(PageControl->currentIndex());
}

void TFrmConfig::SSModeChange()
{
    // Item 0, "Random", becomes -1 and the first mode after it becomes 0.
    if (Renderer)
        Renderer->SetMode(SSMode->currentIndex() - 1);
}

// ---------------------------------------------------------------------------
// Main page.

void TFrmConfig::Check_GFX_VSYNCClick()
{
    GFX_VSYNC = Check_GFX_VSYNC->isChecked();
    // The display is changed at once only while the preview is visible; otherwise only the global
    // is set.
    if (FrmPreview && FrmPreview->isVisible() && OGL)
        OGL->SetVSync(GFX_VSYNC);
}

void TFrmConfig::Check_GFX_MULTISAMPLEClick()
{
    if (FLoading)
        return;
    // Ticking the box starts at level 4, the last item of the combo; clearing it gives level 0.
    GFX_MULTISAMPLE = Check_GFX_MULTISAMPLE->isChecked() ? 4 : 0;
    // For levels 4 and 0 this selects 3 and -1. Should the combo's handler run on this, it adds 1
    // and arrives at the same level.
    Combo_GFX_MULTISAMPLE->setCurrentIndex(GFX_MULTISAMPLE - 1);
    Combo_GFX_MULTISAMPLE->setEnabled(GFX_MULTISAMPLE > 0);
    Check_GFX_SEMITRANSPARENT->setEnabled(GFX_MULTISAMPLE > 0);
}

void TFrmConfig::Combo_GFX_MULTISAMPLEChange()
{
    if (FLoading)
        return;
    GFX_MULTISAMPLE = static_cast<uint8_t>(Combo_GFX_MULTISAMPLE->currentIndex() + 1);
}

void TFrmConfig::Check_GFX_SEMITRANSPARENTClick()
{
    GFX_SEMITRANSPARENT = Check_GFX_SEMITRANSPARENT->isChecked();
}

void TFrmConfig::ClearCacheClick()
{
    // The folder must end in a separator, because ClearFolder joins the names straight on to it.
    // With false the cache folder itself stays and only its contents go.
    ClearFolder(WithTrailingBackslash(ProgramCacheDir), false);
    UpdateCacheSizeLabel(this);
}

void UpdateCacheSizeLabel(TFrmConfig* Form)
{
    QLabel* label = Form->Label_CacheSize;
    // The folder is walked anew on each call, so the time this takes grows with the number of
    // files in the cache.
    label->setText(QString::fromStdString(
        "( " + SizeText(FolderSize(WithTrailingBackslash(ProgramCacheDir))) + " )"));
    // At least its place's width; a longer text widens it, as nothing stands to its right.
    label->resize(std::max(CacheSizeLabelWidth, label->sizeHint().width()), label->height());
}

int64_t FileSizeOf(const std::string& FileName)
{
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a pipe that took the file's
    // place since the caller's check from holding up the form.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // The size is asked of the open file and not of the name, so it belongs to what was opened.
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    return ok ? static_cast<int64_t>(st.st_size) : -1;
}

// Adds up the sizes below Folder, which must end in a separator. A folder that is missing or
// cannot be read counts as 0.
int64_t FolderSize(const std::string& Folder)
{
    namespace fs = std::filesystem;
    int64_t total = 0;
    std::error_code ec;
    // The error code form does not throw; an error while stepping on ends the loop, and the sum so
    // far is returned.
    for (fs::directory_iterator it(Folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (IsRealDirectory(entry)) {
            // The separator is added for the nested call, which joins names in the same way.
            total += FolderSize(Folder + name + "/");
            continue;
        }
        // Only plain files are opened: a link counts as itself, never its target, and a
        // pipe, socket or device is never opened (one could block or act on opening).
        struct stat st {};
        if (::lstat((Folder + name).c_str(), &st) != 0)
            continue;  // gone since the listing
        if (!S_ISREG(st.st_mode)) {
            total += st.st_size;
            continue;
        }
        const int64_t size = FileSizeOf(Folder + name);
        // FileSizeOf gives -1 on failure, which must not be taken off the total.
        if (size > 0)
            total += size;
    }
    return total;
}

std::string SizeText(int64_t Size)
{
    return SizeText(Size, QLocale::system());
}

std::string SizeText(int64_t Size, const QLocale& Locale)
{
    // Counting starts in KB, so 512 bytes read "0.50 KB".
    long double v = static_cast<long double>(Size) / 1024.0L;
    int i = 0;
    // Goes up a unit while a further division leaves at least 1. For 3145728 bytes v is 3072, the
    // first step gives 3 and moves to MB, the second gives less than 1 and stops: "3.00 MB". The
    // choice is made before rounding, so 1048575 bytes read "1024.00 KB".
    for (int step = 0; step < 7; ++step) {
        const long double w = v / 1024.0L;
        if (std::trunc(w) == 0)
            break;
        v = w;
        ++i;
    }
    // The locale's digits go with its decimal separator: the two come from one set of
    // rules, never Western digits around an Arabic separator.
    QLocale locale = Locale;
    // Without group separators a value over 999 stays in one piece, as in 1023.50.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<double>(v), 'f', 2).toStdString() + " " + SizeUnits[i];
}

// Deletes what is in Folder, which must end in a separator, and with RemoveFolder the folder too.
// Subfolders are emptied and removed first, since rmdir takes only an empty folder.
void ClearFolder(const std::string& Folder, bool RemoveFolder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsRealDirectory(*it))
            ClearFolder(Folder + name + "/", true);
        else
            ::unlink((Folder + name).c_str());  // a link goes, its target stays
    }
    if (RemoveFolder)
        ::rmdir(Folder.c_str());  // fails while something could not be deleted
}

// ---------------------------------------------------------------------------
// Colours and texture thumbnails.

bool TFrmConfig::ChooseColour(QColor& Colour)
{
    // Asking works on a copy, so a cancelled choice leaves Colour alone.
    QColor Chosen = Colour;
    // rgb() ignores transparency: a choice that differs only in alpha counts as no change and
    // returns false.
    if (!AskColour || !AskColour(Chosen) || Chosen.rgb() == Colour.rgb())
        return false;
    Colour = Chosen;
    return true;
}

// Each channel is multiplied by 255, truncated and cut to its low byte, so values outside 0 to 1
// wrap rather than saturate: 0.5 gives 127, and 2.0 gives 510 and then 254. NaN and products
// beyond the 64-bit range give 0.
QColor ColourFromFloats(const float RGB[3])
{
    auto byte = [](float v) {
        const float product = v * 255.0f;
        // -2^63 and 2^63 are exact floats; the cast is defined strictly between them.
        if (!(product > -9223372036854775808.0f && product < 9223372036854775808.0f))
            return 0;
        return static_cast<int>(static_cast<int64_t>(product) & 0xFF);
    };
    return QColor(byte(RGB[0]), byte(RGB[1]), byte(RGB[2]));
}

void FloatsFromColour(const QColor& Colour, float RGB[3])
{
    RGB[0] = static_cast<float>(Colour.red()) / 255.0f;
    RGB[1] = static_cast<float>(Colour.green()) / 255.0f;
    RGB[2] = static_cast<float>(Colour.blue()) / 255.0f;
}

void DrawTextureThumb(TFrmConfig* Form, TBGComboBox* Combo, int Index, const QRect& Rect,
                      QPainter& Canvas)
{
    // The tile's number is the item's data, not its row, because the rows are sorted by name.
    const int t = Combo->ItemObject(Index).toInt();
    // Falls back to 1 without a packed image, as the number divides just below.
    const int perRow = PackedImage && PackedImage->TilesPerRow > 0 ? PackedImage->TilesPerRow : 1;
    const int c = t % perRow;
    const int r = t / perRow;
    // Wipes the thumbnail drawn before, which would otherwise show through transparent parts of
    // this one.
    Form->FThumbBitmap.fill(Qt::white);
    {
        QPainter thumb(&Form->FThumbBitmap);
        const int h = Form->FAtlasPicture.height();
        // Tiles stand in 20-pixel cells with a 2-pixel border, and their rows count up from the
        // bottom of the picture. Tile 35 at 16 per row is column 3, row 2: in a picture 200 high
        // it is drawn at (-62, -142), which brings columns 62 to 77 and rows 142 to 157 into the
        // thumbnail.
        thumb.drawImage(-(20 * c + 2), 20 * r + 18 - h, Form->FAtlasPicture);
    }
    Canvas.drawImage(Rect.left() + 2, Rect.top() + 2, Form->FThumbBitmap);
}

namespace {

void WriteItemText(TBGComboBox* Combo, int Index, const QRect& Rect, QPainter& Canvas)
{
    QFont font = Combo->font();
    Canvas.setFont(font);
    const QColor colour = Combo->isEnabled() ? Combo->FontColour : QColor(128, 128, 128);
    Canvas.setPen(colour);
    const QFontMetrics metrics(font);
    // 2 pixels of margin, 16 of thumbnail and a gap of 6 put the text 24 pixels in.
    const int x = Rect.left() + 16 + 8;
    // Centred on the middle of a 20-pixel row: a font 14 high starts 3 pixels down.
    const int y = Rect.top() + 10 - metrics.height() / 2;
    // QRect's right() is the last column inside, hence the + 1; a rectangle too narrow for text
    // gives a width of 0.
    Canvas.drawText(QRect(x, y, std::max(0, Rect.right() - x + 1), metrics.height()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Combo->itemText(Index));
}

}  // namespace

void TFrmConfig::TerrainComboDrawItem(TBGComboBox* Combo, QPainter& Canvas, int Index,
                                      const QRect& Rect, TOwnerDrawState)
{
    // Painted before the index is checked, so a call without an item still clears its rectangle.
    Canvas.fillRect(Rect, Combo->palette().color(QPalette::Base));
    if (Index < 0)
        return;
    DrawTextureThumb(this, Combo, Index, Rect, Canvas);
    WriteItemText(Combo, Index, Rect, Canvas);
}

void TFrmConfig::BlockTexCombo0DrawIndexItem(TBGComboBox* Combo, QPainter& Canvas, int Index,
                                             const QRect& Rect, TOwnerDrawState)
{
    if (Index < 0)
        return;
    // The ground is not painted here, unlike in TerrainComboDrawItem.
    DrawTextureThumb(this, Combo, Index, Rect, Canvas);
    WriteItemText(Combo, Index, Rect, Canvas);
}

void LoadCloseImage()
{
    // Emptied first, so a picture that cannot be loaded leaves no pixels and a size of 0 x 0.
    CloseImagePixels.clear();
    CloseImageWidth = 0;
    CloseImageHeight = 0;
    const QImage picture = QImage(ClosePicture).convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return;
    CloseImageWidth = picture.width();
    CloseImageHeight = picture.height();
    CloseImagePixels.resize(static_cast<size_t>(CloseImageWidth) * CloseImageHeight * 4);
    // Bottom row first, bytes blue, green, red, alpha (ARGB32 words in memory order).
    const size_t rowBytes = static_cast<size_t>(CloseImageWidth) * 4;
    // The rows are turned over: in a picture 16 high, row 0 goes to place 15. Each can be copied
    // whole, since ARGB32 rows have four bytes a pixel and no padding.
    for (int y = 0; y < CloseImageHeight; ++y)
        std::memcpy(CloseImagePixels.data() + rowBytes * (CloseImageHeight - 1 - y),
                    picture.constScanLine(y), rowBytes);
}

// ---------------------------------------------------------------------------
// The buttons and closing.

void TFrmConfig::GradientButton2Click()
{
    // exec() is modal: the call returns when the About form is closed.
    if (FrmAbout)
        FrmAbout->exec();
}

void TFrmConfig::Label10Click() { ShellOpen(Label10->toolTip().toStdString()); }

// Goes through closeEvent like the window's own close button, so the settings are saved either
// way.
void TFrmConfig::CloseButtonClick() { close(); }

void TFrmConfig::closeEvent(QCloseEvent* Event)
{
    FormCloseQuery();
    // Accepted whatever happened to the saves; a failed one does not keep the window open.
    Event->accept();
}

void TFrmConfig::FormCloseQuery()
{
    if (FClosed)
        return;
    // Set before the work starts, so that a second close, even one during the saving, does
    // nothing.
    FClosed = true;
    // Without the display the preview's window and context cannot be closed, only left.
    if (FrmPreview && FrmPreview->isVisible() && !DisplayLost())
        FrmPreview->close();
    // A save that fails is reported and the others still run.
    if (Renderer)
        Renderer->SaveSettings();
    // A list that was not loaded is skipped, so its file is not overwritten.
    if (Models)
        SaveOrReport("TFrmConfig.FormCloseQuery", [] { Models->SaveToFile(GetDataDir() + "models.dat"); });
    if (Blocks)
        SaveOrReport("TFrmConfig.FormCloseQuery", [] { Blocks->SaveToFile(GetDataDir() + "blocks.dat"); });
    // The pictures are dropped only after the saves above have run.
    AtlasPNG = QImage();
    // The packed image may outlive this form and must not go on pointing at its member. A pointer
    // to some other picture is left alone.
    if (PackedImage && PackedImage->Png == &FAtlasPicture)
        PackedImage->Png = nullptr;
    FAtlasPicture = QImage();
    FThumbBitmap = QImage();
    CloseImagePixels.clear();
    PackDescriptions.clear();
}
