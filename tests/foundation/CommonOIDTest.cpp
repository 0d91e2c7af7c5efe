/*
 * Exercises a store of named variables that is saved to and loaded from a binary format. A TOID
 * lists names, handlers and addresses; the global OIDManager walks that list and lets each handler
 * write or read one payload. The tests build files by hand from Header and Entry, load them, and
 * look at the variables behind the addresses. Init_CommonOID has to run before the manager or the
 * SL_ handlers are used, and Done_CommonOID takes them down again. Much of the weight lies on
 * damaged input, where variables must keep their defaults and later entries must still be found
 * whenever the stored sizes allow it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/CommonOID.h"
#include "foundation/OIDTestBytes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace oidbytes;

// Saves through the global manager into memory, so it works only between Init_CommonOID and
// Done_CommonOID.
Bytes Saved(TOID& oid)
{
    TMemoryStream s;
    OIDManager->SaveToStream(s, oid);
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

void Load(TOID& oid, const Bytes& bytes)
{
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    // Writing leaves the position at the end; without the rewind the load would find no data.
    s.SetPosition(0);
    OIDManager->LoadFromStream(s, oid);
}

// Gives each test a freshly built registry, so a handler or manager left by one test cannot reach
// the next.
class CommonOIDTest : public ::testing::Test {
protected:
    void SetUp() override { Init_CommonOID(); }
    void TearDown() override { Done_CommonOID(); }
};

// Every kind of variable the store handles, with a fresh set of defaults.
struct Vars {
    std::string s = "Pack";
    std::string safe = "pw";
    std::u16string wide = u"W\u00e9";
    std::u16string safeWide = u"Z";
    int32_t num = 0x01020304;
    bool flag = true;
    int ghost = 0;

    // The store keeps the addresses of these members, so this object must stay in place and
    // outlive every save or load through oid. The order here is the order of the entries in the
    // file. Upper-case letters in the names test that they are written in lower case.
    void Declare(TOID& oid)
    {
        oid.Add("S", SL_String, &s, 0);
        oid.Add("Safe", SL_SafeString, &safe, 0);
        oid.Add("Wide", SL_WideString, &wide, 0);
        oid.Add("SafeWide", SL_SafeWideString, &safeWide, 0);
        // Binary copies raw memory and needs the size in bytes; the string entries pass 0, as
        // their length is written inside the payload.
        oid.Add("Num", SL_Binary, &num, 4);
        oid.Add("Ghost", nullptr, &ghost, 0);
        oid.Add("FLAG", SL_Binary, &flag, 1);
    }
    // Sets values that differ from the defaults, so a test can tell a loaded variable from an
    // untouched one. ghost is left out because an entry without a handler stores no value.
    void Clear()
    {
        s.clear();
        safe.clear();
        wide.clear();
        safeWide.clear();
        num = 0;
        flag = false;
    }
};

// Spells out the file for Vars::Declare byte by byte. A string payload is a 16-bit length with the
// low byte first, a flag, then the characters; the safe kinds set the flag to 1 and invert each
// byte, so 'Z' (0x5A 0x00) becomes 0xA5 0xFF. num shows the little-endian memory order: 0x01020304
// is stored as 4, 3, 2, 1.
Bytes ExpectedVarsFile()
{
    // The count is 7 although one entry has no handler: that entry still takes its place in the
    // file as a single zero byte.
    Bytes b = Header(7);
    Append(b, Entry("s", "String", {4, 0, 0, 'P', 'a', 'c', 'k'}));
    Append(b, Entry("safe", "SafeString", {2, 0, 1, static_cast<uint8_t>(~'p'), static_cast<uint8_t>(~'w')}));
    Append(b, Entry("wide", "WideString", {2, 0, 0, 'W', 0, 0xE9, 0}));
    Append(b, Entry("safewide", "SafeWideString", {1, 0, 1, 0xA5, 0xFF}));
    Append(b, Entry("num", "Binary", {4, 3, 2, 1}));
    b.push_back(0);  // the entry without a handler
    Append(b, Entry("flag", "Binary", {1}));
    return b;
}

TEST_F(CommonOIDTest, FileHoldsExactBytesAndReadsBack)
{
    testsupport::ScratchDir dir;
    const std::string file = (dir / "store.dat").string();
    Vars saved;
    TOID out;
    saved.Declare(out);
    out.SaveToFile(file);
    EXPECT_EQ(testsupport::ReadBytes(file), ExpectedVarsFile());

    Vars loaded;
    // Without this the defaults would already equal the saved values and the checks below would
    // prove nothing.
    loaded.Clear();
    TOID in;
    loaded.Declare(in);
    in.LoadFromFile(file);
    EXPECT_EQ(loaded.s, "Pack");
    EXPECT_EQ(loaded.safe, "pw");
    EXPECT_EQ(loaded.wide, u"W\u00e9");
    EXPECT_EQ(loaded.safeWide, u"Z");
    EXPECT_EQ(loaded.num, 0x01020304);
    EXPECT_TRUE(loaded.flag);
}

TEST_F(CommonOIDTest, EmptyStoreAndBooleanEntryBytes)
{
    TOID empty;
    EXPECT_EQ(Saved(empty), Header(0));

    bool vsync = true;
    TOID oid;
    oid.Add("gfx_vsync", SL_Binary, &vsync, 1);
    const Bytes bytes = Saved(oid);
    // 10 bytes of header, then 31 for the entry: 1 marker, 3 + 9 for the name, 3 + 6 for the
    // handler name, 8 for the payload size and 1 for the payload. The assertion stops the test
    // early if the layout has shifted.
    ASSERT_EQ(bytes.size(), 10u + 31u);
    Bytes expected = Header(1);
    Append(expected, {1, 9, 0, 0, 'g', 'f', 'x', '_', 'v', 's', 'y', 'n', 'c',
                      6, 0, 0, 'B', 'i', 'n', 'a', 'r', 'y', 1, 0, 0, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(bytes, expected);
}

// Names are kept in lower case, so a name added as GFX_VSYNC is reported as gfx_vsync and found
// under any spelling. A refused Add must leave the first entry and its address as they were.
TEST_F(CommonOIDTest, DuplicateNamesAreRefusedWhateverTheirCase)
{
    bool a = false, b = false;
    TOID oid;
    oid.Add("GFX_VSYNC", SL_Binary, &a, 1);
    // A try block is used instead of EXPECT_THROW because the message is checked too; FAIL leaves
    // the test if nothing is thrown.
    try {
        oid.Add("gfx_vsync", SL_Binary, &b, 1);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "TOID.Add - Name Exists = gfx_vsync");
    }
    EXPECT_EQ(oid.Count(), 1);
    TOIDEntry entry;
    ASSERT_TRUE(oid.Find("Gfx_VSync", entry));
    EXPECT_EQ(entry.Name, "gfx_vsync");
    EXPECT_EQ(entry.Data, &a);
    EXPECT_EQ(oid.IndexOf("GFX_vsync"), 0);
    EXPECT_EQ(oid.IndexOf("gfx_vsync2"), -1);
    EXPECT_THROW(oid.GetEntry(1, entry), EListError);
}

// An entry is loaded only if its name matches without regard to case and its handler name matches
// exactly. A trailing space makes another name. When either differs, the payload is passed over by
// its stored size, which the entry named after proves by still loading.
TEST_F(CommonOIDTest, EntryNamesIgnoreCaseHandlerNamesDoNot)
{
    const struct {
        const char* name;
        const char* handler;
        bool loads;
    } cases[] = {
        {"GFX_VSync", "Binary", true},     {"gfx_vsync", "Binary", true},
        {"gfx_vsync", "binary", false},    {"gfx_vsync", "BINARY", false},
        {"gfx_vsync ", "Binary", false},   {"gfx_vsync", "String", false},
    };
    for (const auto& c : cases) {
        uint8_t vsync = 7;
        int32_t after = 0;
        TOID oid;
        oid.Add("gfx_vsync", SL_Binary, &vsync, 1);
        oid.Add("after", SL_Binary, &after, 4);
        Bytes file = Header(2);
        // The payload is three bytes for a one-byte variable, so even the matching cases must skip
        // two bytes to reach the next entry.
        Append(file, Entry(c.name, c.handler, {9, 9, 9}));
        Append(file, Entry("after", "Binary", {0x44, 0x33, 0x22, 0x11}));
        Load(oid, file);
        EXPECT_EQ(vsync, c.loads ? 9 : 7) << c.name << " / " << c.handler;
        EXPECT_EQ(after, 0x11223344) << c.name << " / " << c.handler;
    }
}

// Entries are matched by name and not by position: the file holds a, b, c while the store declares
// c, d. Saving afterwards writes just what the store declares, so a and b are gone from the new
// file.
TEST_F(CommonOIDTest, UndeclaredEntriesAreSkippedAndDefaultsKept)
{
    std::string a = "A", b = "B", c = "C";
    TOID abc;
    abc.Add("A", SL_String, &a, 0);
    abc.Add("B", SL_SafeString, &b, 0);
    abc.Add("C", SL_String, &c, 0);
    const Bytes file = Saved(abc);

    std::string c2 = "default c";
    int32_t d = 42;
    TOID cd;
    cd.Add("C", SL_String, &c2, 0);
    cd.Add("D", SL_Binary, &d, 4);
    Load(cd, file);
    EXPECT_EQ(c2, "C");
    EXPECT_EQ(d, 42);

    Bytes expected = Header(2);
    Append(expected, Entry("c", "String", Plain("C")));
    Append(expected, Entry("d", "Binary", {42, 0, 0, 0}));
    EXPECT_EQ(Saved(cd), expected);
}

// Reads the smaller of the payload and the variable. 0x11223344 lies in memory as 44 33 22 11, so
// a payload of AA BB CC replaces the three low bytes and gives 0x11CCBBAA. Of eight bytes the
// first four are used, and the others must be skipped or the next entry would be misread.
TEST_F(CommonOIDTest, BinaryReadsOnlyItsOwnPayload)
{
    const struct {
        Bytes payload;
        uint32_t expected;
    } cases[] = {
        {{}, 0x11223344u},
        {{0xAA}, 0x112233AAu},
        {{0xAA, 0xBB, 0xCC}, 0x11CCBBAAu},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201u},
    };
    for (const auto& c : cases) {
        uint32_t value = 0x11223344u;
        std::string next = "before";
        TOID oid;
        oid.Add("value", SL_Binary, &value, 4);
        oid.Add("next", SL_String, &next, 0);
        Bytes file = Header(2);
        Append(file, Entry("value", "Binary", c.payload));
        Append(file, Entry("next", "String", Plain("after")));
        Load(oid, file);
        EXPECT_EQ(value, c.expected) << c.payload.size();
        EXPECT_EQ(next, "after") << c.payload.size();
    }
}

// The file records the handler's name, so text saved as SafeString does not match a variable
// declared with SL_String, and that variable keeps its default instead of receiving inverted
// bytes.
TEST_F(CommonOIDTest, SafeStringsNeedTheSafeHandler)
{
    std::string secret = "hidden";
    TOID out;
    out.Add("secret", SL_SafeString, &secret, 0);
    const Bytes file = Saved(out);

    std::string viaSafe, viaPlain = "untouched";
    TOID safe, plain;
    safe.Add("secret", SL_SafeString, &viaSafe, 0);
    plain.Add("secret", SL_String, &viaPlain, 0);
    Load(safe, file);
    Load(plain, file);
    EXPECT_EQ(viaSafe, "hidden");
    EXPECT_EQ(viaPlain, "untouched");
}

// A header that is altered or incomplete makes the load end quietly, without an exception and
// without touching a variable.
TEST_F(CommonOIDTest, DamagedHeadersLoadNothing)
{
    Bytes good = Header(1);
    Append(good, Entry("num", "Binary", {9, 0, 0, 0}));
    std::vector<Bytes> files;
    // Flipping one bit is sure to change the byte, whatever value it held.
    for (size_t at : {0u, 1u, 4u, 5u, 8u}) {
        Bytes bad = good;
        bad[at] ^= 0x40;
        files.push_back(bad);
    }
    // One byte short of the ten-byte header.
    files.push_back(Bytes(good.begin(), good.begin() + 9));
    files.push_back({});
    for (const auto& file : files) {
        int32_t num = 5;
        TOID oid;
        oid.Add("num", SL_Binary, &num, 4);
        EXPECT_NO_THROW(Load(oid, file));
        EXPECT_EQ(num, 5);
    }
    // The reserved byte is not read.
    Bytes reserved = good;
    reserved[9] = 0xEE;
    int32_t num = 5;
    TOID oid;
    oid.Add("num", SL_Binary, &num, 4);
    Load(oid, reserved);
    EXPECT_EQ(num, 9);
}

// Cuts a file at every length and expects exactly the entries that lie wholly before the cut. An
// entry cut in the middle must leave its variable as Clear set it, with no part of the value
// loaded.
TEST_F(CommonOIDTest, CutFilesLoadEveryCompleteEntry)
{
    Vars saved;
    TOID out;
    saved.Declare(out);
    const Bytes full = Saved(out);

    // Where each entry ends: the file of the first k entries is the full file's prefix.
    std::vector<size_t> ends;
    for (int k = 1; k <= out.Count(); ++k) {
        TOID prefix;
        // The entries are copied with their addresses, so the prefix store saves the same
        // variables as out. The entry without a handler is copied too and keeps the indices in
        // ends aligned with the declaration order.
        for (int i = 0; i < k; ++i) {
            TOIDEntry e;
            out.GetEntry(i, e);
            prefix.Add(e.Name, e.Handler, e.Data, e.Size);
        }
        ends.push_back(Saved(prefix).size());
    }
    // The store with all entries must be as long as the full file, or the offsets in ends would
    // not fit it.
    ASSERT_EQ(ends.back(), full.size());

    for (size_t cut = 0; cut < full.size(); ++cut) {
        Vars v;
        v.Clear();
        TOID in;
        v.Declare(in);
        ASSERT_NO_THROW(Load(in, Bytes(full.begin(), full.begin() + cut))) << cut;
        const bool header = cut >= 10;
        EXPECT_EQ(v.s, header && cut >= ends[0] ? "Pack" : "") << cut;
        EXPECT_EQ(v.safe, header && cut >= ends[1] ? "pw" : "") << cut;
        EXPECT_EQ(v.wide, header && cut >= ends[2] ? u"W\u00e9" : u"") << cut;
        EXPECT_EQ(v.safeWide, header && cut >= ends[3] ? u"Z" : u"") << cut;
        EXPECT_EQ(v.num, header && cut >= ends[4] ? 0x01020304 : 0) << cut;
        // flag is the last entry and ends[6] equals the full size, which cut never reaches, so
        // false is expected throughout. Index 5 belongs to the entry without a handler.
        EXPECT_EQ(v.flag, header && cut >= ends[6]) << cut;
    }
}

// Each case places a sound num entry near the damage. Whether num becomes 7 or stays 0 tells
// whether the load went on past the damage or stopped there.
TEST_F(CommonOIDTest, DamagedEntriesNeverReadPastTheirData)
{
    const Bytes num = Entry("num", "Binary", {7, 0, 0, 0});
    // Holds one damaged file with the values both variables must have after loading it.
    struct Case {
        const char* what;
        Bytes file;
        std::string s;
        int32_t num;
    };
    std::vector<Case> cases;
    {
        Bytes f = Header(2);
        // The entry's own size is right, so only this string is lost and num is still found behind
        // it.
        Append(f, Entry("s", "String", {5, 0, 0, 'a', 'b'}));  // string longer than its payload
        Append(f, num);
        cases.push_back({"string cut inside its payload", f, "default", 7});
    }
    {
        Bytes f = Header(2);
        // The last argument of Entry states a payload size other than the real one. With a
        // negative size the next entry cannot be located, so loading ends and num stays 0.
        Append(f, Entry("s", "String", Plain("x"), -5));
        Append(f, num);
        cases.push_back({"negative size", f, "default", 0});
    }
    {
        Bytes f = Header(2);
        Append(f, Entry("s", "String", Plain("x"), int64_t(1) << 62));
        Append(f, num);
        cases.push_back({"size past the end", f, "default", 0});
    }
    {
        Bytes f = Header(4);
        // A zero byte stands for an entry without a handler and counts toward the four in the
        // header.
        f.push_back(0);
        f.push_back(0);
        Append(f, num);
        Append(f, Entry("s", "String", Plain("y")));
        cases.push_back({"absent entries", f, "y", 7});
    }
    {
        Bytes f = Header(9);
        Append(f, num);
        cases.push_back({"fewer entries than counted", f, "default", 7});
    }
    {
        Bytes f = Header(2);
        Append(f, num);
        // The name claims 200 bytes and has one. The load ends there but keeps what came before.
        Append(f, {1, 200, 0, 0, 's'});
        cases.push_back({"name cut short", f, "default", 7});
    }
    for (const auto& c : cases) {
        std::string s = "default";
        int32_t n = 0;
        TOID oid;
        oid.Add("s", SL_String, &s, 0);
        oid.Add("num", SL_Binary, &n, 4);
        EXPECT_NO_THROW(Load(oid, c.file)) << c.what;
        EXPECT_EQ(s, c.s) << c.what;
        EXPECT_EQ(n, c.num) << c.what;
    }
}

// Damaged contents are passed over in silence, but a file that cannot be opened or created throws.
// Saving does not create a missing directory.
TEST_F(CommonOIDTest, FileErrorsReachTheCaller)
{
    testsupport::ScratchDir dir;
    TOID oid;
    EXPECT_THROW(oid.LoadFromFile((dir / "missing.dat").string()), EFOpenError);
    EXPECT_THROW(oid.SaveToFile((dir / "no" / "such.dat").string()), EFCreateError);
}

// A settings file whose entries claim a quarter of a gigabyte each (stored sparse, so it
// costs no disk): loading reads what the handlers can use, not what the file claims.
TEST_F(CommonOIDTest, HugePayloadsTakeNoMoreMemoryThanTheHandlersRead)
{
    testsupport::ScratchDir dir;
    const fs::path file = dir / "huge.dat";
    static constexpr int64_t Huge = int64_t(256) << 20;
    testsupport::WriteBytes(file, Header(3));
    const auto append = [&file](const Bytes& bytes) {
        std::FILE* f = std::fopen(file.c_str(), "ab");
        // ASSERT_NE returns from the lambda only, so a failed open skips this write and the test
        // goes on.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    // Appends an entry whose stored payload is Huge bytes: its real start, then zeros.
    const auto appendHuge = [&file, &append](const std::string& name, const std::string& handler,
                                    const Bytes& start) {
        append(Entry(name, handler, start, Huge));
        // Entry has already written the real start, so the file grows by the rest of the claimed
        // size and the next entry begins right where the stored size says.
        fs::resize_file(file, fs::file_size(file) + static_cast<uintmax_t>(Huge) - start.size());
    };
    appendHuge("flag", "Binary", {0});
    appendHuge("s", "String", Plain("kept"));
    append(Entry("num", "Binary", {9, 0, 0, 0}));

    Vars v;
    v.flag = true;
    TOID oid;
    v.Declare(oid);
    // ru_maxrss is the highest resident size the process has reached so far, so the difference
    // shows growth beyond earlier peaks.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    oid.LoadFromFile(file.string());
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_FALSE(v.flag);
    EXPECT_EQ(v.s, "kept");
    EXPECT_EQ(v.num, 9);  // the entry after the huge ones is found by their stored sizes
    // Peak memory in kilobytes: far below one payload's claim.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// Counts destructor calls through a reference, so the counter must outlive the handler, even one
// that the registry frees. The base class does the registering: constructing an object adds it and
// deleting it removes it.
class CountingHandler : public TOID_SaveLoad {
public:
    explicit CountingHandler(int& destroyed) : FDestroyed(destroyed) { Name = "Counting"; }
    ~CountingHandler() override { ++FDestroyed; }
    void Load(TStream&, void*, int32_t) override {}
    void Save(TStream&, void*, int32_t) override {}

private:
    int& FDestroyed;
};

// Uses plain TEST because it calls Init_CommonOID and Done_CommonOID itself and looks at the state
// after the teardown.
TEST(CommonOIDRegistry, HandlersRegisterAndAreFreedByTheRegistry)
{
    Init_CommonOID();
    ASSERT_NE(SL_Binary, nullptr);
    EXPECT_EQ(OIDManager->HandlerCount(), 5);
    EXPECT_EQ(SL_String->Name, "String");
    EXPECT_EQ(SL_SafeString->Name, "SafeString");
    EXPECT_EQ(SL_WideString->Name, "WideString");
    EXPECT_EQ(SL_SafeWideString->Name, "SafeWideString");
    EXPECT_EQ(SL_Binary->Name, "Binary");
    EXPECT_TRUE(SL_SafeString->Safe);
    EXPECT_FALSE(SL_String->Safe);

    int destroyed = 0;
    auto* gone = new CountingHandler(destroyed);
    EXPECT_EQ(OIDManager->HandlerCount(), 6);
    OIDManager->RegisterHandler(gone);  // not twice
    EXPECT_EQ(OIDManager->HandlerCount(), 6);
    // A handler deleted by hand takes itself off the list, so the registry does not free it a
    // second time.
    delete gone;
    EXPECT_EQ(OIDManager->HandlerCount(), 5);
    new CountingHandler(destroyed);  // owned by the registry from here
    Done_CommonOID();
    // One was deleted by hand and one was freed by Done_CommonOID.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(OIDManager, nullptr);
}

}  // namespace
