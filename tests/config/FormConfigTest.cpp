// The configuration form's frame and Main page, driven with real clicks and keys: the
// graphics options' enabling rules, the tabs of Developer Mode, the cache size and
// Clear Cache on real folders, and texture thumbnails cut from the atlas picture.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTabBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/BGComboBox.h"
#include "config/BGPageControl.h"
#include "config/GradientButton.h"
#include "config/ModelEditor.h"
#include "config/DialogFixture.h"
#include "support/TestSupport.h"

namespace dialogtest {
namespace {

// Clicks 6 pixels from the left edge at mid height, which lands on a check box's square. The
// middle of the widget could lie to the right of a short caption, where a check box does not
// react.
void Click(QWidget* Widget)
{
    QTest::mouseClick(Widget, Qt::LeftButton, {}, QPoint(6, Widget->height() / 2));
}

// --- Graphics options ------------------------------------------------------------------

struct MsaaCase {
    const char* Name;
    uint8_t Stored;            // GFX_MULTISAMPLE read from the settings
    const char* Action;        // "", "check", "uncheck", "choose 4x"
    bool Checked;
    // -1 when the combo has no selected item, as with multisampling off or with a stored level
    // that has no entry.
    int ComboIndex;
    bool Enabled;              // the combo and Semi-Transparency
    uint8_t Level;             // GFX_MULTISAMPLE afterwards
};
void PrintTo(const MsaaCase& c, std::ostream* os) { *os << c.Name; }

// Each case gets its own dialog, built from the stored level of the case, so the test covers both
// how the form shows a setting and how a click or key changes it.
class MsaaTest : public DialogFixture, public ::testing::WithParamInterface<MsaaCase> {
protected:
    void BeforeForms() override
    {
        // The base class prepares first and the case's values follow, so nothing the base sets can
        // replace them.
        DialogFixture::BeforeForms();
        GFX_MULTISAMPLE = GetParam().Stored;
        // Stored as on in every case, so the test can tell a box that is merely disabled from one
        // that was also cleared.
        GFX_SEMITRANSPARENT = true;
    }
};

TEST_P(MsaaTest, EnablesTheSampleChoiceOnlyWithMsaa)
{
    const MsaaCase& c = GetParam();
    TFrmConfig& form = *FrmConfig;
    EXPECT_EQ(form.Combo_GFX_MULTISAMPLE->count(), 4);
    EXPECT_EQ(form.Combo_GFX_MULTISAMPLE->itemText(0), "2x");
    EXPECT_EQ(form.Combo_GFX_MULTISAMPLE->itemText(3), "16x");
    // Copied to a std::string so that the comparisons below look at the text; comparing the const
    // char pointers would compare addresses.
    const std::string action = c.Action;
    if (action == "check" || action == "uncheck") {
        Click(form.Check_GFX_MULTISAMPLE);
    } else if (action == "choose 4x") {
        form.Combo_GFX_MULTISAMPLE->setFocus();
        // The stored level of this case is 4, which selects index 3 (16x). Two steps up go through
        // index 2 to index 1, the 4x entry.
        QTest::keyClick(form.Combo_GFX_MULTISAMPLE, Qt::Key_Up);
        QTest::keyClick(form.Combo_GFX_MULTISAMPLE, Qt::Key_Up);
        EXPECT_EQ(form.Combo_GFX_MULTISAMPLE->currentText(), "4x");
    }
    EXPECT_EQ(form.Check_GFX_MULTISAMPLE->isChecked(), c.Checked);
    EXPECT_EQ(form.Combo_GFX_MULTISAMPLE->currentIndex(), c.ComboIndex);
    EXPECT_EQ(form.Combo_GFX_MULTISAMPLE->isEnabled(), c.Enabled);
    EXPECT_EQ(form.Check_GFX_SEMITRANSPARENT->isEnabled(), c.Enabled);
    // Disabled or not, Semi-Transparency shows what is stored.
    EXPECT_TRUE(form.Check_GFX_SEMITRANSPARENT->isChecked());
    EXPECT_EQ(GFX_MULTISAMPLE, c.Level);
}

// An entry at index i is stored as level i + 1, and 0 means off: 16x at index 3 is level 4, 4x at
// index 1 is level 2. Level 7 would need index 6, which the four entries do not have, so nothing
// is selected, yet multisampling counts as on and the stored 7 stays as it was read.
INSTANTIATE_TEST_SUITE_P(
    Options, MsaaTest,
    ::testing::Values(MsaaCase{"off_at_start", 0, "", false, -1, false, 0},
                      MsaaCase{"checking_selects_16x", 0, "check", true, 3, true, 4},
                      MsaaCase{"unchecking_disables", 2, "uncheck", false, -1, false, 0},
                      MsaaCase{"4x_stores_2", 4, "choose 4x", true, 1, true, 2},
                      MsaaCase{"level_above_4_from_file", 7, "", true, -1, true, 7}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DialogFixture, VSyncAndSemiTransparencyFollowTheirBoxes)
{
    GFX_VSYNC = true;
    // Brings the box in line with the variable first, so that the click surely switches it off,
    // whatever the settings held at the start.
    FrmConfig->Check_GFX_VSYNC->setChecked(true);
    Click(FrmConfig->Check_GFX_VSYNC);
    EXPECT_FALSE(GFX_VSYNC);
    // Semi-Transparency is enabled only while multisampling is on, and a disabled box ignores
    // clicks, so this click has to come first.
    Click(FrmConfig->Check_GFX_MULTISAMPLE);
    // Read after the multisampling click and compared by negation, so the test does not depend on
    // the value the dialog started with.
    const bool before = GFX_SEMITRANSPARENT;
    Click(FrmConfig->Check_GFX_SEMITRANSPARENT);
    EXPECT_EQ(GFX_SEMITRANSPARENT, !before);
}

// --- Tabs -----------------------------------------------------------------------------

TEST_F(DialogFixture, DeveloperModeShowsTheEditorTabsAndRecordNever)
{
    QTabBar* tabs = FrmConfig->SettingTabs;
    ASSERT_EQ(tabs->count(), 7);
    // Writes one character for each tab from left to right, 1 for visible and 0 for hidden, so a
    // single comparison checks the whole bar: "1111000" is the first four of seven.
    auto visible = [tabs] {
        std::string v;
        for (int i = 0; i < tabs->count(); ++i)
            v += tabs->isTabVisible(i) ? '1' : '0';
        return v;
    };
    EXPECT_FALSE(FrmConfig->DevMode->isChecked()) << "every start begins without it";
    EXPECT_EQ(visible(), "1111000");
    EXPECT_EQ(FrmConfig->PageControl->currentWidget(), FrmConfig->SettingsTab);

    Click(FrmConfig->DevMode);
    // The two editor tabs, at indices 4 and 5, appear; the last one stays hidden even now.
    EXPECT_EQ(visible(), "1111110");
    // The Models tab, clicked, shows the model editor and tells the preview.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(4).center());
    EXPECT_EQ(FrmConfig->PageControl->currentWidget(), FrmConfig->ModelsTab);
    EXPECT_EQ(ConfigPageIndex, 4);
    EXPECT_EQ(Renderer->PreviewMode, KVS3_NoMode);

    // Goes back to the first tab before Developer Mode is switched off, so the page shown is not
    // one of those about to be hidden.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    Click(FrmConfig->DevMode);
    EXPECT_EQ(visible(), "1111000");
    EXPECT_EQ(ConfigPageIndex, 0);
}

// Every tab takes its caption's width within 25 to 95 pixels, and shows it whole.
TEST_F(DialogFixture, TabsAreBetween25And95PixelsWideAndShowTheirCaptions)
{
    // Shows the editor tabs too, so their captions are measured along with the others. The tab
    // that stays hidden is skipped in the loop, as it has no width to check.
    Click(FrmConfig->DevMode);
    QTabBar* tabs = FrmConfig->SettingTabs;
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        const int width = tabs->tabRect(i).width();
        EXPECT_GE(width, 25) << tabs->tabText(i).toStdString();
        EXPECT_LE(width, 95) << tabs->tabText(i).toStdString();
        // Strictly less: a caption exactly as wide as its tab would leave no room at all around
        // the text.
        EXPECT_LT(tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)), width) << tabs->tabText(i).toStdString();
    }
}

// --- Cache size -----------------------------------------------------------------------

struct SizeCase {
    const char* Name;
    std::vector<int64_t> Files;  // sizes of the files in the cache (the last in a sub-folder)
    const char* Label;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.Name; }

class CacheSizeTest : public DialogFixture, public ::testing::WithParamInterface<SizeCase> {};

// Creates the parent folders and an empty file, then sets its length. The file has to exist before
// resize_file can change it, and a case of several gigabytes takes next to no disk space this way.
void WriteFileOfSize(const fs::path& File, int64_t Size)
{
    // Sparse: the size is what is measured, not the blocks taken.
    fs::create_directories(File.parent_path());
    testsupport::WriteBytes(File, {});
    fs::resize_file(File, static_cast<uintmax_t>(Size));
}

TEST_P(CacheSizeTest, ShowsTheSizeBetweenBrackets)
{
    // Starts from an empty folder, since whatever the fixture put into the cache would add to the
    // expected sum.
    fs::remove_all(CacheDir());
    fs::create_directories(CacheDir());
    const std::vector<int64_t>& files = GetParam().Files;
    // With two or more files the last goes two folders down, so the sum is right only if
    // sub-folders are counted. A single file stays at the top: {512} makes just f0, while
    // {1048000, 575} makes f0 and sub/deep/last.
    for (size_t i = 0; i < files.size(); ++i)
        WriteFileOfSize(i + 1 == files.size() && i > 0 ? CacheDir() / "sub" / "deep" / "last"
                                                       : CacheDir() / ("f" + std::to_string(i)),
                        files[i]);
    UpdateCacheSizeLabel(FrmConfig);
    QLabel* label = FrmConfig->Label_CacheSize;
    EXPECT_EQ(label->text().toStdString(), GetParam().Label);
    // The whole text shows, the closing bracket included.
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
    EXPECT_GE(label->width(), 73);
}

// The unit is chosen from the bytes before rounding. 1048000 + 575 = 1048575 is one byte short of
// a megabyte, so it stays in KB, and 1023.999 rounds up to 1024.00. Two files of 524288 make
// exactly 1048576 and switch to 1.00 MB. The LL suffix is needed because 3 << 30 does not fit a
// 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CacheSizeTest,
    ::testing::Values(SizeCase{"empty", {}, "( 0.00 KB )"},
                      SizeCase{"half_a_kilobyte", {512}, "( 0.50 KB )"},
                      SizeCase{"just_below_a_megabyte", {1048000, 575}, "( 1024.00 KB )"},
                      SizeCase{"one_megabyte", {524288, 524288}, "( 1.00 MB )"},
                      SizeCase{"three_gigabytes_sparse", {3LL << 30}, "( 3.00 GB )"}),
    [](const auto& p) { return std::string(p.param.Name); });

// The size as the locale writes numbers: its own digits with its own decimal separator,
// never the Western digits of one set of rules around the separator of another, and no
// group separator.
struct LocaleSizeCase {
    const char* Name;
    const char* Locale;
    int64_t Size;
    const char* Text;
};
void PrintTo(const LocaleSizeCase& c, std::ostream* os) { *os << c.Name; }

class LocaleSizeTest : public ::testing::TestWithParam<LocaleSizeCase> {};

// Checks the text twice: against the literal of the case, and against rules derived from the
// QLocale itself, so a literal that disagrees with the installed Qt's locale data shows up as
// well.
TEST_P(LocaleSizeTest, WritesTheNumberWithOneLocalesDigitsAndSeparator)
{
    const LocaleSizeCase& c = GetParam();
    const QLocale locale(QString::fromLatin1(c.Locale));
    const QString text = QString::fromStdString(SizeText(c.Size, locale));
    EXPECT_EQ(text.toStdString(), c.Text);
    // Every character before the unit is one of the locale's ten digits or its decimal
    // separator, which stands once, before the last two digits.
    const qsizetype blank = text.lastIndexOf(' ');
    // Without a blank, or with one at the very start, there would be no number to cut out below.
    ASSERT_GT(blank, 0);
    const QString number = text.left(blank);
    const QString zero = locale.zeroDigit();
    QStringList digits;
    for (int d = 0; d < 10; ++d) {
        QString digit = zero;
        // A locale's ten digits follow one another in Unicode, so digit d is the zero plus d. Only
        // the last code unit is raised, which also holds for digits written as a surrogate pair.
        digit.back() = QChar(digit.back().unicode() + d);
        digits << digit;
    }
    // Taking out every digit must leave the decimal separator alone and once. A group separator, a
    // second separator or a digit of another script would stay behind and fail the comparison.
    QString rest = number;
    for (const QString& digit : digits)
        rest.remove(digit);
    EXPECT_EQ(rest, locale.decimalPoint()) << number.toStdString();
    const qsizetype point = number.indexOf(locale.decimalPoint());
    // Counts code units after the separator. Two digits take twice the length of the locale's
    // zero, which need not be one unit.
    EXPECT_EQ(number.size() - point - locale.decimalPoint().size(), 2 * zero.size()) << number.toStdString();
    bool read = false;
    // The text must also read back as the size in KB rounded to two decimals: 31212 / 1024 =
    // 30.4805, times 100 and rounded is 3048, so 30.48.
    EXPECT_DOUBLE_EQ(locale.toDouble(number, &read), std::round(c.Size / 1024.0 * 100) / 100);
    EXPECT_TRUE(read) << number.toStdString();
}

// The size 1048575 gives 1024.00, the smallest kind of number in which a locale could put a group
// separator, so these cases show that none is written. The Arabic and Persian cases use different
// sets of digits around the same separator, U+066B.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleSizeTest,
    ::testing::Values(LocaleSizeCase{"c", "C", 31212, "30.48 KB"},
                      LocaleSizeCase{"english", "en_US", 31212, "30.48 KB"},
                      LocaleSizeCase{"german", "de_DE", 31212, "30,48 KB"},
                      LocaleSizeCase{"german_no_group_separator", "de_DE", 1048575, "1024,00 KB"},
                      LocaleSizeCase{"egyptian_arabic", "ar_EG", 31212, "\u0663\u0660\u066B\u0664\u0668 KB"},
                      LocaleSizeCase{"egyptian_arabic_no_group_separator", "ar_EG", 1048575,
                                     "\u0661\u0660\u0662\u0664\u066B\u0660\u0660 KB"},
                      LocaleSizeCase{"persian", "fa_IR", 31212, "\u06F3\u06F0\u066B\u06F4\u06F8 KB"}),
    [](const auto& p) { return std::string(p.param.Name); });

// Neither a socket nor a pipe is opened (a pipe without a writer would block the
// opening); links are measured as links, never followed.
TEST_F(DialogFixture, CacheSizeLeavesOutWhatCannotBeOpenedAndFollowsNoLink)
{
    fs::remove_all(CacheDir());
    fs::create_directories(CacheDir() / "sub");
    WriteFileOfSize(CacheDir() / "sub" / "kept", 512);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (CacheDir() / "socket").string();
    // sun_path is a fixed array, and the path must be shorter than it so that strcpy also has room
    // for the terminating zero. A long scratch folder name would stop the test here.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's entry in the cache folder; nothing ever listens on it.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(mkfifo((CacheDir() / "sub" / "pipe").c_str(), 0600), 0);

    testsupport::ScratchDir outside;
    // Four megabytes, far more than everything else together, so following either link would
    // change the sum unmistakably.
    WriteFileOfSize(outside / "big", 4 << 20);
    fs::create_directory_symlink(outside.Path(), CacheDir() / "to_folder");
    fs::create_symlink(outside / "big", CacheDir() / "to_file");
    // On Linux a symbolic link's own size is the length of the path it holds, so the two links add
    // the lengths of their target paths.
    const int64_t links = static_cast<int64_t>(outside.Str().size() + (outside / "big").string().size());

    // Only the 512 bytes of the regular file and the links' own lengths count; the socket and the
    // pipe add nothing.
    EXPECT_EQ(FolderSize(CacheDir().string() + "/"), 512 + links);
    UpdateCacheSizeLabel(FrmConfig);
    EXPECT_EQ(FrmConfig->Label_CacheSize->text().toStdString(), "( " + SizeText(512 + links) + " )");
    close(sock);
}

// --- Clear Cache ----------------------------------------------------------------------

// Makes File undeletable for real: immutable where the file system allows it (root),
// otherwise through a read-only folder. False when neither works.
bool MakeUndeletable(const fs::path& File)
{
    const int fd = open(File.c_str(), O_RDONLY);
    if (fd >= 0) {
        int flags = 0;
        // The comma expression adds the immutable flag to the flags just read and then writes them
        // all back, so other attributes are kept. If reading fails, && stops before anything is
        // written.
        const bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                               (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        // The attribute belongs to the file and not to the descriptor, so it lasts after the
        // close.
        close(fd);
        if (immutable)
            return true;
    }
    // Root may delete from a read-only folder, so the second way would lock nothing and the caller
    // has to skip.
    if (geteuid() == 0)
        return false;
    // Deleting a file needs write permission on its folder, not on the file. Read and execute
    // stay, so the folder can still be listed and the file still be found.
    fs::permissions(File.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    return true;
}

// Undoes both ways of locking, as it is not told which one was used. Failures are passed over,
// because the step that was not needed may well fail.
void MakeDeletable(const fs::path& File)
{
    std::error_code ec;
    fs::permissions(File.parent_path(), fs::perms::owner_all, ec);
    const int fd = open(File.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
}

TEST_F(DialogFixture, ClearCacheKeepsWhatItCannotDeleteAndLeavesLinkTargets)
{
    fs::remove_all(CacheDir());
    WriteFileOfSize(CacheDir() / "top", 3000);
    WriteFileOfSize(CacheDir() / "pack" / "GlobalPacked", 5000);
    WriteFileOfSize(CacheDir() / "pack" / "inner" / "more", 100);
    WriteFileOfSize(CacheDir() / "locked" / "stays", 1024);
    // This file has a folder of its own, because MakeUndeletable may lock the whole parent folder,
    // which would then also protect its neighbours.
    const fs::path locked = CacheDir() / "locked" / "stays";
    if (!MakeUndeletable(locked))
        GTEST_SKIP() << "no way to make a file undeletable here";
    testsupport::ScratchDir outside;
    WriteFileOfSize(outside / "precious", 2048);
    fs::create_directory_symlink(outside.Path(), CacheDir() / "to_folder");
    fs::create_symlink(outside / "precious", CacheDir() / "to_file");

    // Puts the full size on the label first, so the small size read after the click can only come
    // from Clear Cache having updated it.
    UpdateCacheSizeLabel(FrmConfig);
    QTest::mouseClick(FrmConfig->ClearCache, Qt::LeftButton);
    const std::string label = FrmConfig->Label_CacheSize->text().toStdString();
    // Unlocked right after the label is read and before the checks, so the scratch folder can be
    // removed even if listing it throws.
    MakeDeletable(locked);

    EXPECT_TRUE(fs::is_directory(CacheDir())) << "the cache folder itself stays";
    EXPECT_TRUE(fs::exists(locked));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(CacheDir()))
        left.push_back(fs::relative(e.path(), CacheDir()).string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    // Folders that could be emptied are gone and so are both links; what stays is the locked file
    // and the folder that holds it.
    EXPECT_EQ(left, (std::vector<std::string>{"locked", "locked/stays"}));
    EXPECT_EQ(fs::file_size(outside / "precious"), 2048u) << "a link's target is never touched";
    // Only the 1024 bytes of the locked file are left to count.
    EXPECT_EQ(label, "( 1.00 KB )");
}

// --- Texture thumbnails ---------------------------------------------------------------

// The atlas picture of a 3 x 3 atlas whose tile t holds, in its inner 16 x 16 pixels,
// (20 t, 15 x, 15 y) for the tile's column x and row y from the top; the 2-pixel cell
// borders are magenta, so a thumbnail shifted by a pixel shows.
QImage PatternAtlas()
{
    // Three cells of 20 pixels a side, each 16 pixels of tile with a 2-pixel border all round.
    constexpr int perRow = 3, size = 60;
    QImage atlas(size, size, QImage::Format_ARGB32);
    atlas.fill(QColor(255, 0, 255));
    for (int t = 0; t < perRow * perRow; ++t) {
        const int x0 = 20 * (t % perRow) + 2;
        // The picture's top row of pixels is 0 while tile rows count upwards, so the row is
        // subtracted. Tile 0 starts at 60 - 0 - 18 = 42, in the bottom cell; tile 8, in row 2,
        // starts at 60 - 40 - 18 = 2.
        const int y0 = size - 20 * (t / perRow) - 18;  // rows count from the bottom
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                atlas.setPixelColor(x0 + x, y0 + y, QColor(20 * t, 15 * x, 15 * y));
    }
    return atlas;
}

class ThumbnailTest : public DialogFixture, public ::testing::WithParamInterface<int> {};

TEST_P(ThumbnailTest, ShowsTheTilesOwnPixels)
{
    const int tile = GetParam();
    // Has to match the three tiles per row of PatternAtlas, as the tile's place in the picture
    // depends on it.
    PackedImage->TilesPerRow = 3;
    FrmConfig->FAtlasPicture = PatternAtlas();
    TBGComboBox* combo = TerrainCombos[1];
    ASSERT_NE(combo, nullptr);
    combo->clear();
    // The tile under test sits at list position 1, and tile 1 is not among the cases, so a
    // thumbnail cut by position instead of by the stored index would fail every time.
    combo->AddItem("first", 0);
    combo->AddItem("tile", tile);
    combo->setCurrentIndex(1);
    const QImage box = combo->grab().toImage();
    const QRect item = combo->ItemRect();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The thumbnail starts 2 pixels inside the item's rectangle and is drawn unscaled, one
            // atlas pixel to one screen pixel.
            const QColor got = box.pixelColor(item.left() + 2 + x, item.top() + 2 + y);
            // An assertion, so a wrong thumbnail stops at its first bad pixel instead of reporting
            // up to 256 of them.
            ASSERT_EQ(got, QColor(20 * tile, 15 * x, 15 * y)) << "tile " << tile << " at " << x
                                                              << ", " << y;
        }
}

// Bottom-left, last column, top row, and the top row's last column.
INSTANTIATE_TEST_SUITE_P(Tiles, ThumbnailTest, ::testing::Values(0, 2, 6, 8));

TEST_F(DialogFixture, DisabledTextureComboWritesItsTextInGrey)
{
    TBGComboBox* combo = TerrainCombos[0];
    combo->setCurrentIndex(0);
    combo->setEnabled(false);
    const QImage box = combo->grab().toImage();
    const QRect item = combo->ItemRect();
    // Smoothed text is never darker than its pen: the darkest pixels come close to it.
    QColor darkest(255, 255, 255);
    // Starts 24 pixels in, past the thumbnail, which covers offsets 2 to 17, and stops short of
    // the right end, so only the text and its background are searched.
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left() + 24; x < item.right() - 20; ++x) {
            const QColor c = box.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < darkest.red() + darkest.green() + darkest.blue())
                darkest = c;
        }
    // Equal channels make it a grey. The range allows up to 8 levels above 128, since smoothing
    // may leave no pixel in the full pen colour; black text would fall far below it.
    EXPECT_EQ(darkest.red(), darkest.green());
    EXPECT_EQ(darkest.red(), darkest.blue());
    EXPECT_GE(darkest.red(), 128);
    EXPECT_LE(darkest.red(), 136);
}

// --- The web link ---------------------------------------------------------------------

TEST_F(DialogFixture, WebLinkOpensTheAddressInItsHint)
{
    QLabel* link = FrmConfig->Label10;
    EXPECT_EQ(link->geometry().topLeft(), QPoint(432, 120));
    // The same caption lies one pixel up and to the left of the link.
    EXPECT_EQ(FrmConfig->Label9->geometry().topLeft(), QPoint(431, 119));
    EXPECT_EQ(FrmConfig->Label9->text(), link->text());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // QRect::right() is the last column inside the rectangle, x + width - 1, so it is compared
    // with the form's last column.
    EXPECT_LE(link->geometry().right(), FrmConfig->width() - 1) << "the caption stays whole";
    // Changed before the click, so the test shows that the address is taken from the hint at that
    // moment and is not fixed in the handler.
    link->setToolTip("https://example.org/somewhere");
    ::testing::internal::CaptureStderr();
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    const std::string opened = ::testing::internal::GetCapturedStderr();
    // The opening is observed as a line on standard error, which is captured only around the
    // click.
    EXPECT_NE(opened.find("open: https://example.org/somewhere"), std::string::npos) << opened;
}

// --- Filling and closing --------------------------------------------------------------

TEST_F(DialogFixture, TextureCombosListTheNamesSortedWithTheirAtlasIndex)
{
    TBGComboBox* master = TerrainCombos[0];
    ASSERT_EQ(master->count(), BlockFSL->Count());
    for (int i = 0; i < master->count(); ++i) {
        TFSLItem item;
        BlockFSL->GetItem(master->ItemObject(i).toInt(), item);
        // Combos show the name after its last slash. Without a slash find_last_of gives npos, and
        // npos + 1 wraps to 0, so the whole name is compared.
        EXPECT_EQ(item.Name.substr(item.Name.find_last_of('/') + 1), master->itemText(i).toStdString());
        if (i > 0) {
            // Strictly ascending without regard to case, so two names that differ only in case
            // would fail as well.
            EXPECT_LT(master->itemText(i - 1).toLower(), master->itemText(i).toLower());
        }
    }
    // A sample of the other combos: they must hold the same indices in the same order as the
    // first, so a position means the same block in each.
    for (TBGComboBox* combo : {TerrainCombos[5], BlockTexCombos[0], BlockTexCombos[5]}) {
        ASSERT_EQ(combo->count(), master->count());
        for (int i = 0; i < master->count(); ++i)
            EXPECT_EQ(combo->ItemObject(i), master->ItemObject(i));
    }
}

TEST_F(DialogFixture, CloseWritesTheFourDataFiles)
{
    QTest::mouseClick(FrmConfig->CloseButton, Qt::LeftButton);
    EXPECT_FALSE(FrmConfig->isVisible());
    for (const char* name : {"ss.dat", "bgs.dat", "models.dat", "blocks.dat"})
        EXPECT_TRUE(fs::exists(fs::path(GetDataDir()) / name)) << name;
    // What was written reads back as what the dialog held.
    TKVS_ModelManager models;
    // Loaded into a manager of its own, so the check sees what is in the file and not what the
    // dialog still holds in memory.
    models.LoadFromFile(GetDataDir() + "models.dat");
    // Must stop the test on failure, as the next line reads model 0.
    ASSERT_EQ(models.Count(), 1);
    EXPECT_EQ(models.GetModel(0)->GetName(), "Model 0");
}

}  // namespace
}  // namespace dialogtest
