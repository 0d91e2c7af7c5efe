/*
 * Checks how game versions are found on disk, how their descriptions are read and how they are
 * ordered by release time. Dates are doubles counting days, so the tests first pin down the date
 * encoding, then the line-based reader that turns a description into a TVersionRec, and then the
 * folder scan and the choice of the newest version, which build on both. Reader tests feed text
 * from memory, while the others write a versions folder into a scratch directory. That folder must
 * be complete before TKVS3_Versions is constructed, because the constructor does the scan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/KVS3_Versions.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::WriteText;

namespace {

// One millisecond as a fraction of a day: 24 * 60 * 60 * 1000 = 86400000.
constexpr double Ms = 1.0 / 86400000.0;

// Encodes a date that must be valid; an invalid one fails the expectation instead of passing
// unnoticed as a number.
double At(int y, int mo, int d, int h, int mi, int s)
{
    double r = -1;
    EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, r));
    return r;
}

TVersionRec ReadText(const std::string& text)
{
    TMemoryStream m;
    m.WriteBuffer(text.data(), text.size());
    // Writing leaves the position at the end, so without the rewind the reader would find nothing.
    m.SetPosition(0);
    TVersionRec rec;
    TKVS3_Versions::ReadVersionFile(m, rec);
    return rec;
}

}  // namespace

TEST(VersionDates, KnownDaysSinceTheOrigin)
{
    EXPECT_EQ(At(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_EQ(At(1900, 1, 1, 0, 0, 0), 2.0);
    // 60 years of 365 days are 21900, plus 14 leap days from 1904 to 1956, plus the 2 days between
    // the origin and 1900-01-01.
    EXPECT_EQ(At(1960, 1, 1, 0, 0, 0), 21916.0);
    // The time of day is the fraction, so noon adds 0.5.
    EXPECT_NEAR(At(2013, 9, 19, 12, 0, 0), 41536.5, 1e-9);
    double r = 0;
    // 2013 is not a leap year and 2012 is, so only the second February 29 is accepted; year 0 is
    // refused as well.
    EXPECT_FALSE(TryEncodeDateTime(2013, 2, 29, 0, 0, 0, r));
    EXPECT_TRUE(TryEncodeDateTime(2012, 2, 29, 0, 0, 0, r));
    EXPECT_FALSE(TryEncodeDateTime(0, 1, 1, 0, 0, 0, r));
}

struct DescriptionCase {
    const char* Label;
    std::string Text;
    std::string Id;
    std::string TimeText;
    bool IsRelease;
    double Time;  // expected ReleaseTime
};

// GoogleTest finds this overload through the type's namespace and prints the label in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.Label; }

class VersionDescription : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(VersionDescription, ReadsTheThreeKeys)
{
    const DescriptionCase& c = GetParam();
    const TVersionRec rec = ReadText(c.Text);
    EXPECT_EQ(rec.Id, c.Id);
    EXPECT_EQ(rec.ReleaseTimeText, c.TimeText);
    EXPECT_EQ(rec.IsRelease, c.IsRelease);
    // A tenth of a millisecond leaves room for rounding in the day fraction but still catches an
    // error of a whole millisecond.
    EXPECT_NEAR(rec.ReleaseTime, c.Time, Ms / 10);
}

// 1960-01-01, the release time given to a text that is present but cannot be read as a date. A
// missing key gives 0.0 instead.
const double Fallback1960 = 21916.0;

// The zone offset is subtracted whatever its sign: 15:52:37 becomes 13:52:37 with +02:00 and
// 10:22:37 with -05:30. A key counts only at the start of a trimmed line, which is why the
// minified text, starting with a brace, yields nothing. Nesting is not tracked, so a later line
// replaces an earlier one. An id that was never found stays "Unknown", but one without its closing
// quote becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionDescription,
    ::testing::Values(
        DescriptionCase{"Release", "{\n  \"id\": \"1.6.4\",\n  \"releaseTime\": \"2013-09-19T15:52:37+00:00\",\n"
                                   "  \"type\": \"release\"\n}\n",
                        "1.6.4", "2013-09-19T15:52:37+00:00", true, At(2013, 9, 19, 15, 52, 37)},
        DescriptionCase{"PlusZone", "\"releasetime\": \"2013-09-19T15:52:37+02:00\"", "Unknown",
                        "2013-09-19T15:52:37+02:00", false, At(2013, 9, 19, 13, 52, 37)},
        DescriptionCase{"MinusZoneAlsoSubtracted", "\"releasetime\": \"2013-09-19T15:52:37-05:30\"", "Unknown",
                        "2013-09-19T15:52:37-05:30", false, At(2013, 9, 19, 10, 22, 37)},
        DescriptionCase{"ZuluFallsBack", "\"releasetime\": \"2013-09-19T15:52:37Z\"", "Unknown",
                        "2013-09-19T15:52:37Z", false, Fallback1960},
        DescriptionCase{"BadDayFallsBack", "\"releasetime\": \"2013-02-30T10:00:00+00:00\"", "Unknown",
                        "2013-02-30T10:00:00+00:00", false, Fallback1960},
        DescriptionCase{"GarbageFallsBack", "\"releasetime\": \"soon\"", "Unknown", "soon", false, Fallback1960},
        DescriptionCase{"NoTimeIsZero", "\"id\": \"a\"\n\"type\": \"snapshot\"", "a", "", false, 0.0},
        DescriptionCase{"TypeCaseIgnored", "\"type\": \"Release\"", "Unknown", "", true, 0.0},
        DescriptionCase{"OldBeta", "\"type\": \"old_beta\"", "Unknown", "", false, 0.0},
        DescriptionCase{"BlanksCapsSpaceBeforeColon", "\t   \"ID\" : \"x.y\"  \r\n   \"TYPE\"   :   \"RELEASE\"",
                        "x.y", "", true, 0.0},
        DescriptionCase{"MinifiedNeverMatches", "{\"id\":\"1.0\",\"type\":\"release\"}", "Unknown", "", false, 0.0},
        DescriptionCase{"LastLineWinsEvenNested",
                        "\"id\": \"first\"\n\"sub\": {\n  \"id\": \"nested\",\n  \"type\": \"release\"\n}\n"
                        "\"type\": \"snapshot\"\n",
                        "nested", "", false, 0.0},
        DescriptionCase{"CarriageReturnsOnly", "\"id\": \"cr\"\r\"type\": \"release\"\r", "cr", "", true, 0.0},
        DescriptionCase{"NoClosingQuote", "\"id\": \"open", "", "", false, 0.0},
        DescriptionCase{"Empty", "", "Unknown", "", false, 0.0}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(VersionKeyLine, ValueRules)
{
    // The value ends at the next quote, even one after a backslash, so the result is the letter a
    // and the backslash.
    EXPECT_EQ(KeyLineValue("\"id\": \"a\\\"b\""), "a\\");  // escapes are not recognised
    // A value that is not in quotes reads as empty.
    EXPECT_EQ(KeyLineValue("\"id\": 5"), "");
    EXPECT_TRUE(IsKeyLine("\"RELEASETIME\": x", "releasetime"));
    EXPECT_FALSE(IsKeyLine(" \"id\": x", "id"));  // the caller trims first
    // The key's closing quote has to follow directly, so a longer key with the same beginning does
    // not match.
    EXPECT_FALSE(IsKeyLine("\"identity\": x", "id"));
}

namespace {

// versions/<name>/<name>.json with the given id and release time.
void AddVersionFolder(const fs::path& versions, const std::string& name, const std::string& time,
                      const std::string& type = "release")
{
    fs::create_directories(versions / name);
    // Each key gets its own line because the reader works line by line; the same object on one
    // line would give no id and no time.
    WriteText(versions / name / (name + ".json"),
              "{\n  \"id\": \"" + name + "\",\n  \"releaseTime\": \"" + time + "\",\n  \"type\": \"" + type + "\"\n}\n");
}

// Keeps the listing order, which matters because the first listed version wins a tie.
std::vector<std::string> Folders(const TKVS3_Versions& v)
{
    std::vector<std::string> r;
    for (int i = 0; i < v.Count(); ++i)
        r.push_back(v.Items(i).Folder);
    return r;
}

}  // namespace

TEST(VersionScan, ListsOnlyFoldersWithTheirOwnDescription)
{
    ScratchDir dir;
    const fs::path versions = dir / "versions";
    AddVersionFolder(versions, "1.6.4", "2013-09-19T15:52:37+00:00");
    AddVersionFolder(versions, "1.7.2", "2013-10-25T13:00:00+00:00");
    fs::create_directories(versions / "nodesc");                       // no description
    fs::create_directories(versions / "wrong");                        // description of another name
    WriteText(versions / "wrong" / "other.json", "\"id\": \"other\"");
    WriteText(versions / "top.json", "\"id\": \"top\"");                // a plain file at the top
    fs::create_directories(versions / "dir" / "dir.json");             // a folder cannot be read
    fs::create_directories(versions / "fifo");
    ASSERT_EQ(mkfifo((versions / "fifo" / "fifo.json").c_str(), 0644), 0);  // would block a plain open

    // Of all the entries above, only the two with a readable <name>/<name>.json may remain.
    const TKVS3_Versions v(versions.string());
    EXPECT_EQ(Folders(v), (std::vector<std::string>{"1.6.4", "1.7.2"}));
    EXPECT_EQ(v.Items(0).Id, "1.6.4");
    EXPECT_TRUE(v.Items(0).IsRelease);
    EXPECT_NEAR(v.Items(0).ReleaseTime, At(2013, 9, 19, 15, 52, 37), Ms / 10);

    // A missing versions folder gives an empty list, not an exception.
    EXPECT_EQ(TKVS3_Versions((dir / "missing").string()).Count(), 0);
}

TEST(VersionScan, UnreadableDescriptionIsSkipped)
{
    // Permission bits do not stop root from reading, so the file would be listed and the test
    // would fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    ScratchDir dir;
    const fs::path versions = dir / "versions";
    AddVersionFolder(versions, "a", "2013-09-19T15:52:37+00:00");
    AddVersionFolder(versions, "b", "2013-09-19T15:52:37+00:00");
    fs::permissions(versions / "b" / "b.json", fs::perms::none);
    // One unreadable file costs only its own version; the scan goes on and keeps the others.
    EXPECT_EQ(Folders(TKVS3_Versions(versions.string())), std::vector<std::string>{"a"});
}

struct NewestCase {
    const char* Label;
    std::vector<std::pair<std::string, std::string>> Versions;  // folder, release time, in listing order
    std::string Newest;
    std::vector<std::pair<std::string, std::string>> Before;  // given folder -> expected ("" = none)
};

void PrintTo(const NewestCase& c, std::ostream* os) { *os << c.Label; }

class VersionOrder : public ::testing::TestWithParam<NewestCase> {};

TEST_P(VersionOrder, NewestAndNewestBefore)
{
    const NewestCase& c = GetParam();
    ScratchDir dir;
    for (const auto& [folder, time] : c.Versions)
        AddVersionFolder(dir / "versions", folder, time);
    const TKVS3_Versions v((dir / "versions").string());
    // Stops here if a folder was not listed, since the loops below look the versions up by folder
    // name.
    ASSERT_EQ(v.Count(), static_cast<int>(c.Versions.size()));

    TVersionRec newest;
    v.GetNewestVersion(newest);
    EXPECT_EQ(newest.Folder, c.Newest);
    for (const auto& [given, expected] : c.Before) {
        TVersionRec g, r;
        for (int i = 0; i < v.Count(); ++i)
            if (v.Items(i).Folder == given)
                g = v.Items(i);
        // A leftover mark: when no version is earlier, the call must clear the record, not just
        // leave it alone.
        r.Id = "not set";
        v.GetNewestVersionBefore(g, r);
        EXPECT_EQ(r.Folder, expected) << "before " << given;
        if (expected.empty()) {
            EXPECT_TRUE(r.Id.empty() && r.ReleaseTimeText.empty() && !r.IsRelease && r.ReleaseTime == 0.0);
        }
    }
}

// The version before a given one is the closest earlier one, not the oldest: for x2 of 2013 it is
// x1 of 2012, although x3 of 2011 is earlier too. In the fallback case the Z time of a_z cannot be
// read and becomes 1960, so b_real of 1970 is the newest even though the text of a_z says 2014.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionOrder,
    ::testing::Values(
        NewestCase{"OlderListedFirst",
                   {{"a_old", "2013-01-01T00:00:00+00:00"}, {"b_new", "2014-01-01T00:00:00+00:00"}},
                   "b_new",
                   {{"b_new", "a_old"}, {"a_old", ""}}},
        NewestCase{"NewerListedFirst",
                   {{"a_new", "2014-01-01T00:00:00+00:00"}, {"b_old", "2013-01-01T00:00:00+00:00"}},
                   "a_new",
                   {{"a_new", "b_old"}}},
        NewestCase{"OnlyOne", {{"solo", "2014-01-01T00:00:00+00:00"}}, "solo", {{"solo", ""}}},
        // The same second written with different zones: equal, so the first listed wins
        // and neither is "before" the other.
        NewestCase{"TieKeepsFirst",
                   {{"a", "2014-01-01T12:00:00+00:00"}, {"b", "2014-01-01T14:00:00+02:00"}},
                   "a",
                   {{"b", ""}, {"a", ""}}},
        NewestCase{"FallbackDateBeforeEveryRealDate",
                   {{"a_z", "2014-01-01T12:00:00Z"}, {"b_real", "1970-01-01T00:00:00+00:00"}},
                   "b_real",
                   {{"b_real", "a_z"}}},
        NewestCase{"ThreeSteps",
                   {{"x1", "2012-01-01T00:00:00+00:00"},
                    {"x2", "2013-01-01T00:00:00+00:00"},
                    {"x3", "2011-01-01T00:00:00+00:00"}},
                   "x2",
                   {{"x2", "x1"}, {"x1", "x3"}, {"x3", ""}}}),
    [](const auto& p) { return std::string(p.param.Label); });

TEST(VersionOrderMs, LessThanAMillisecondApartIsATie)
{
    // Times that went through different zone offsets can differ by rounding alone, so half a
    // millisecond still counts as equal, while one and a half counts as earlier.
    EXPECT_FALSE(ReleaseTimeEarlier(100.0, 100.0 + Ms * 0.5));
    EXPECT_TRUE(ReleaseTimeEarlier(100.0, 100.0 + Ms * 1.5));
    // The comparison has a direction: a later first argument is not earlier, however large the
    // gap.
    EXPECT_FALSE(ReleaseTimeEarlier(100.0 + Ms * 1.5, 100.0));
}

// A description longer than the limit: the lines wholly within its first
// VersionFileLimit bytes count, whatever the file holds after them. The files are
// sparse (zeros after the first lines), as the 3 GiB one that stalled every start was.
struct LongDescriptionCase {
    const char* Label;
    int64_t TailLineAt;   // offset of a later "id" line (its line break included)
    // Starts with a line break to end the run of zeros before it; otherwise the key would not
    // stand at the start of its line.
    const char* TailLine;
    int64_t Size;         // the file's size
    std::string Id;       // what is read
};

void PrintTo(const LongDescriptionCase& c, std::ostream* os) { *os << c.Label; }

class LongDescription : public ::testing::TestWithParam<LongDescriptionCase> {};

TEST_P(LongDescription, IsReadOnlyUpToTheLimit)
{
    const LongDescriptionCase& c = GetParam();
    ScratchDir dir;
    const fs::path versions = dir / "versions";
    AddVersionFolder(versions, "big", "2013-09-19T15:52:37+00:00");
    const fs::path file = versions / "big" / "big.json";
    {
        const std::string tail = c.TailLine;
        // Opened without O_TRUNC, so the description written above stays at the start of the file.
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Writing beyond the end leaves a gap that reads as zeros and takes up hardly any disk
        // space.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), c.TailLineAt), static_cast<ssize_t>(tail.size()));
        // Brings the file to its final size, filling up with zeros after the tail line.
        ASSERT_EQ(::ftruncate(fd, c.Size), 0);
        ::close(fd);
    }
    const TKVS3_Versions v(versions.string());
    ASSERT_EQ(v.Count(), 1);
    EXPECT_EQ(v.Items(0).Id, c.Id);
    // The type and time stand only in the first lines, so they must survive whatever becomes of
    // the later id.
    EXPECT_TRUE(v.Items(0).IsRelease);
    EXPECT_NEAR(v.Items(0).ReleaseTime, At(2013, 9, 19, 15, 52, 37), Ms / 10);
}

// A 64-bit copy, so that the offsets below are computed in the type the struct stores.
constexpr int64_t Limit = VersionFileLimit;
// The offsets follow from the length of the tail line. In the "end" case the break and the key
// line take 1 + 11 = 12 bytes, so starting at Limit - 12 the line's last byte is the last one
// within the limit. The "last" line is one byte longer and has no closing break, so starting at
// Limit - 13 it ends exactly with the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongDescription,
    ::testing::Values(
        LongDescriptionCase{"HalfAGiBOfZeros", 200, "\n", int64_t(1) << 29, "big"},
        LongDescriptionCase{"KeyBeyondTheLimit", Limit + 100, "\n\"id\": \"late\"\n", Limit + 200, "big"},
        // The line the limit cuts would read "id": "cu: not taken.
        LongDescriptionCase{"KeyCutByTheLimit", Limit - 7, "\n\"id\": \"cut\"\n", Limit + 100, "big"},
        // Its line break is the first byte past the limit: the line was read whole.
        LongDescriptionCase{"KeyEndingAtTheLimit", Limit - 12, "\n\"id\": \"end\"\n", Limit + 100, "end"},
        LongDescriptionCase{"ExactlyTheLimit", Limit - 13, "\n\"id\": \"last\"", Limit, "last"}),
    [](const auto& p) { return std::string(p.param.Label); });
