// What the desktop's environment gives the program: a home folder that may only be in
// the user database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace {

using namespace e2e;

// --- HOME unset or empty: the user database's home folder --------------------------------

enum class Home { Unset, Empty };
enum class Database { HasTheHome, HasNoEntry };

class HomeFromDatabaseTest : public ::testing::TestWithParam<std::tuple<Home, Database>> {};

// The preview with a window id that is no window: it reads the game, builds its caches
// and ends at once. Started in an empty folder of its own, with HOME taken away and the
// user database replaced (nss_wrapper) by one that gives the run's home folder, or
// nothing, for our user id.
TEST_P(HomeFromDatabaseTest, TakesTheDatabasesHomeOrEndsWritingNothing)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const auto [home, database] = GetParam();
    testsupport::ScratchDir users, started;
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    RunExtras extras;
    extras.Launcher = {"env", "-C", started.Str()};
    if (home == Home::Unset)
        extras.Launcher.insert(extras.Launcher.end(), {"-u", "HOME"});
    else
        extras.Launcher.push_back("HOME=");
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
                    // A sanitized build's runtime wants to be the first library loaded.
                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                   {}, extras);
    const int status = run.Wait();
    const std::string err = run.Stderr();
    // Nothing below the folder it was started in, whatever happened.
    EXPECT_TRUE(fs::is_empty(started.Path())) << err;
    if (database == Database::HasTheHome) {
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err.find("Unable to find a Kelvro Version"), std::string::npos) << err;
        EXPECT_TRUE(fs::is_directory(run.Home() / "sskvs3" / "cache")) << err;
        EXPECT_TRUE(fs::exists(run.Settings())) << err;
    } else {
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(err, "sskvs3: no home folder: HOME is " +
                           std::string(home == Home::Unset ? "not set" : "empty") +
                           " and the user database has none for user id " + uid + "\n");
        EXPECT_FALSE(fs::exists(run.Home() / "sskvs3"));
        EXPECT_FALSE(fs::exists(run.Settings()));
        EXPECT_FALSE(fs::exists(run.Bin() / "cache"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    HomeAndDatabase, HomeFromDatabaseTest,
    ::testing::Combine(::testing::Values(Home::Unset, Home::Empty),
                       ::testing::Values(Database::HasTheHome, Database::HasNoEntry)),
    [](const auto& p) {
        return std::string(std::get<0>(p.param) == Home::Unset ? "home_unset" : "home_empty") +
               (std::get<1>(p.param) == Database::HasTheHome ? "_database_home" : "_no_entry");
    });

}  // namespace
