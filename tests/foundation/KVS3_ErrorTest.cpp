/*
 * Checks the way from an exception to a written error report: the lines of one entry, the layout
 * of the whole report, the choice of file name, and the final write that ends the process. The
 * first three are compared with hand-filled input. The last runs the complete path in child
 * processes under a scratch HOME, and the parent then reads the files they left. The global
 * ErrorLog is set only inside those children, so it stays null for the test that logs without one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "foundation/KVS3_CommandLine.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct EntryCase {
    const char* Label;
    // Null stands for no exception being handled; the entry then has only its Error line and the
    // closing blank one.
    std::exception_ptr E;
    std::vector<std::string> Lines;
};

TEST(ErrorLogEntryTest, DescribesTheExceptionBeingHandled)
{
    // Addresses are hexadecimal with at least eight digits, so 0x40A1B2 prints as 0040A1B2 and a
    // longer one in full, while code, flags and parameters are decimal. Each parameter gets a
    // numbered EInfo line, so an empty list adds none.
    const std::vector<EntryCase> cases = {
        {"outside any handler", nullptr, {"Error: TKVS3_Renderer.Draw", ""}},
        {"program exception",
         std::make_exception_ptr(EReadError("Stream read error")),
         {"Error: TKVS3_Renderer.Draw", "Exception: Stream read error", ""}},
        {"standard exception",
         std::make_exception_ptr(std::runtime_error("bad thing")),
         {"Error: TKVS3_Renderer.Draw", "Exception: bad thing", ""}},
        {"access violation",
         std::make_exception_ptr(EExternalException(
             "Access violation at address 0040A1B2. Write of address 00000010", 0x40A1B2,
             3221225477u, 0, {1, 16})),
         {"Error: TKVS3_Renderer.Draw",
          "Exception: Access violation at address 0040A1B2. Write of address 00000010",
          "EAddress: 0040A1B2", "ECode: 3221225477", "EFlags: 0", "EInfo (0): 1",
          "EInfo (1): 16", ""}},
        {"long address, no parameters",
         std::make_exception_ptr(EExternalException("Illegal instruction", 0x7f12ab34cd56ull,
                                                    3221225501u, 0, {})),
         {"Error: TKVS3_Renderer.Draw", "Exception: Illegal instruction",
          "EAddress: 7F12AB34CD56", "ECode: 3221225501", "EFlags: 0", ""}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(DescribeEntry("TKVS3_Renderer.Draw", c.E), c.Lines);
    }
}

// The GL fields keep their defaults, so a report built from this takes the branch for OpenGL never
// having started until a test sets GLInitialized.
TKVS3_ReportInfo SampleInfo()
{
    TKVS3_ReportInfo info;
    info.Version = "3.0.0.32";
    info.FileName = "sskvs3";
    info.Parameters = {"/p", "1234"};
    info.Lines = {"Error: Unknown", "Exception: boom", ""};
    info.ProductName = "Debian GNU/Linux 12 (bookworm)";
    info.CurrentVersion = "12";
    info.CSDVersion = "6.1.0-18-amd64";
    info.ProcessorName = "Some CPU";
    info.Speed = "2400";
    info.Vendor = "GenuineIntel";
    return info;
}

TEST(ErrorReportTest, LinesFollowTheReportLayout)
{
    TKVS3_ReportInfo info = SampleInfo();
    // The shared part stops at the GPU heading, because only the lines below it depend on
    // GLInitialized.
    const std::vector<std::string> head = {
        "== General Info ==", "Application: Quillon Screensaver v3", "Version: 3.0.0.32",
        "Filename: sskvs3", "", "Parameters: /p 1234", "== Error Info ==", "Error: Unknown",
        "Exception: boom", "", "== OS ==", "Product Name: Debian GNU/Linux 12 (bookworm)",
        "Current Version: 12", "CSDVersion: 6.1.0-18-amd64", "", "== CPU ==",
        "Processor Name: Some CPU", "Speed: 2400 Mhz", "Vendor Identifier: GenuineIntel", "",
        "== GPU =="};
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), {"OpenGL was never Initalized", ""});
    EXPECT_EQ(BuildErrorReport(info), expected);

    info.GLInitialized = true;
    info.GLRenderer = "llvmpipe";
    info.GLVendor = "Mesa";
    info.GLVersionText = "4.5.0.0";
    info.GLSLVersion = "4.50";
    expected = head;
    expected.insert(expected.end(), {"Card: llvmpipe", "Vendor: Mesa", "OGL Version: 4.5.0.0",
                                     "GLSL: 4.50", ""});
    EXPECT_EQ(BuildErrorReport(info), expected);

    // No arguments leave nothing after the label; trailing blanks of the last one go.
    info.Parameters = {};
    // Index 5 is the Parameters line and index 17 further down the Speed line, counted from the
    // top of head; a line added above them shifts both.
    EXPECT_EQ(BuildErrorReport(info)[5], "Parameters: ");
    info.Parameters = {"/c", "x  "};
    EXPECT_EQ(BuildErrorReport(info)[5], "Parameters: /c x");
    // A processor without a known speed still gets its line.
    info.Speed = "";
    EXPECT_EQ(BuildErrorReport(info)[17], "Speed:  Mhz");
}

TEST(ErrorLogFileNameTest, TakesTheSmallestFreeNumber)
{
    EXPECT_EQ(PadNumber4(0), "0000");
    EXPECT_EQ(PadNumber4(12), "0012");
    // Four digits are a minimum width and not a limit, so a longer number is not cut.
    EXPECT_EQ(PadNumber4(12345), "12345");

    testsupport::ScratchDir dir;
    const std::string logs = dir.Str() + "/";
    EXPECT_EQ(NewLogFileName(logs, 2024, 3, 7), logs + "24_03_07_ErrorLog_0000.txt");
    testsupport::WriteText(logs + "24_03_07_ErrorLog_0000.txt", "x");
    // With 0000 and 0002 taken, the gap at 0001 must be found; counting the files would give 0002
    // and the highest plus one 0003. The file of the next day shows that each date is numbered
    // separately.
    testsupport::WriteText(logs + "24_03_07_ErrorLog_0002.txt", "x");
    testsupport::WriteText(logs + "24_03_08_ErrorLog_0001.txt", "x");
    EXPECT_EQ(NewLogFileName(logs, 2024, 3, 7), logs + "24_03_07_ErrorLog_0001.txt");
    EXPECT_EQ(NewLogFileName(logs, 2024, 3, 8), logs + "24_03_08_ErrorLog_0000.txt");
    EXPECT_EQ(NewLogFileName(logs, 2031, 12, 31), logs + "31_12_31_ErrorLog_0000.txt");
}

TEST(ErrorLogTest, LogErrorWithoutALogDoesNothing)
{
    // The call below tests something only while no log exists, so a log left by another test stops
    // it here.
    ASSERT_EQ(ErrorLog, nullptr);
    LogError("Unable to find a valid Kelvaro jar. Make sure you have ran Kelvaro 1.6 or higher.");
    SUCCEED();
}

// The date is the local one, so the report's file name has to follow local time as well. The text
// needs eight characters and a terminator, which fit the buffer.
std::string TodayPrefix()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%y_%m_%d", &local);
    return buffer;
}

// Writing a report ends the process, so it runs in a child: a delayed entry waits for
// the next one, both land in one file named after today, and the next report takes
// the next number.
TEST(ErrorLogDeathTest, WritesTheReportAndEndsTheProgram)
{
    testsupport::ScratchDir home;
    const char* oldHome = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may not stay valid after the setenv below.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.Str().c_str(), 1);

    const auto report = [] {
        ErrorLog = std::make_unique<TKVS3_ErrorLog>();
        SetProgramArguments({"/s"});
        ProgramVersion = "3.0.0.32";
        try {
            // The first entry is added inside the handler and so picks up this exception; the
            // second is logged outside it and gets no Exception line.
            throw EConvertError("'abc' is not a valid integer value");
        } catch (...) {
            ErrorLog->Add("First", true);
        }
        LogError("Second");
        std::_Exit(0);  // not reached: the report ends the process
    };
    const std::string prefix = TodayPrefix();
    // The child inherits the scratch HOME. Its changes to the globals never reach this process,
    // but the files it writes stay for the checks below.
    EXPECT_EXIT(report(), ::testing::ExitedWithCode(1),
                "An Error Occured. Please send the error log to Quillon.");
    EXPECT_EXIT(report(), ::testing::ExitedWithCode(1), "");

    const fs::path logs = home.Path() / "sskvs3" / "logs";
    const fs::path first = logs / (prefix + "_ErrorLog_0000.txt");
    ASSERT_TRUE(fs::exists(first)) << first;
    EXPECT_TRUE(fs::exists(logs / (prefix + "_ErrorLog_0001.txt")));

    const std::string text = testsupport::ReadText(first);
    // The file uses CR LF line ends. The start and the end are compared exactly; the system and
    // processor values in between differ by machine, so only the labels around them are looked
    // for.
    const std::string head =
        "== General Info ==\r\nApplication: Quillon Screensaver v3\r\nVersion: 3.0.0.32\r\n"
        "Filename: test_foundation\r\n\r\nParameters: /s\r\n== Error Info ==\r\n"
        "Error: First\r\nException: 'abc' is not a valid integer value\r\n\r\n"
        "Error: Second\r\n\r\n== OS ==\r\nProduct Name: ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail = "\r\n== GPU ==\r\nOpenGL was never Initalized\r\n\r\n";
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap round.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("\r\n\r\n== CPU ==\r\nProcessor Name: "), std::string::npos);
    EXPECT_NE(text.find(" Mhz\r\nVendor Identifier: "), std::string::npos);

    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
