// The "pack.kvmeta" reader: which line gives the description, and how its escapes and
// bytes come out.
#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
