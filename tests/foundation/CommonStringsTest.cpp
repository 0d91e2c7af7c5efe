/*
 * Tests string helpers at the byte level: path endings, owned C strings, length-prefixed strings
 * in streams, and text whose encoding is unknown. The stream tests write a value, compare the
 * exact bytes, then rewind and read it back. The text tests rest on one rule: bytes that are valid
 * UTF-8 as a whole are taken as UTF-8, and otherwise each byte is one Latin-1 character. Display,
 * cutting and counting must all follow that rule, or a text could change merely by being shown and
 * stored again.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <vector>

#include "foundation/CommonStrings.h"

namespace {

std::vector<uint8_t> Bytes(TMemoryStream& s)
{
    return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Returns the stream rewound, ready for reading from the first byte.
TMemoryStream StreamOf(const std::vector<uint8_t>& bytes)
{
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    s.SetPosition(0);
    return s;
}

// A trailing backslash is replaced, not followed by a slash. The empty path stays empty, since
// adding a slash would turn it into the root.
TEST(WithTrailingBackslash, EndsEveryPathWithOneSlash)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""}, {"/a", "/a/"}, {"/a/", "/a/"}, {"/a\\", "/a/"}, {"a", "a/"}, {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithTrailingBackslash(c.in), c.out) << c.in;
}

TEST(PChar, CopiesReleasesAndReplaces)
{
    // The pointer must start as null or as an owned copy, because setting it releases what it held
    // before.
    char* p = nullptr;
    EXPECT_EQ(PCharToStr(p), "");
    SetPCharStr(p, "first", true);
    EXPECT_EQ(PCharToStr(p), "first");
    SetPChar(p, "second", false);  // releases the first copy
    EXPECT_EQ(PCharToStr(p), "second");
    SetPChar(p, nullptr, false);
    EXPECT_EQ(p, nullptr);
    SetPCharStr(p, "x", false);
    FreePChar(p);
    EXPECT_EQ(p, nullptr);
    FreePChar(p);  // nothing to release
}

// Pairs a text with its exact stored form: length low byte, length high byte, flag, characters. An
// empty text is just the two length bytes, with no flag.
struct Str16Case {
    std::string text;
    bool invert;
    std::vector<uint8_t> bytes;
};

// A short readable name for the test list.
std::string CaseName(size_t length, const char16_t* first, bool invert)
{
    std::string name = "len" + std::to_string(length);
    // The first character is read only if there is one, and the range check keeps the value within
    // what isalnum accepts.
    if (length > 0 && *first < 0x80 && std::isalnum(static_cast<int>(*first)))
        name += std::string("_") + static_cast<char>(*first);
    return name + (invert ? "_inverted" : "_plain");
}

// GoogleTest finds this overload through the namespace of the parameter type, so it has to stay
// beside the struct.
void PrintTo(const Str16Case& c, std::ostream* os)
{
    // Going through unsigned char keeps a byte such as 0xFF at 0x00FF; a signed char would widen
    // to 0xFFFF.
    const char16_t first = c.text.empty() ? u'\0' : static_cast<unsigned char>(c.text[0]);
    *os << CaseName(c.text.size(), &first, c.invert);
}

class Str16 : public ::testing::TestWithParam<Str16Case> {};

TEST_P(Str16, WritesExactBytesAndReadsBack)
{
    const Str16Case& c = GetParam();
    TMemoryStream s;
    WriteStr16(s, c.text, c.invert);
    EXPECT_EQ(Bytes(s), c.bytes);
    s.SetPosition(0);
    // A non-empty start value makes the empty case prove that reading replaces the old text.
    std::string back = "previous";
    ReadStr16(s, back);
    EXPECT_EQ(back, c.text);
    EXPECT_EQ(s.Position(), s.Size());
}

// Inversion flips each bit, so 'a' (0x61) is stored as 0x9E. The last case passes its length
// explicitly, because a zero byte would otherwise end the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Str16,
    ::testing::Values(Str16Case{"", false, {0, 0}}, Str16Case{"", true, {0, 0}},
                      Str16Case{"abc", false, {3, 0, 0, 0x61, 0x62, 0x63}},
                      Str16Case{"abc", true, {3, 0, 1, 0x9E, 0x9D, 0x9C}},
                      Str16Case{std::string("\x00\xFF", 2), true, {2, 0, 1, 0xFF, 0x00}}));

// The parameterized cases run as Cases/Str16, so plain tests can share the name Str16.
TEST(Str16, AnyNonZeroFlagMeansInverted)
{
    TMemoryStream s = StreamOf({3, 0, 7, 0x9E, 0x9D, 0x9C});
    std::string back;
    ReadStr16(s, back);
    EXPECT_EQ(back, "abc");
}

// The length field has 16 bits and holds at most 65535. Without the limit 70000 would wrap to
// 4464, and a reader would lose its place in the stream.
TEST(Str16, LengthAboveTheFieldIsCutAtTheLimit)
{
    const std::string longText(70000, 'q');
    TMemoryStream s;
    WriteStr16(s, longText, false);
    EXPECT_EQ(s.Size(), 3 + 65535);
    s.SetPosition(0);
    std::string back;
    ReadStr16(s, back);
    EXPECT_EQ(back, longText.substr(0, 65535));
}

TEST(Str16, CutStreamsFailAndLeaveTheResult)
{
    // The cuts fall before the length, inside it, before the flag, and inside the characters:
    // three are promised and two bytes follow.
    const std::vector<std::vector<uint8_t>> cuts = {{}, {3}, {3, 0}, {3, 0, 0, 0x61, 0x62}};
    for (const auto& cut : cuts) {
        TMemoryStream s = StreamOf(cut);
        std::string value = "kept";
        EXPECT_THROW(ReadStr16(s, value), EReadError) << cut.size();
        EXPECT_EQ(value, "kept");
        TMemoryStream w = StreamOf(cut);
        std::u16string wide = u"kept";
        EXPECT_THROW(ReadWideStr16(w, wide), EReadError) << cut.size();
        EXPECT_EQ(wide, u"kept");
    }
}

// The stored length counts 16-bit units, not bytes, and each unit is written low byte first.
struct WideCase {
    std::u16string text;
    bool invert;
    std::vector<uint8_t> bytes;
};

void PrintTo(const WideCase& c, std::ostream* os)
{
    *os << CaseName(c.text.size(), c.text.c_str(), c.invert);
}

class WideStr16 : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideStr16, WritesExactBytesAndReadsBack)
{
    const WideCase& c = GetParam();
    TMemoryStream s;
    WriteWideStr16(s, c.text, c.invert);
    EXPECT_EQ(Bytes(s), c.bytes);
    s.SetPosition(0);
    std::u16string back = u"previous";
    ReadWideStr16(s, back);
    EXPECT_EQ(back, c.text);
}

// U+20AC is stored as AC 20, and inverted as 53 DF. The high zero byte of 'a' is inverted too and
// becomes FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideStr16,
    ::testing::Values(WideCase{u"", true, {0, 0}},
                      WideCase{u"a\u20AC", false, {2, 0, 0, 0x61, 0x00, 0xAC, 0x20}},
                      WideCase{u"a\u20AC", true, {2, 0, 1, 0x9E, 0xFF, 0x53, 0xDF}}));

}  // namespace

namespace {

// Name becomes part of the test's name, so it must be unique and made of letters and digits.
struct StoredTextCase {
    const char* Name;
    std::string Stored;
    std::string Shown;  // what the dialog shows of it, UTF-8
};
void PrintTo(const StoredTextCase& c, std::ostream* os) { *os << c.Name; }

class StoredText : public ::testing::TestWithParam<StoredTextCase> {};

// Valid UTF-8 shows as itself, anything else byte by byte as Latin-1; the shown text
// of untouched bytes stores them back exactly.
TEST_P(StoredText, ShowsByTheRuleAndStoresUntouchedBytesBack)
{
    const StoredTextCase& c = GetParam();
    EXPECT_EQ(StoredTextAsUtf8(c.Stored), c.Shown);
    EXPECT_TRUE(IsValidUtf8(StoredTextAsUtf8(c.Stored)));
    // The arguments are the loaded bytes, the bytes last put into the edit, the text it shows now,
    // and the limit in bytes.
    EXPECT_EQ(StoredOrTyped(c.Stored, c.Stored, c.Shown, 20), c.Stored);
    // Shown as loaded while the edit was last given other bytes: the loaded bytes again.
    EXPECT_EQ(StoredOrTyped(c.Stored, "typed meanwhile", c.Shown, 20), c.Stored);
}

// Latin1Byte and Utf8 show the same text from different bytes, which is why the shown text alone
// cannot tell what to store. One bad sequence makes the whole text Latin-1: C0 AF is an overlong
// form, so it shows as two characters. The literals after a byte order mark are split because a
// hex escape would swallow the following A.
INSTANTIATE_TEST_SUITE_P(
    Names, StoredText,
    ::testing::Values(StoredTextCase{"Ascii", "Stone", "Stone"},
                      StoredTextCase{"Empty", "", ""},
                      StoredTextCase{"Latin1Byte", "W\xfcrfel", "W\xc3\xbcrfel"},
                      StoredTextCase{"Utf8", "W\xc3\xbcrfel", "W\xc3\xbcrfel"},
                      // The first byte of a character cut at the end of a 20-byte field.
                      StoredTextCase{"CutCharacter", "0123456789012345678\xc3", "0123456789012345678\xc3\x83"},
                      StoredTextCase{"Overlong", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
                      StoredTextCase{"Surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
                      StoredTextCase{"AboveUnicode", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
                      StoredTextCase{"FourBytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                      StoredTextCase{"ZeroByte", std::string("a\0b", 3), std::string("a\0b", 3)},
                      StoredTextCase{"ByteOrderMark", "\xef\xbb\xbf" "Aaa", "\xef\xbb\xbf" "Aaa"},
                      StoredTextCase{"OnlyAByteOrderMark", "\xef\xbb\xbf", "\xef\xbb\xbf"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(StoredText, ChangedTextIsStoredAsUtf8CutToWholeCharacters)
{
    // 19 letters and "é" are 21 bytes: the cut keeps 19 characters, never half of "é".
    const std::string typed = std::string(19, 'a') + "\xc3\xa9";
    EXPECT_EQ(StoredOrTyped("old", "old", typed, 20), std::string(19, 'a'));
    EXPECT_EQ(StoredOrTyped("old", "old", typed, 21), typed);
    // One added letter makes the text a changed one, so the whole of it is stored as UTF-8 and the
    // single byte FC becomes C3 BC.
    EXPECT_EQ(StoredOrTyped("W\xfcrfel", "W\xfcrfel", "W\xc3\xbcrfeln", 20), "W\xc3\xbcrfeln");
    // Typed back to what was loaded: the loaded bytes, not their UTF-8.
    EXPECT_EQ(StoredOrTyped("W\xfcrfel", "W\xc3\xbcrfe", "W\xc3\xbcrfel", 20), "W\xfcrfel");
    // A text the program put in (a texture name, a chosen file) keeps its bytes.
    EXPECT_EQ(StoredOrTyped("/old.png", "/b\xe4ume.png", "/b\xc3\xa4ume.png", 20), "/b\xe4ume.png");
    // ... also where the loaded bytes show as that same text in another encoding.
    EXPECT_EQ(StoredOrTyped("/b\xe4ume.png", "/b\xc3\xa4ume.png", "/b\xc3\xa4ume.png", 20),
              "/b\xc3\xa4ume.png");
    // The first character needs four bytes, so a limit of three leaves nothing.
    EXPECT_EQ(TextPrefix("\xf0\x9f\x98\x80" "b", 3), "");
    EXPECT_EQ(TextPrefix("\xf0\x9f\x98\x80" "b", 4), "\xf0\x9f\x98\x80");
    EXPECT_EQ(TextPrefix("abc", 0), "");
    // Latin-1 text is cut at the limit whatever its bytes.
    EXPECT_EQ(TextPrefix("\xa0\xa0\xa0\xa0\xa0", 4), "\xa0\xa0\xa0\xa0");
    // A9 could continue a UTF-8 character, but this text is not valid UTF-8, so the cut may fall
    // right before it.
    EXPECT_EQ(TextPrefix("W\xfc\xa9rfel", 2), "W\xfc");
}

struct CharactersCase {
    const char* Name;
    std::string Text;
    std::string First100;
};
void PrintTo(const CharactersCase& c, std::ostream* os) { *os << c.Name; }

class TextCharactersCut : public ::testing::TestWithParam<CharactersCase> {};

// A character is counted as the text's decoding counts it and never split.
TEST_P(TextCharactersCut, KeepsTheFirst100Characters)
{
    EXPECT_EQ(TextCharacters(GetParam().Text, 100), GetParam().First100);
}

// With 99 letters in front, the next character is the hundredth and the last one kept.
const std::string A99(99, 'a');
// The limit counts characters, so two four-byte ones after 98 letters fit although the result has
// 106 bytes. In BrokenUtf8 the final FF makes the text Latin-1; C3 and A9 then count separately
// and the cut falls between them.
INSTANTIATE_TEST_SUITE_P(
    Names, TextCharactersCut,
    ::testing::Values(CharactersCase{"Short", "dirt.png", "dirt.png"},
                      CharactersCase{"Ascii120", std::string(120, 'x'), std::string(100, 'x')},
                      CharactersCase{"Utf8In101Bytes", A99 + "\xc3\xa9", A99 + "\xc3\xa9"},
                      CharactersCase{"Utf8Of101Characters", A99 + "\xc3\xa9" "b", A99 + "\xc3\xa9"},
                      CharactersCase{"FourByteCharacters", std::string(98, 'a') + "\xf0\x9f\x98\x80\xf0\x9f\x98\x80" "b",
                                     std::string(98, 'a') + "\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
                      CharactersCase{"Latin1Of101Bytes", A99 + "\xe9" "b", A99 + "\xe9"},
                      // Not UTF-8 as a whole: every byte is a character.
                      CharactersCase{"BrokenUtf8", A99 + "\xc3\xa9\xff", A99 + "\xc3"}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
