// The "pack.kvmeta" reader: which line gives the description, and how its escapes and
// bytes come out.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "config/ResourcePacksTab.h"
#include "config/UserText.h"
#include "platform/Stream.h"

namespace {

std::string DescriptionOf(const std::string& File)
{
    auto Stream = std::make_unique<TMemoryStream>();
    Stream->WriteBuffer(File.data(), File.size());
    Stream->SetPosition(0);
    std::string Description = "stale";
    ExtractPackDescription(Stream, Description);
    EXPECT_EQ(Stream, nullptr) << "the reader frees the stream";
    return Description;
}

// The usual layout with the given text as the description's value.
std::string PackFile(const std::string& Value)
{
    return "{\n  \"pack\": {\n    \"pack_format\": 1,\n    \"description\": \"" + Value +
           "\"\n  }\n}\n";
}

struct DescriptionCase {
    const char* Label;
    std::string File;
    std::string Expected;
};

void PrintTo(const DescriptionCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

class PackDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(PackDescription, ReadsTheExpectedText)
{
    EXPECT_EQ(DescriptionOf(GetParam().File), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackDescription,
    ::testing::Values(
        DescriptionCase{"UsualLayout", PackFile("Bright blocks"), "Bright blocks"},
        DescriptionCase{"OneLine", "{\"pack\":{\"pack_format\":1,\"description\":\"Bright\"}}",
                        ""},
        DescriptionCase{"LeadingTabs", "{\n\t\"pack\": {\n\t\t\"description\": \"Tabbed\"\n\t}\n}",
                        "Tabbed"},
        DescriptionCase{"CrLfLinesAndUpperCaseKeys",
                        "{\r\n \"PACK\": {\r\n  \"Description\": \"Windows\"\r\n }\r\n}\r\n",
                        "Windows"},
        DescriptionCase{"DescriptionBeforePackIsNotTaken",
                        "{\n \"description\": \"early\",\n \"pack\": {\n  \"pack_format\": 1\n }\n}",
                        ""},
        DescriptionCase{"FirstDescriptionAfterPackWins",
                        "\"pack\": {\n\"description\": \"one\",\n\"description\": \"two\"\n}",
                        "one"},
        DescriptionCase{"NoPackKey", "{\n \"description\": \"orphan\"\n}", ""},
        DescriptionCase{"ValueWithoutQuotes", "\"pack\": {\n \"description\": 5\n}", ""},
        DescriptionCase{"UnclosedValue", "\"pack\": {\n \"description\": \"open end\n}", ""},
        DescriptionCase{"EscapeThenLetters", PackFile("\\u0041BC"), "ABC"},
        DescriptionCase{"LowerCaseHex", PackFile("caf\\u00e9"), "caf\xE9"},
        DescriptionCase{"UpperCaseHex", PackFile("caf\\u00E9"), "caf\xE9"},
        DescriptionCase{"WideAndZeroCodesVanish", PackFile("it\\u2019s\\u0000ok"), "itsok"},
        DescriptionCase{"NonHexEscapeVanishes", PackFile("a\\uZZ12b"), "ab"},
        DescriptionCase{"ShortEscapeAtEndStays", PackFile("end\\u41"), "end\\u41"},
        DescriptionCase{"BackslashN", PackFile("two\\nwords"), "two words"},
        DescriptionCase{"OtherEscapesStay", PackFile("tab\\there"), "tab\\there"},
        DescriptionCase{"EscapedQuoteEndsTheValue", PackFile("say \\\"hi\\\" now"), "say \\"}),
    [](const ::testing::TestParamInfo<DescriptionCase>& Info) { return Info.param.Label; });

TEST(PackDescription, EmptyAndMissingStreamsGiveNothing)
{
    EXPECT_EQ(DescriptionOf(""), "");
    std::unique_ptr<TMemoryStream> None;
    std::string Description = "stale";
    ExtractPackDescription(None, Description);
    EXPECT_EQ(Description, "");
}

TEST(UnicodeEscape, FourCharactersAlwaysCountEvenWithoutACharacter)
{
    struct Case {
        std::string Four;
        bool Result;
        char Ch;
    };
    const Case Cases[] = {
        {"0041", true, 'A'}, {"00ff", true, '\xFF'}, {"0100", true, '\0'},
        {"00g1", true, '\0'}, {"004", false, '\0'},  {"", false, '\0'},
    };
    for (const Case& C : Cases) {
        char Ch = 'x';
        EXPECT_EQ(ParseUnicodeEscape(C.Four, Ch), C.Result) << C.Four;
        EXPECT_EQ(Ch, C.Ch) << C.Four;
    }
}

TEST(PackTextDisplay, Utf8WhenValidLatin1Otherwise)
{
    EXPECT_EQ(TextToDisplay("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(TextToDisplay("caf\xE9"), QString::fromUtf8("caf\xC3\xA9"));
    // An escape gives a Latin-1 byte; mixed with UTF-8 the whole text is not UTF-8.
    EXPECT_EQ(TextToDisplay("\xC3\xA9 \xE9"), QString::fromUtf8("\xC3\x83\xC2\xA9 \xC3\xA9"));
    EXPECT_EQ(TextToDisplay("\xE2\x80\x99"), QString(QChar(0x2019)));
}

// The decoder as it once was, erasing the front of the rest after every escape (quadratic
// in the number of escapes): the one-pass decoder must give exactly its results.
std::string QuadraticDecode(const std::string& Text)
{
    std::string Result;
    std::string Rest = Text;
    for (size_t p = Rest.find("\\u"); p != std::string::npos; p = Rest.find("\\u")) {
        char Ch = '\0';
        const bool Ok = ParseUnicodeEscape(Rest.substr(p + 2, 4), Ch);
        Result += Rest.substr(0, p);
        if (Ok) {
            Rest.erase(0, p + 6);
        } else {
            Result += "\\u";
            Rest.erase(0, p + 2);
        }
        if (Ch != '\0')
            Result += Ch;
    }
    Result += Rest;
    std::string Joined;
    for (size_t i = 0; i < Result.size(); ++i) {
        if (Result[i] == '\\' && i + 1 < Result.size() && Result[i + 1] == 'n') {
            Joined += ' ';
            ++i;
        } else {
            Joined += Result[i];
        }
    }
    return Joined;
}

TEST(DecodeUnicodeEscapes, GivesExactlyTheResultsOfTheQuadraticDecoder)
{
    // Texts made of the pieces that matter: backslashes, u, n, hex digits of every kind
    // and other letters, at every length up to 40, from a fixed seed.
    const std::string Alphabet = "\\\\uun0a9FfgZ\"";
    std::mt19937 Random(20240611);
    for (int Round = 0; Round < 20000; ++Round) {
        std::string Text;
        const size_t Length = Random() % 41;
        for (size_t i = 0; i < Length; ++i)
            Text += Alphabet[Random() % Alphabet.size()];
        std::string Result = "stale";
        DecodeUnicodeEscapes(Text, Result);
        ASSERT_EQ(Result, QuadraticDecode(Text)) << Text;
    }
    std::string Same = "x\\u0041\\u00e9\\n\\u12";
    DecodeUnicodeEscapes(Same, Same);
    EXPECT_EQ(Same, "xA\xe9 \\u12") << "the text may be the result too";
}

// With the stream cut at the read limit, a description that runs past the cut keeps
// what was read, cut to 1,024 bytes; a whole file ending without the closing quote
// still gives nothing.
TEST(PackDescriptionLimit, KeepsTheStartOfADescriptionCutByTheRead)
{
    const std::string Start = "{\n \"pack\": {\n  \"description\": \"";
    auto Cut = std::make_unique<TMemoryStream>();
    const std::string File = Start + std::string(5000, 'M');
    Cut->WriteBuffer(File.data(), File.size());
    Cut->SetPosition(0);
    std::string Description;
    ExtractPackDescription(Cut, Description, true);
    EXPECT_EQ(Description, std::string(PackDescriptionMaxBytes, 'M'));
    EXPECT_EQ(DescriptionOf(File), "");
    // A UTF-8 description is not cut inside a character.
    std::string Wide;
    for (int i = 0; i < 600; ++i)
        Wide += "\xc3\xa9";
    EXPECT_EQ(DescriptionOf(PackFile("a" + Wide)), "a" + Wide.substr(0, 1022));
}

}  // namespace
