/*
 * Checks memory and file streams: a short read against one that must fill its buffer, the byte
 * order an integer leaves on disk, and which paths a file stream refuses. The file tests work in a
 * scratch directory and close the writing stream by scope before the result is read back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/Stream.h"
#include "support/TestSupport.h"

TEST(MemoryStream, ShortReadBufferThrowsAndReadReturnsWhatItGot)
{
    TMemoryStream s;
    const uint8_t bytes[3] = {1, 2, 3};
    s.WriteBuffer(bytes, 3);
    s.SetPosition(1);
    uint8_t out[4] = {};
    EXPECT_EQ(s.Read(out, 4), 2u);
    // Read moved the position, so without this rewind ReadBuffer would start at the end instead of
    // at the same two bytes.
    s.SetPosition(1);
    EXPECT_THROW(s.ReadBuffer(out, 4), EReadError);
}

TEST(FileStream, WritesAndReadsBackByteForByte)
{
    testsupport::ScratchDir dir;
    const std::string name = (dir / "f.bin").string();
    {
        TFileStream f(name, fmCreate);
        f.WriteValue<uint32_t>(0x11223344u);
    }
    // Little-endian on disk: the low byte 0x44 comes first.
    EXPECT_EQ(testsupport::ReadBytes(name), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    TFileStream f(name, fmOpenRead);
    EXPECT_EQ(f.Size(), 4);
    EXPECT_EQ(f.ReadValue<uint32_t>(), 0x11223344u);
    EXPECT_THROW(TFileStream((dir / "missing").string(), fmOpenRead), EFOpenError);
}

TEST(FileStream, OpensOnlyRegularFilesAndNeverWaits)
{
    testsupport::ScratchDir dir;
    std::filesystem::create_directories(dir / "folder");
    // Opening a FIFO without a writer (or reader) on the other end would wait forever.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const char* name : {"folder", "fifo"}) {
        const std::string path = (dir / name).string();
        for (int mode : {int(fmOpenRead), int(fmOpenReadWrite)})
            EXPECT_THROW(TFileStream(path, mode), EFOpenError) << name;
        EXPECT_THROW(TFileStream(path, fmCreate), EFCreateError) << name;
    }
    EXPECT_EQ(std::filesystem::status(dir / "fifo").type(), std::filesystem::file_type::fifo);
    // fmCreate still truncates a regular file it opens.
    testsupport::WriteText(dir / "file", "longer text");
    {
        TFileStream f((dir / "file").string(), fmCreate);
        f.WriteBuffer("ab", 2);
    }
    // Without truncation the file would hold "abnger text".
    EXPECT_EQ(testsupport::ReadText(dir / "file"), "ab");
}
