// What the desktop's environment gives the program: a home folder that may only be in
// the user database or may be no usable folder, and a locale whose numbers have a decimal
// comma.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace {

using namespace e2e;

// --- HOME: unset or empty, the user database's home folder; set, a folder that is there ---

enum class Home { Unset, Empty, Relative, Missing, AFile };
enum class Database { HasTheHome, HasNoEntry };

std::string HomeName(Home home)
{
    switch (home) {
    case Home::Unset: return "home_unset";
    case Home::Empty: return "home_empty";
    case Home::Relative: return "home_relative";
    case Home::Missing: return "home_missing";
    case Home::AFile: return "home_a_file";
    }
    return "";
}

class HomeFromDatabaseTest : public ::testing::TestWithParam<std::tuple<Home, Database>> {};

// The preview with a window id that is no window: it reads the game, builds its caches
// and ends at once. Started in a folder of its own, with HOME taken away, empty, or naming
// no usable folder, and the user database replaced (nss_wrapper) by one that gives the
// run's home folder, or nothing, for our user id.
TEST_P(HomeFromDatabaseTest, TakesTheDatabasesHomeOrEndsWritingNothing)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const auto [home, database] = GetParam();
    testsupport::ScratchDir users, started, elsewhere;
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    // What HOME names when it is set: a folder that is there but named relative to where
    // the run starts; a folder that is not there; a file.
    std::string named;
    if (home == Home::Relative) {
        named = "foo";
        fs::create_directory(started / named);
    } else if (home == Home::Missing) {
        named = (elsewhere / "gone" / "home").string();
    } else if (home == Home::AFile) {
        named = (elsewhere / "home").string();
        testsupport::WriteText(named, "x");
    }
    RunExtras extras;
    extras.Launcher = {"env", "-C", started.Str()};
    if (home == Home::Unset)
        extras.Launcher.insert(extras.Launcher.end(), {"-u", "HOME"});
    else
        extras.Launcher.push_back("HOME=" + named);
    extras.Prepare = [&](const ProgramRun& run) {
        const std::string user = database == Database::HasTheHome ? uid : std::to_string(getuid() + 1);
        testsupport::WriteText(users / "passwd", "player:x:" + user + ":" + gid + ":Player:" +
                                                     run.Home().string() + ":/bin/sh\n");
        testsupport::WriteText(users / "group", "players:x:" + gid + ":\n");
    };
    ProgramRun run({"/p", "1234"}, "null", true,
                   {{"LD_PRELOAD", "libnss_wrapper.so"},
                    {"NSS_WRAPPER_PASSWD", (users / "passwd").string()},
                    {"NSS_WRAPPER_GROUP", (users / "group").string()},
                    // A sanitized build's runtime wants to be the first library loaded,
                    // and refuses the deep binding nss_wrapper loads the system's with.
                    {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                    {"NSS_WRAPPER_DISABLE_DEEPBIND", "1"}},
                   {}, extras);
    const int status = run.Wait();
    const std::string err = run.Stderr();
    // Nothing below the folder it was started in, whatever happened.
    if (home == Home::Relative) {
        EXPECT_TRUE(fs::is_empty(started / named)) << err;
        EXPECT_EQ(std::distance(fs::directory_iterator(started.Path()), {}), 1) << err;
    } else {
        EXPECT_TRUE(fs::is_empty(started.Path())) << err;
    }
    const bool works = (home == Home::Unset || home == Home::Empty) && database == Database::HasTheHome;
    if (works) {
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err.find("Unable to find a Kelvro Version"), std::string::npos) << err;
        EXPECT_TRUE(fs::is_directory(run.Home() / "sskvs3" / "cache")) << err;
        EXPECT_TRUE(fs::exists(run.Settings())) << err;
        return;
    }
    EXPECT_EQ(status, 1) << err;
    const std::string line =
        home == Home::Unset || home == Home::Empty
            ? "sskvs3: no home folder: HOME is " + std::string(home == Home::Unset ? "not set" : "empty") +
                  " and the user database has none for user id " + uid + "\n"
            : "sskvs3: the home folder \"" + named + "\" " +
                  (home == Home::Relative  ? "is not an absolute path"
                   : home == Home::Missing ? "does not exist"
                                           : "is not a folder") +
                  "\n";
    EXPECT_EQ(err, line);
    // Nothing at the named path, nor in the database's home, nor beside the executable.
    if (home == Home::Missing) {
        EXPECT_FALSE(fs::exists(elsewhere / "gone"));
    }
    if (home == Home::AFile) {
        EXPECT_EQ(testsupport::ReadText(named), "x");
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.Path()), {}), 1);
    }
    EXPECT_FALSE(fs::exists(run.Home() / "sskvs3"));
    EXPECT_FALSE(fs::exists(run.Settings()));
    EXPECT_FALSE(fs::exists(run.Bin() / "cache"));
}

std::string HomeAndDatabaseName(const ::testing::TestParamInfo<std::tuple<Home, Database>>& p)
{
    return HomeName(std::get<0>(p.param)) +
           (std::get<1>(p.param) == Database::HasTheHome ? "_database_home" : "_no_entry");
}

INSTANTIATE_TEST_SUITE_P(
    HomeAndDatabase, HomeFromDatabaseTest,
    ::testing::Combine(::testing::Values(Home::Unset, Home::Empty),
                       ::testing::Values(Database::HasTheHome, Database::HasNoEntry)),
    HomeAndDatabaseName);

// A HOME that is set is taken as the home folder only when it can be one; the user
// database, which has one, is not asked.
INSTANTIATE_TEST_SUITE_P(
    HomeNoFolder, HomeFromDatabaseTest,
    ::testing::Combine(::testing::Values(Home::Relative, Home::Missing, Home::AFile),
                       ::testing::Values(Database::HasTheHome)),
    HomeAndDatabaseName);

// --- A locale with a decimal comma: the error report as in the C locale -----------------

std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The lines of the one report the screensaver writes for the injected fault under the
// locale.
std::vector<std::string> ReportUnder(const std::string& locale)
{
    const std::optional<std::string> path = testsupport::LocalePath(locale);
    if (!path) {
        ADD_FAILURE() << "localedef cannot build " << locale;
        return {};
    }
    ProgramRun run({"/s"}, "null", true,
                   {{"SSKVS3_TEST_FAULT", "exception"}, {"LC_ALL", locale}, {"LOCPATH", *path}});
    EXPECT_EQ(run.Wait(), 1) << run.Stderr();
    const std::vector<std::string> reports = run.Reports();
    if (reports.size() != 1) {
        ADD_FAILURE() << reports.size() << " reports under " << locale << ": " << run.Stderr();
        return {};
    }
    return SplitCrLf(reports[0]);
}

// The processor's speed may change between two runs; its digits count as one.
std::string MaskSpeed(const std::string& line)
{
    return line.rfind("Speed:", 0) == 0 ? std::regex_replace(line, std::regex("[0-9]+"), "N") : line;
}

bool KernelGivesASpeed()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("cpu MHz", 0) == 0) return true;
    return false;
}

class ReportLocaleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ReportLocaleTest, SaysWhatTheCLocaleSaysLineForLine)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const std::vector<std::string> c = ReportUnder("C");
    const std::vector<std::string> local = ReportUnder(GetParam());
    ASSERT_FALSE(c.empty());
    ASSERT_EQ(local.size(), c.size());
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ(MaskSpeed(local[i]), MaskSpeed(c[i])) << "line " << i;
    // The line that a locale could empty is there to compare.
    if (KernelGivesASpeed()) {
        const auto speed = std::find_if(c.begin(), c.end(),
                                        [](const std::string& l) { return l.rfind("Speed:", 0) == 0; });
        ASSERT_NE(speed, c.end());
        EXPECT_TRUE(std::regex_match(*speed, std::regex("Speed: [0-9]+ Mhz"))) << *speed;
    }
}

INSTANTIATE_TEST_SUITE_P(DecimalComma, ReportLocaleTest,
                         ::testing::Values("de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const auto& p) {
                             std::string name = p.param;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
