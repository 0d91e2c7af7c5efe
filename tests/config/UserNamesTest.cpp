// The user's names and paths through the dialog: "models.dat", "blocks.dat" and
// "bgs.dat" holding each kind of name come back byte for byte after the dialog is
// opened and closed, and after every entry has been selected; a typed name is stored as
// UTF-8 and cut to whole characters.
#include "config/EditorFixture.h"  // first: GL before any Qt header

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>
#include <cstring>

#include "config/BGEdit.h"
#include "config/BackgroundsTab.h"
#include "config/DataFileBytes.h"
#include "config/UserText.h"
#include "foundation/CommonStrings.h"
#include "support/TestSupport.h"

namespace {

using namespace datafiles;
namespace fs = std::filesystem;

struct NameCase {
    const char* Label;
    std::string Name;  // model 0's name field (its first 20 bytes), the first block's, a background's
    std::string Path;  // that background's picture path
    std::string Texture = {};      // the first block's slot 0 texture name; empty: an atlas texture
    std::string TextureKept = {};  // what loading keeps of it; empty: all of it
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.Label; }

const std::string NineteenLetters = "ABCDEFGHIJKLMNOPQRS";

// A key pressed and released in Edit, carrying Text as a keyboard layout gives it.
void Key(TBGEdit* Edit, Qt::Key K, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, const QString& Text = {})
{
    QKeyEvent press(QEvent::KeyPress, K, Modifiers, Text);
    QApplication::sendEvent(Edit, &press);
    QKeyEvent release(QEvent::KeyRelease, K, Modifiers, Text);
    QApplication::sendEvent(Edit, &release);
}

// Text committed by an input method over what the edit has selected.
void Commit(TBGEdit* Edit, const QString& Text)
{
    QInputMethodEvent commit;
    commit.setCommitString(Text);
    QApplication::sendEvent(Edit, &commit);
}

class UserNamesTest : public editortest::EditorForm, public ::testing::WithParamInterface<NameCase> {
protected:
    void SetUp() override
    {
        EditorForm::SetUp();
        const NameCase& c = GetParam();
        const std::string texture = TextureName(1);

        Bytes models;
        Put32(models, 2);
        PutModel(models, c.Name);
        // What follows a name's end stays too.
        PutModel(models, std::string("ab\0\xff\x01rest", 9));
        Bytes blocks;
        Put32(blocks, 2);
        PutBlock(blocks, "Z other", 2, texture, 1);
        PutBlock(blocks, c.Name, 1, c.Texture.empty() ? texture : c.Texture, 0, texture);  // first in label order
        Bytes blocksKept;
        Put32(blocksKept, 2);
        PutBlock(blocksKept, "Z other", 2, texture, 1);
        PutBlock(blocksKept, c.Name, 1,
                 c.Texture.empty() ? texture : c.TextureKept.empty() ? c.Texture : c.TextureKept, 0,
                 texture);
        Bytes backgrounds;
        Put32(backgrounds, 3);
        PutBackground(backgrounds, c.Name, 1, c.Path, false);
        PutBackground(backgrounds, "Gr\xfcn Stein", 2, texture, true);
        PutBackground(backgrounds, "Blue", 0, std::string(), false);
        testsupport::WriteBytes(DataFile("models.dat"), models);
        testsupport::WriteBytes(DataFile("blocks.dat"), blocks);
        testsupport::WriteBytes(DataFile("bgs.dat"), backgrounds);
        // What Close writes: what was read, but a texture name past its 100 characters.
        Files = {{"models.dat", models}, {"blocks.dat", blocksKept}, {"bgs.dat", backgrounds}};

        // What the configuration mode does with the files before the dialog shows.
        Models->LoadFromFile(DataFile("models.dat").string());
        Blocks->LoadFromFile(DataFile("blocks.dat").string());
        Renderer->LoadBackgrounds();
        FillForm(4);
        Form->Tab_Backgrounds->BuildBGList(0);
        ASSERT_EQ(Renderer->BackgroundCount(), 6);
    }

    static fs::path DataFile(const std::string& Name) { return fs::path(GetDataDir()) / Name; }

    void CloseAndCompare()
    {
        Form->FormCloseQuery();
        for (const auto& [name, bytes] : Files)
            EXPECT_EQ(testsupport::ReadBytes(DataFile(name)), bytes) << name;
    }

    std::vector<std::pair<std::string, Bytes>> Files;
};

TEST_P(UserNamesTest, OpeningAndClosingWritesTheFilesBackByteForByte)
{
    const std::string field = GetParam().Name.substr(0, 20);
    EXPECT_EQ(M->ModelName->text(), TextToDisplay(field.substr(0, field.find('\0'))));
    EXPECT_EQ(B->BlockName->text(), TextToDisplay(GetParam().Name));
    CloseAndCompare();
}

// The name and picture path edits, each edited and typed back to what they showed: the
// loaded bytes are stored again, not their UTF-8, even though other text was stored in
// between.
TEST_P(UserNamesTest, ANameEditedAndTypedBackIsWrittenBackByteForByte)
{
    // End and Backspace, then the character again as an input method commits it (a
    // byte-order mark is no key's character).
    const auto typeBack = [](TBGEdit* Edit) {
        const QString shown = Edit->text();
        ASSERT_FALSE(shown.isEmpty());
        Edit->setFocus();
        Key(Edit, Qt::Key_End);
        Key(Edit, Qt::Key_Backspace);
        ASSERT_EQ(Edit->text(), shown.chopped(1));
        Commit(Edit, QString(shown.back()));
        EXPECT_EQ(Edit->text(), shown);
    };
    typeBack(M->ModelName);
    typeBack(B->BlockName);
    TBGComboBox* list = Form->Tab_Backgrounds->BGList;
    Choose(list, 3);
    typeBack(Form->Tab_Backgrounds->BG_Name);
    typeBack(Form->Tab_Backgrounds->BG_Image);
    CloseAndCompare();
}

// Each name and the path changed, their entries selected away and back (so the edits
// now show the changed texts), then edited back to what they showed first: the loaded
// bytes are stored again.
TEST_P(UserNamesTest, ANameChangedSelectedAgainAndEditedBackIsWrittenBackByteForByte)
{
    TBackgroundsTab* tab = Form->Tab_Backgrounds;
    Choose(tab->BGList, 3);
    const std::vector<TBGEdit*> edits = {M->ModelName, B->BlockName, tab->BG_Name, tab->BG_Image};
    std::vector<QString> first;
    for (TBGEdit* edit : edits) {
        first.push_back(edit->text());
        edit->setFocus();
        Key(edit, Qt::Key_End);
        Commit(edit, "x");
        ASSERT_EQ(edit->text(), first.back() + "x");
    }
    EXPECT_EQ(Renderer->GetBackground(3).Path, StoredTextAsUtf8(GetParam().Path) + "x");

    Choose(M->ModelBox, 1);
    Choose(M->ModelBox, 0);
    Choose(B->BlocksCombo, 1);
    Choose(B->BlocksCombo, 0);
    Choose(tab->BGList, 4);
    Choose(tab->BGList, 3);
    EXPECT_EQ(tab->BG_Name->text(), first[2] + "x");

    for (size_t i = 0; i < edits.size(); ++i) {
        edits[i]->setFocus();
        edits[i]->selectAll();
        Commit(edits[i], first[i]);
        EXPECT_EQ(edits[i]->text(), first[i]);
    }
    CloseAndCompare();
}

TEST_P(UserNamesTest, SelectingEveryEntryAndClosingWritesTheFilesBackByteForByte)
{
    for (int i = 0; i < M->ModelBox->count(); ++i)
        Choose(M->ModelBox, i);
    for (int i = 0; i < B->BlocksCombo->count(); ++i)
        Choose(B->BlocksCombo, i);
    TBGComboBox* list = Form->Tab_Backgrounds->BGList;
    for (int i = 0; i < list->count(); ++i) {
        Choose(list, i);
        EXPECT_EQ(Form->Tab_Backgrounds->BG_Name->text(), list->itemText(i));
    }
    Choose(list, 3);
    EXPECT_EQ(Form->Tab_Backgrounds->BG_Image->text(), TextToDisplay(GetParam().Path));
    CloseAndCompare();
}

INSTANTIATE_TEST_SUITE_P(
    Names, UserNamesTest,
    ::testing::Values(NameCase{"PlainAscii", "Stone", "/home/user/stone.png"},
                      NameCase{"Latin1Byte", "W\xfcrfel", "/home/user/w.png"},
                      NameCase{"ExactlyTwentyBytes", "ABCDEFGHIJKLMNOPQRST", "/home/user/t.png"},
                      // 21 bytes: a model's 20-byte field holds the first byte of the
                      // character alone, as an earlier cut left it.
                      NameCase{"Utf8CharacterAcrossByte20", NineteenLetters + "\xc3\xa9", "/home/user/e.png"},
                      NameCase{"PathWithALatin1Byte", "Picture", "/home/user/Bilder/Gr\xfcn.png"},
                      NameCase{"ByteOrderMark", "\xef\xbb\xbf" "Aaa first", "\xef\xbb\xbf/tmp/x.png"},
                      NameCase{"OnlyAByteOrderMark", "\xef\xbb\xbf", "\xef\xbb\xbf"},
                      NameCase{"TwoByteOrderMarks", "\xef\xbb\xbf\xef\xbb\xbf", "\xef\xbb\xbf\xef\xbb\xbf/x.png"},
                      NameCase{"TwentyLatin1Letters", std::string(20, '\xe4'), "/home/user/b\xe4ume.png"},
                      NameCase{"BytesAfterTheEnd", std::string("Zero\0junk", 9), "/home/user/z.png"},
                      // 100 characters in 101 bytes stay whole; the 101st character goes.
                      NameCase{"TextureOf100CharactersIn101Bytes", "Stone", "/s.png",
                               std::string(99, 't') + "\xc3\xa9"},
                      NameCase{"TextureOf101Characters", "Stone", "/s.png",
                               std::string(99, 't') + "\xc3\xa9" "x", std::string(99, 't') + "\xc3\xa9"}),
    [](const auto& p) { return std::string(p.param.Label); });

// A path the program sets (a texture picked in the Block list, the first texture a type
// change gives, a chosen picture file) stands, even where the loaded bytes show as the
// same text: "bäume" loaded in Latin-1 and chosen in UTF-8 is stored in UTF-8; so it does
// when the user edits it and edits it back, before or after selecting it again. Browse
// confirming the very file the stored path names, however that path is spelt, keeps
// the stored bytes; a Latin-1 and a UTF-8 name are two files.
enum class Choice { BlockPick, TypeChange, Browse };
enum class EditBack { Never, ByBackspace, ByUndo };

struct ChoiceCase {
    const char* Label;
    uint8_t Kind;            // the record as loaded
    std::string LoadedPath;  // Latin-1
    Choice Action;
    uint8_t KindAfter;
    bool TiledAfter;
    std::string StoredPath;  // UTF-8
    EditBack Edit = EditBack::Never;  // "x" typed at the end of the path, then taken back
    bool EditAfterReselect = false;   // ... once the record was selected away and back
    std::string Picked = {};          // what Browse answers; empty: StoredPath
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.Label; }

const std::string Baeume = "b\xc3\xa4ume.png";  // in the archive, first of the sorted list
const std::string BlockFolder = "assets/kelvaro/textures/blocks/";
// Pictures on disk: "~/" stands for the suite's home, which is also the working folder
// a relative path counts from.
const std::vector<std::string> PicturesOnDisk = {"pics/b.png", "pics/c.png", "pics/b\xe4ume.png",
                                                 "pics/b\xc3\xa4ume.png"};

class ChosenPathsTest : public editortest::EditorForm, public ::testing::WithParamInterface<ChoiceCase> {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> options = GameOptions();
        options.insert(options.end(), {"--texture-name", Baeume});
        SetUpSuiteGame(options);
    }

    void SetUp() override
    {
        EditorForm::SetUp();
        for (const std::string& picture : PicturesOnDisk)
            testsupport::WriteBytes(Home->Path() / picture, Bytes{0x89, 'P', 'N', 'G'});
        SavedFolder = fs::current_path();
        fs::current_path(Home->Path());
        const ChoiceCase& c = GetParam();
        Bytes backgrounds;
        Put32(backgrounds, 1);
        PutBackground(backgrounds, "Chosen", c.Kind, InHome(c.LoadedPath), c.Kind == 2);
        testsupport::WriteBytes(fs::path(GetDataDir()) / "bgs.dat", backgrounds);
        Renderer->LoadBackgrounds();
        FillForm(2);
        Form->Tab_Backgrounds->BuildBGList(0);
        ASSERT_EQ(Renderer->BackgroundCount(), 4);
    }

    void TearDown() override
    {
        fs::current_path(SavedFolder);
        EditorForm::TearDown();
    }

    static std::string InHome(const std::string& Path)
    {
        return Path.rfind("~/", 0) == 0 ? Home->Str() + Path.substr(1) : Path;
    }

    fs::path SavedFolder;
};

TEST_P(ChosenPathsTest, TheChoiceIsStoredAndShownAgain)
{
    const ChoiceCase& c = GetParam();
    const std::string loaded = InHome(c.LoadedPath);
    const std::string stored = InHome(c.StoredPath);
    TBackgroundsTab* tab = Form->Tab_Backgrounds;
    Choose(tab->BGList, 3);
    ASSERT_EQ(tab->BG_Image->text(), TextToDisplay(loaded));
    switch (c.Action) {
    case Choice::BlockPick: {
        const int item = tab->BG_Block->findText(QString::fromStdString(Baeume));
        ASSERT_GE(item, 0);
        Choose(tab->BG_Block, item);
        break;
    }
    case Choice::TypeChange:
        ASSERT_EQ(tab->BG_Block->itemText(0), QString::fromStdString(Baeume));
        Choose(tab->BG_Type, 2);
        break;
    case Choice::Browse: {
        std::string start;
        Form->AskPictureFile = [&](std::string& Path, const QString&) {
            start = Path;
            Path = InHome(c.Picked.empty() ? c.StoredPath : c.Picked);
            return true;
        };
        tab->BG_Image_Browse->click();
        if (fs::exists(loaded)) {
            EXPECT_EQ(start, loaded) << "the dialog opens on the stored file";
        }
        break;
    }
    }
    EXPECT_EQ(Renderer->GetBackground(3).Path, stored);

    const auto editAndBack = [&] {
        TBGEdit* edit = tab->BG_Image;
        ASSERT_TRUE(edit->isEnabled());
        edit->setFocus();
        Key(edit, Qt::Key_End);
        Key(edit, Qt::Key_X, Qt::NoModifier, "x");
        ASSERT_EQ(edit->text(), TextToDisplay(stored) + "x");
        EXPECT_EQ(Renderer->GetBackground(3).Path, stored + "x");
        if (c.Edit == EditBack::ByUndo)
            Key(edit, Qt::Key_Z, Qt::ControlModifier, "\x1a");
        else
            Key(edit, Qt::Key_Backspace);
        ASSERT_EQ(edit->text(), TextToDisplay(stored));
        EXPECT_EQ(Renderer->GetBackground(3).Path, stored);
    };
    if (c.Edit != EditBack::Never && !c.EditAfterReselect)
        editAndBack();

    // Shown again as chosen: a block texture is the Block list's choice once more.
    Choose(tab->BGList, 0);
    Choose(tab->BGList, 3);
    EXPECT_EQ(tab->BG_Image->text(), TextToDisplay(stored));
    if (c.KindAfter == 2) {
        EXPECT_EQ(tab->BG_Block->currentText(), QString::fromStdString(Baeume));
        EXPECT_GE(PackedImage->SourceList->IndexOf(Renderer->GetBackground(3).Path), 0);
    }
    if (c.Edit != EditBack::Never && c.EditAfterReselect)
        editAndBack();

    Form->FormCloseQuery();
    Bytes expected;
    Put32(expected, 1);
    PutBackground(expected, "Chosen", c.KindAfter, stored, c.TiledAfter);
    EXPECT_EQ(testsupport::ReadBytes(fs::path(GetDataDir()) / "bgs.dat"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ChosenPathsTest,
    ::testing::Values(
        ChoiceCase{"BlockListPick", 2, BlockFolder + "b\xe4ume.png", Choice::BlockPick, 2, true,
                   BlockFolder + Baeume},
        ChoiceCase{"TypeChange", 1, BlockFolder + "b\xe4ume.png", Choice::TypeChange, 2, true,
                   BlockFolder + Baeume},
        ChoiceCase{"Browse", 1, "/home/user/b\xe4ume.png", Choice::Browse, 1, false,
                   "/home/user/b\xc3\xa4ume.png"},
        ChoiceCase{"BrowseEditedBackByBackspace", 1, "/home/user/b\xe4ume.png", Choice::Browse, 1, false,
                   "/home/user/b\xc3\xa4ume.png", EditBack::ByBackspace},
        ChoiceCase{"BrowseEditedBackByUndo", 1, "/home/user/b\xe4ume.png", Choice::Browse, 1, false,
                   "/home/user/b\xc3\xa4ume.png", EditBack::ByUndo},
        ChoiceCase{"BrowseSelectedAgainEditedBackByBackspace", 1, "/home/user/b\xe4ume.png", Choice::Browse,
                   1, false, "/home/user/b\xc3\xa4ume.png", EditBack::ByBackspace, true},
        ChoiceCase{"BrowseSelectedAgainEditedBackByUndo", 1, "/home/user/b\xe4ume.png", Choice::Browse, 1,
                   false, "/home/user/b\xc3\xa4ume.png", EditBack::ByUndo, true},
        // The dialog answers the file's plain absolute name for the file the path names.
        ChoiceCase{"BrowseConfirmsAPathThroughDotDot", 1, "~/pics/../pics/b.png", Choice::Browse, 1, false,
                   "~/pics/../pics/b.png", EditBack::Never, false, "~/pics/b.png"},
        ChoiceCase{"BrowseConfirmsAPathWithADoubleSlash", 1, "~/pics//b.png", Choice::Browse, 1, false,
                   "~/pics//b.png", EditBack::Never, false, "~/pics/b.png"},
        ChoiceCase{"BrowseConfirmsARelativePath", 1, "pics/b.png", Choice::Browse, 1, false, "pics/b.png",
                   EditBack::Never, false, "~/pics/b.png"},
        ChoiceCase{"BrowsePicksAnotherFile", 1, "~/pics/../pics/b.png", Choice::Browse, 1, false,
                   "~/pics/c.png"},
        // "gone/.." names nothing when there is no "gone": not the file picked.
        ChoiceCase{"BrowsePicksAFileOverAPathThatNamesNone", 1, "~/gone/../pics/b.png", Choice::Browse, 1,
                   false, "~/pics/b.png"},
        ChoiceCase{"BrowsePicksTheUtf8NamedFileOverTheLatin1One", 1, "~/pics/b\xe4ume.png", Choice::Browse,
                   1, false, "~/pics/b\xc3\xa4ume.png"}),
    [](const auto& p) { return std::string(p.param.Label); });

class TypedNamesTest : public editortest::EditorForm {
protected:
    // Types Text into Edit over what it shows, key by key (a key event carrying each
    // character, as a keyboard layout with that character gives it).
    static void Type(TBGEdit* Edit, const QString& Text)
    {
        Edit->setFocus();
        Edit->selectAll();
        for (const QChar C : Text) {
            QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(C));
            QApplication::sendEvent(Edit, &Press);
            QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(C));
            QApplication::sendEvent(Edit, &Release);
        }
    }
};

// A typed name is stored as UTF-8; the model's 20 bytes keep whole characters only, and
// the lists show what the model keeps.
TEST_F(TypedNamesTest, ATypedNameIsStoredAsUtf8AndCutToWholeCharacters)
{
    Models->Add("first")->AddSide();
    Blocks->AddBlock("block", 1, 0);
    FillForm(4);
    const QString twenty = QString::fromStdString(NineteenLetters) + QChar(0xE9);
    Type(M->ModelName, twenty);
    ASSERT_EQ(M->ModelName->text(), twenty);
    EXPECT_EQ(Models->GetModel(0)->GetName(), NineteenLetters);
    EXPECT_EQ(M->ModelBox->itemText(0), QString::fromStdString(NineteenLetters));
    EXPECT_EQ(B->BlockModel->itemText(0), QString::fromStdString(NineteenLetters));

    Type(B->BlockName, QString("Gr") + QChar(0xFC) + "n");
    EXPECT_EQ(Blocks->GetBlock(0)->GetName(), "Gr\xc3\xbcn");
    EXPECT_EQ(B->BlocksCombo->itemText(0), QString("0001:0000 Gr") + QChar(0xFC) + "n");

    Form->FormCloseQuery();
    const Bytes models = testsupport::ReadBytes(fs::path(GetDataDir()) / "models.dat");
    ASSERT_GE(models.size(), 24u);
    EXPECT_EQ(std::string(models.begin() + 4, models.begin() + 24), NineteenLetters + '\0');
}

}  // namespace
