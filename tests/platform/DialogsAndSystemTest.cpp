// Unattended message boxes, the fatal exit, and what the error report reads about the
// machine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Dialogs.h"
#include "platform/SystemInfo.h"
#include "support/TestSupport.h"

namespace {

// Checks the platform layer through its visible effects: text on standard error, return codes,
// exit status and the fields filled from system descriptions. The parsers are fed literal text, so
// their results do not depend on the machine, while a few checks read the running system and the
// test binary itself. The message box hook and the numeric locale are state of the whole process,
// so the tests that change them put them back.
TEST(Dialogs, UnattendedBoxGoesToStandardErrorAsOk)
{
    ASSERT_TRUE(IsUnattended());
    const struct {
        uint32_t Type;
        int Result;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDOK}, {MB_YESNO, IDYES}, {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const int r = MessageBox("Unable to find a Kelvro Version.", "Error", c.Type);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Unable to find a Kelvro Version.\n");
        EXPECT_EQ(r, c.Result);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ShellOpen("/tmp"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open: /tmp\n");
}

TEST(Dialogs, HookReceivesEveryBox)
{
    std::string seen;
    // The hook answers IDNO because an unattended MB_YESNO box gives IDYES, so the result shows
    // which path ran. It holds a reference to the local seen and must be removed before the test
    // returns.
    SetMessageBoxHook([&](const std::string& t, const std::string& c, uint32_t) {
        seen = c + "|" + t;
        return IDNO;
    });
    EXPECT_EQ(MessageBox("text", "title", MB_YESNO), IDNO);
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(seen, "title|text");
}

TEST(Dialogs, FatalAppExitSkipsEveryFinalization)
{
    testsupport::ScratchDir dir;
    // Static, because std::atexit takes a plain function pointer and a lambda that captures would
    // not convert to one.
    static std::string marker;
    marker = (dir / "finalized").string();
    EXPECT_EXIT(
        {
            std::atexit([] { std::ofstream(marker) << "ran"; });
            FatalAppExit("An Error Occured. Please send the error log to Quillon.");
        },
        ::testing::ExitedWithCode(1),
        "Fatal Application Exit: An Error Occured\\. Please send the error log to Quillon\\.");
    // An end through exit() would have run the atexit handler and left this file.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SystemInfo, CpuInfoTakesTheFirstProcessorAndRoundsTheSpeed)
{
    // 2199.998 becomes 2200 and the half in 1400.5 goes up to 1401. Text that is not a number as a
    // whole, such as 12abc, leaves the speed empty.
    const struct {
        const char* Text;
        TProcessorInfo Expected;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
         "cpu MHz\t\t: 2199.998\n\nprocessor\t: 1\nvendor_id\t: Other\ncpu MHz\t\t: 800.000\n",
         {"Intel(R) Xeon(R) CPU @ 2.20GHz", "2200", "GenuineIntel"}},
        {"vendor_id : AuthenticAMD\ncpu MHz : 1400.5\n", {"", "1401", "AuthenticAMD"}},
        {"model name : ARM\ncpu MHz : fast\n", {"ARM", "", ""}},
        {"cpu MHz : 12abc\n", {"", "", ""}},
        {"", {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TProcessorInfo got = ParseCpuInfo(c.Text);
        EXPECT_EQ(got.Name, c.Expected.Name);
        EXPECT_EQ(got.Speed, c.Expected.Speed);
        EXPECT_EQ(got.Vendor, c.Expected.Vendor);
    }
}

// The kernel writes its numbers with a point; the user's locale may use a comma.
TEST(SystemInfo, CpuSpeedReadsTheSameUnderADecimalComma)
{
    // Copied to a string, since a later setlocale call may overwrite the text it returned.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> path = testsupport::LocalePath(name);
        ASSERT_TRUE(path) << "localedef cannot build it";
        setenv("LOCPATH", path->c_str(), 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, name), nullptr);
        unsetenv("LOCPATH");
        const TProcessorInfo got = ParseCpuInfo("vendor_id : AuthenticAMD\ncpu MHz : 2596.136\n");
        std::setlocale(LC_NUMERIC, before.c_str());
        EXPECT_EQ(got.Speed, "2596");
    }
}

TEST(SystemInfo, OsReleaseValuesLoseTheirQuotes)
{
    const TOSInfo got = ParseOsRelease(
        "# comment\nNAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "VERSION_ID='12'\nID=debian\n");
    EXPECT_EQ(got.ProductName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(got.CurrentVersion, "12");
    EXPECT_EQ(ParseOsRelease("PRETTY_NAME=Plain\\ Name\n").ProductName, "Plain Name");
    EXPECT_FALSE(QueryOSInfo().CSDVersion.empty());
}

TEST(SystemInfo, ExecutableAndVersion)
{
    const std::string dir = ExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // The directory ends in a slash, so its length is the offset of the file name in the full
    // path.
    EXPECT_EQ(ExecutablePath().substr(dir.size()), "test_platform");
    EXPECT_EQ(ProgramVersionText(), "3.0.0.32");
}

}  // namespace
