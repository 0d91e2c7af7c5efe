/*
 * Checks a running CRC-32 in memory and over files. The memory test splits each text at every
 * position, because the value returned for one piece has to serve as the start value of the next.
 * The file test then judges a large file by the in-memory result, using the same helper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/CRC.h"
#include "support/TestSupport.h"

namespace {

// CRC32Update works on the raw running value, so the caller supplies the all-ones start and
// inverts the end result.
uint32_t StandardCRC(const std::string& text)
{
    return ~CRC32Update(0xFFFFFFFFu, text.data(), static_cast<uint32_t>(text.size()));
}

TEST(CRC32Update, KnownValuesAndChaining)
{
    const struct {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardCRC(c.text), c.crc) << c.text;
        // Split anywhere, the running value continues unchanged.
        const size_t n = std::strlen(c.text);
        for (size_t split = 0; split <= n; ++split) {
            uint32_t v = CRC32Update(0xFFFFFFFFu, c.text, static_cast<uint32_t>(split));
            v = CRC32Update(v, c.text + split, static_cast<uint32_t>(n - split));
            EXPECT_EQ(~v, c.crc);
        }
    }
    EXPECT_EQ(CRC32Update(0x12345678u, "x", 0), 0x12345678u);
}

TEST(FileCRC32, ReadsWholeFilesAndFailsOnTheRest)
{
    testsupport::ScratchDir dir;
    testsupport::WriteText(dir / "digits", "123456789");
    testsupport::WriteText(dir / "empty", "");
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // i * 7 alone repeats every 256 bytes; i >> 11 moves the pattern on by one each 2048 bytes, so
    // neighbouring blocks differ.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + (i >> 11));
    testsupport::WriteText(dir / "big", big);

    uint32_t crc = 1;
    EXPECT_TRUE(FileCRC32((dir / "digits").string(), crc));
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_TRUE(FileCRC32((dir / "empty").string(), crc));
    // With no bytes the start value 0xFFFFFFFF stays as it is, and its inverse is 0.
    EXPECT_EQ(crc, 0u);
    EXPECT_TRUE(FileCRC32((dir / "big").string(), crc));
    EXPECT_EQ(crc, StandardCRC(big));

    for (const std::string& bad : {(dir / "missing").string(), dir.Str()}) {
        crc = 0xABCDEF01u;
        EXPECT_FALSE(FileCRC32(bad, crc)) << bad;
        EXPECT_EQ(crc, 0xABCDEF01u);
    }
}

}  // namespace
