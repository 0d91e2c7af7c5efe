/*
 * Checks how a command line becomes a start mode and a parent number, and which texts the integer
 * conversion accepts. Each table row runs as its own test, which clears the two globals, parses
 * the arguments and compares both results. Clearing them first keeps a value set by one row from
 * satisfying the next.
 */
#include <gtest/gtest.h>

#include "foundation/KVS3_CommandLine.h"
#include "platform/Exception.h"

namespace {

struct CommandLineCase {
    std::vector<std::string> Args;
    int Mode;
    uint32_t Parent;
};

class ParseCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ParseCommandLineTest, SetsModeAndParent)
{
    const CommandLineCase& c = GetParam();
    StartMode = 0;
    PreviewParent = 0;
    ParseCommandLine(c.Args);
    EXPECT_EQ(StartMode, c.Mode);
    EXPECT_EQ(PreviewParent, c.Parent);
}

// The parent comes from the second of exactly two arguments: "/p 1234" gives 1234, while "/p 1234
// 5" or a malformed number keeps mode 1 with parent 0. A "$" or "0x" prefix means hexadecimal, so
// "$1A" is 26.
INSTANTIATE_TEST_SUITE_P(
    Switches, ParseCommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, 0, 0}, CommandLineCase{{""}, 0, 0}, CommandLineCase{{"/"}, 0, 0},
        CommandLineCase{{"/s"}, 2, 0}, CommandLineCase{{"-S"}, 2, 0}, CommandLineCase{{"s"}, 2, 0},
        CommandLineCase{{"/S", "99"}, 2, 0}, CommandLineCase{{"--s"}, 0, 0},
        CommandLineCase{{"/c"}, 0, 0}, CommandLineCase{{"/c:1234"}, 0, 0},
        CommandLineCase{{"/p:1234"}, 0, 0}, CommandLineCase{{"/sx"}, 0, 0},
        CommandLineCase{{"/p", "1234"}, 1, 1234}, CommandLineCase{{"-P", "$1A"}, 1, 26},
        CommandLineCase{{"p", "0x00c00007"}, 1, 0x00c00007},
        CommandLineCase{{"/p", "0XFFFFFFFF"}, 1, 0xFFFFFFFFu},
        CommandLineCase{{"/p", "+42"}, 1, 42}, CommandLineCase{{"/p"}, 1, 0},
        CommandLineCase{{"/p", "1234", "5"}, 1, 0}, CommandLineCase{{"/p", "abc"}, 1, 0},
        CommandLineCase{{"/p", ""}, 1, 0}, CommandLineCase{{"/p", "12 "}, 1, 0},
        CommandLineCase{{"/p", "99999999999"}, 1, 0}, CommandLineCase{{"/p", "$"}, 1, 0},
        CommandLineCase{{"/p", "0x1G"}, 1, 0}));

struct ConvertCase {
    const char* Text;
    bool Valid;
    int32_t Value;
};

TEST(StrToIntTest, ConvertsLikeTheClassLibrary)
{
    // Hexadecimal may fill the sign bit, so $80000000 becomes INT32_MIN, yet decimal 2147483648 is
    // refused. Value is ignored in rows that are not Valid.
    const ConvertCase cases[] = {
        {"0", true, 0},
        {"-17", true, -17},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"$7fffffff", true, 2147483647},
        {"$80000000", true, INT32_MIN},
        {"$100000000", false, 0},
        {"-$10", true, -16},
        {"1e3", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Valid)
            EXPECT_EQ(StrToInt(c.Text), c.Value);
        else
            EXPECT_THROW(StrToInt(c.Text), EConvertError);
    }
}

}  // namespace
