// The real executable with its own files holding very many records: the work of the
// run grows with their number, not with its square.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// "bgs.dat" with Count user backgrounds of empty name and path (18 bytes each).
std::vector<uint8_t> ManyBackgrounds(int32_t Count)
{
    std::vector<uint8_t> b = Int32(Count);
    const std::vector<uint8_t> record = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0};
    b.reserve(b.size() + record.size() * static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) b.insert(b.end(), record.begin(), record.end());
    return b;
}

// 400,000 backgrounds: once the key has ended the screensaver the process is gone within
// the guard of 30 s (freeing them one at a time from the front took minutes), having
// written the main settings, and without a report.
TEST(LargeDataTest, ManyBackgroundsEndTheRunPromptly)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({"/s"}, "null", true, {},
                   {{"sskvs3/bgs.dat", ManyBackgrounds(400000)},
                    {"sskvs3/ss.dat", SceneSettings("TKVS3_SM_RotatingCube", false, 60)}});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    EndWithAKeyRelease(run, window);
    EXPECT_TRUE(fs::is_regular_file(run.Settings()));
}

}  // namespace
