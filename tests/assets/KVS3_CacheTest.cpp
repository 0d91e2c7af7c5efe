/*
 * Checks the cache file format byte by byte and how its reader answers damage. A cache file is a
 * 20-byte header, holding two markers and the stamp of the source file, and then one gzip member.
 * Tests write through Save, inspect or alter the raw bytes, and read back through Load, which
 * turns a miss into nullopt. PackStream and UnpackStream are also called directly; there bad input
 * is an exception instead of a miss.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <zlib.h>

#include "assets/KVS3_Cache.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::RunProgram;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

using Bytes = std::vector<uint8_t>;

// The same seed gives the same bytes, so a failure can be repeated. With seed 7 the first step
// makes x 1025555898, whose top byte is 61, so the payload starts 61, 1, 2, 3, 4, 5, 6 and byte 7
// is noise again.
Bytes Payload(size_t size, uint32_t seed)
{
    Bytes b(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = static_cast<uint8_t>((i % 7 == 0) ? (x >> 24) : (i & 0x3F));  // some noise, some runs
    }
    return b;
}

void Save(const fs::path& file, const TCacheStamp& stamp, const Bytes& payload)
{
    TMemoryStream m;
    m.WriteBuffer(payload.data(), payload.size());
    m.SetPosition(static_cast<int64_t>(payload.size() / 2));  // the whole payload is written anyway
    SaveCacheFile(file.string(), stamp, m);
    EXPECT_EQ(m.Position(), static_cast<int64_t>(payload.size()));
}

// Loads and returns the payload, or nullopt on a miss (which must leave no stream).
std::optional<Bytes> Load(const fs::path& file, const TCacheStamp& stamp)
{
    // Starts out non-null, so the check after a miss shows that the loader itself dropped the
    // stream. The 16 MiB limit lies above the payloads sent through here, the largest being 3 MiB
    // and 17 bytes.
    std::unique_ptr<TMemoryStream> s = std::make_unique<TMemoryStream>();
    if (!LoadCacheFile(file.string(), stamp, s, 16 << 20)) {
        EXPECT_EQ(s, nullptr);
        return std::nullopt;
    }
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(s->Position(), 0);
    return s->Data();
}

std::string Shell(const std::string& command)
{
    const auto r = RunProgram("/bin/sh", {"-c", command});
    return std::to_string(r.ExitCode) + ":" + r.Stdout;
}

// The bytes differ from one another and the size needs more than 32 bits, so a swapped byte order
// or a truncated size shows in the header.
const TCacheStamp Stamp{0x436E7A13, 0x123456789LL};

}  // namespace

class CacheRoundTrip : public ::testing::TestWithParam<size_t> {};

TEST_P(CacheRoundTrip, ByteForByteAndReadableByGzip)
{
    ScratchDir dir;
    const fs::path file = dir / "a" / "b" / "GlobalPacked";  // the folders do not exist yet
    const Bytes payload = Payload(GetParam(), 7);
    Save(file, Stamp, payload);

    const Bytes bytes = ReadBytes(file);
    // 20 bytes of cache header, 10 of gzip header, at least 2 of deflate data and 8 of trailer;
    // the fixed offsets below rely on this minimum.
    ASSERT_GE(bytes.size(), 40u);
    // Little-endian throughout: marker 2, marker 0, the 32-bit FileAge, then the 64-bit FileSize,
    // so 0x123456789 is stored as 89 67 45 23 01 00 00 00.
    const Bytes header = {2, 0, 0, 0, 0, 0, 0, 0, 0x13, 0x7A, 0x6E, 0x43, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 20), header);
    const Bytes gzipHeader = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 30), gzipHeader);
    uint32_t crc = static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size())));
    const size_t t = bytes.size() - 8;
    EXPECT_EQ(bytes[t] | bytes[t + 1] << 8 | bytes[t + 2] << 16 | static_cast<uint32_t>(bytes[t + 3]) << 24, crc);
    EXPECT_EQ(bytes[t + 4] | bytes[t + 5] << 8 | bytes[t + 6] << 16 | static_cast<uint32_t>(bytes[t + 7]) << 24,
              static_cast<uint32_t>(payload.size()));

    // The standard tool accepts the member and decodes the same payload.
    WriteBytes(dir / "payload", payload);
    // tail counts bytes from 1, so +21 skips exactly the 20 header bytes.
    EXPECT_EQ(Shell("tail -c +21 '" + file.string() + "' | gzip -t && echo ok"), "0:ok\n");
    EXPECT_EQ(Shell("tail -c +21 '" + file.string() + "' | gzip -dc | cmp - '" + (dir / "payload").string() +
                    "' && echo same"),
              "0:same\n");

    const auto loaded = Load(file, Stamp);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, payload);
    // Either half of the stamp is enough for a miss, and it is compared for equality: an age one
    // higher and a size one lower both fail.
    EXPECT_FALSE(Load(file, TCacheStamp{Stamp.FileAge + 1, Stamp.FileSize}).has_value());
    EXPECT_FALSE(Load(file, TCacheStamp{Stamp.FileAge, Stamp.FileSize - 1}).has_value());
}

INSTANTIATE_TEST_SUITE_P(Sizes, CacheRoundTrip, ::testing::Values(0, 1, 1000, 65536, 3 * 1024 * 1024 + 17));

TEST(CacheFile, EmptyPayloadIsFortyBytes)
{
    ScratchDir dir;
    Save(dir / "c", Stamp, {});
    const Bytes bytes = ReadBytes(dir / "c");
    ASSERT_EQ(bytes.size(), 40u);
    // 03 00 is a final fixed-Huffman block holding just the end-of-block code; the CRC and the
    // length of nothing are both 0.
    EXPECT_EQ(Bytes(bytes.begin() + 30, bytes.end()), (Bytes{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Damage done to a good file, and whether it still loads.
struct DamageCase {
    const char* Label;
    std::function<void(Bytes&)> Damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.Label; }

class CacheDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CacheDamage, IsAMissAndNeverThrows)
{
    ScratchDir dir;
    const fs::path file = dir / "cache";
    Save(file, Stamp, Payload(5000, 3));
    Bytes bytes = ReadBytes(file);
    GetParam().Damage(bytes);
    WriteBytes(file, bytes);
    EXPECT_FALSE(Load(file, Stamp).has_value());
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets follow the format: 0 and 4 are the markers, 20 starts the gzip member, 22 is its method
// byte, 30 the first deflate byte, and the last 8 bytes are CRC and length. The 0x07 of
// ReservedBlockType sets the final-block bit and block type 3, which deflate reserves.
INSTANTIATE_TEST_SUITE_P(
    Cases, CacheDamage,
    ::testing::Values(
        DamageCase{"FirstMarkerOne", [](Bytes& b) { Put32(b, 0, 1); }},
        DamageCase{"SecondMarkerNotZero", [](Bytes& b) { Put32(b, 4, 5); }},
        DamageCase{"ShorterThanHeader", [](Bytes& b) { b.resize(19); }},
        DamageCase{"HeaderOnly", [](Bytes& b) { b.resize(20); }},
        DamageCase{"Empty", [](Bytes& b) { b.clear(); }},
        DamageCase{"CutInsideDeflate", [](Bytes& b) { b.resize(b.size() / 2); }},
        DamageCase{"CutInsideTrailer", [](Bytes& b) { b.resize(b.size() - 3); }},
        DamageCase{"WrongCrc", [](Bytes& b) { b[b.size() - 8] ^= 0x01; }},
        DamageCase{"WrongLength", [](Bytes& b) { Put32(b, b.size() - 4, 0xFFFFFFF0u); }},
        DamageCase{"NotGzipMagic", [](Bytes& b) { b[20] = 0x1E; }},
        DamageCase{"BadMethod", [](Bytes& b) { b[22] = 0x07; }},
        DamageCase{"GarbledDeflate", [](Bytes& b) {
                       // Stops short of the trailer, so the stored CRC and length remain those of
                       // the good payload.
                       for (size_t i = 32; i < b.size() - 8; i += 3)
                           b[i] ^= 0xA5;
                   }},
        DamageCase{"ReservedBlockType", [](Bytes& b) { b[30] = 0x07; }}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(CacheFile, MissingOrFolderIsAMiss)
{
    ScratchDir dir;
    EXPECT_FALSE(Load(dir / "missing", Stamp).has_value());
    fs::create_directories(dir / "folder");
    EXPECT_FALSE(Load(dir / "folder", Stamp).has_value());
}

TEST(CacheFile, FirstMarkerOneIsNotACacheWhateverFollows)
{
    ScratchDir dir;
    Bytes b(64, 0);
    // The zeros that follow agree with a stamp of 0 and 0, so a differing stamp is not what turns
    // this file away.
    b[0] = 1;
    WriteBytes(dir / "x", b);
    EXPECT_FALSE(Load(dir / "x", TCacheStamp{0, 0}).has_value());
}

// Any valid gzip member is accepted, also one with a name and a timestamp in its header.
TEST(CacheFile, ReadsAMemberWrittenByGzip)
{
    ScratchDir dir;
    const Bytes payload = Payload(20000, 11);
    WriteBytes(dir / "named.bin", payload);
    Bytes file = {2, 0, 0, 0, 0, 0, 0, 0, 0x13, 0x7A, 0x6E, 0x43, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0};
    ASSERT_EQ(Shell("gzip -9 -N -c '" + (dir / "named.bin").string() + "' > '" + (dir / "m.gz").string() + "'"),
              "0:");
    // The stored name adds 10 bytes, named.bin and its zero, to the 10 fixed ones, so the deflate
    // data starts at byte 20 of the member, not at byte 10 as in files SaveCacheFile writes.
    const Bytes member = ReadBytes(dir / "m.gz");
    ASSERT_NE(member[3] & 0x08, 0);  // FNAME set
    file.insert(file.end(), member.begin(), member.end());
    WriteBytes(dir / "cache", file);
    const auto loaded = Load(dir / "cache", Stamp);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, payload);
}

TEST(CacheStreams, PackFromPositionAppendsAtTargetPosition)
{
    TMemoryStream src;
    src.WriteBuffer("skip-me:payload", 15);
    src.SetPosition(8);
    TMemoryStream target;
    target.WriteBuffer("XYZ", 3);
    PackStream(src, target);
    EXPECT_EQ(std::string(target.Data().begin(), target.Data().begin() + 3), "XYZ");
    target.SetPosition(3);
    std::unique_ptr<TStream> in = std::make_unique<TMemoryStream>();
    // A count of 0 copies the whole of target whatever its position, so the member starts at 3 in
    // the copy as well.
    in->CopyFrom(target, 0);
    in->SetPosition(3);
    // The limit is inclusive: it equals the 7 bytes of the payload. UnpackStream takes the stream
    // over and nulls the pointer, also when it throws, as the junk below shows.
    std::unique_ptr<TMemoryStream> out = UnpackStream(in, 7);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(std::string(out->Data().begin(), out->Data().end()), "payload");

    std::unique_ptr<TStream> junk = std::make_unique<TMemoryStream>();
    junk->WriteBuffer("not gzip at all", 15);
    junk->SetPosition(0);
    EXPECT_THROW(UnpackStream(junk, 1 << 20), EZDecompressionError);
    EXPECT_EQ(junk, nullptr);
}

TEST(CacheFile, SaveReplacesAnOldFile)
{
    ScratchDir dir;
    Save(dir / "c", Stamp, Payload(100000, 1));
    Save(dir / "c", TCacheStamp{1, 2}, {'a', 'b'});
    EXPECT_FALSE(Load(dir / "c", Stamp).has_value());
    EXPECT_EQ(Load(dir / "c", TCacheStamp{1, 2}), (Bytes{'a', 'b'}));
}

// A payload larger than its reader can use is a miss, however well it decodes: 8 MiB of
// zeros pack into a few kilobytes, as a cache bomb would.
TEST(CacheFile, PayloadLargerThanTheReaderTakesIsAMiss)
{
    ScratchDir dir;
    const Bytes zeros(8 << 20, 0);
    Save(dir / "c", Stamp, zeros);
    ASSERT_LT(ReadBytes(dir / "c").size(), 64u * 1024);
    std::unique_ptr<TMemoryStream> s;
    EXPECT_TRUE(LoadCacheFile((dir / "c").string(), Stamp, s, 8 << 20));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Size(), 8 << 20);
    // On the first pass s still holds the stream of the hit above, so a miss also has to drop an
    // earlier result.
    for (const int64_t limit : {int64_t{(8 << 20) - 1}, int64_t{1000}, int64_t{0}}) {
        EXPECT_FALSE(LoadCacheFile((dir / "c").string(), Stamp, s, limit)) << limit;
        EXPECT_EQ(s, nullptr);
    }
    std::unique_ptr<TStream> member = std::make_unique<TMemoryStream>();
    static_cast<TMemoryStream&>(*member).LoadFromFile((dir / "c").string());
    member->SetPosition(CacheHeaderSize);
    EXPECT_THROW(UnpackStream(member, 1 << 20), EZDecompressionError);
}
