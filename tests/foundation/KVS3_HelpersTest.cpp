#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/KVS3_Helpers.h"
#include "support/TestSupport.h"

namespace {

TEST(RawStr16, ExactBytesRoundTripAndCutStreams)
{
    const struct {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {0, 0}},
        {"abc", {3, 0, 'a', 'b', 'c'}},
        {std::string(300, 'z'), {}},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        WriteRawStr16(c.text, s);
        std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
        if (!c.bytes.empty()) {
            EXPECT_EQ(bytes, c.bytes);
        }
        EXPECT_EQ(bytes.size(), 2 + c.text.size());
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), static_cast<int>(c.text.size()));
        s.SetPosition(0);
        std::string back = "old";
        ReadRawStr16(s, back);
        EXPECT_EQ(back, c.text);

        // Every cut inside the string fails and leaves the result alone.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            TMemoryStream part;
            part.Write(bytes.data(), cut);
            part.SetPosition(0);
            std::string kept = "kept";
            EXPECT_THROW(ReadRawStr16(part, kept), EReadError);
            EXPECT_EQ(kept, "kept");
        }
    }
}

TEST(WriteFileOrWarn, WritesOrReplacesTheFileByteForByte)
{
    testsupport::ScratchDir dir;
    const std::string file = (dir / "cache.bin").string();
    const std::vector<uint8_t> first = {1, 2, 3, 0, 255};
    ASSERT_TRUE(WriteFileOrWarn(file, first.data(), first.size()));
    EXPECT_EQ(testsupport::ReadBytes(file), first);

    ASSERT_TRUE(WriteFileOrWarn(file, [](TStream& s) { WriteRawStr16("xy", s); }));
    EXPECT_EQ(testsupport::ReadBytes(file), (std::vector<uint8_t>{2, 0, 'x', 'y'}));
    ASSERT_TRUE(WriteFileOrWarn(file, nullptr, 0));
    EXPECT_TRUE(testsupport::ReadBytes(file).empty());
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(WriteFileOrWarn, UnwritablePlacesGiveOneLineOnStderr)
{
    testsupport::ScratchDir dir;
    testsupport::WriteText(dir / "plain", "a file, not a folder");
    std::filesystem::create_directories(dir / "folder");
    testsupport::WriteText(dir / "folder" / "inside", "keep me");
    const std::string targets[] = {
        (dir / "plain" / "x.dat").string(),  // the parent is a file
        (dir / "missing" / "x.dat").string(),
        (dir / "folder").string(),  // a folder stands where the file should go
    };
    for (const auto& target : targets) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(WriteFileOrWarn(target, "abc", 3)) << target;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(target), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
    }
    EXPECT_EQ(testsupport::ReadText(dir / "plain"), "a file, not a folder");
    EXPECT_EQ(testsupport::ReadText(dir / "folder" / "inside"), "keep me");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

}  // namespace
