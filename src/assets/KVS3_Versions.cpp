/*
 * Builds a list of version records from a folder and picks the newest one, or the newest before a
 * given one. The constructor looks in each subfolder for a description named after it, reads a
 * bounded part of that file and scans it line by line for three keys, without parsing the JSON
 * structure. Release times become day numbers with the zone offset taken off, so the two queries
 * compare plain doubles. Records stay in listing order, which decides between equal times.
 */
#include "assets/KVS3_Versions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/CommonStrings.h"

std::unique_ptr<TKVS3_Versions> Versions;

namespace {

// Times are counted in days, so this is one day divided by its 86,400,000 milliseconds.
constexpr double OneMillisecond = 1.0 / 86400000.0;

std::string TrimLine(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The description's first VersionFileLimit bytes, or false when it cannot be opened or
// read. Only regular files count, so a FIFO or a folder named like a description never
// blocks or passes as empty. When the file goes on past the limit, the line the limit
// cuts is dropped too: a key line only counts when it was read whole.
bool ReadDescription(const std::string& path, TMemoryStream& out)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The fstat on the
    // descriptor then checks the very file that was opened, not whatever the path names by then.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<uint8_t>& data = out.Data();
    data.clear();
    uint8_t buf[65536];
    // One byte past the limit tells a file of exactly the limit from a longer one.
    const size_t wanted = static_cast<size_t>(VersionFileLimit) + 1;
    while (ok && data.size() < wanted) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, wanted - data.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            data.insert(data.end(), buf, buf + n);
        }
    }
    ::close(fd);
    if (data.size() > static_cast<size_t>(VersionFileLimit)) {
        const auto isBreak = [](uint8_t c) { return c == '\r' || c == '\n'; };
        // The byte past the limit shows whether the limit fell at the end of a line. With a limit
        // of 4, the bytes a, line feed, b, c, d first lose d, then b and c, since their line was
        // cut. If there is no line break at all, nothing is left.
        const bool lineWhole = isBreak(data.back());
        data.pop_back();
        if (!lineWhole)
            data.erase(std::find_if(data.rbegin(), data.rend(), isBreak).base(), data.end());
    }
    out.SetPosition(0);
    return ok;
}

}  // namespace

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, double& result)
{
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    const int dim = monthDays[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
    if (day < 1 || day > dim)
        return false;
    // Days from 1 January 0001, then moved to the 30 December 1899 origin.
    const int y = year - 1;
    // For 1 January 1900, y is 1899: 693135 + 474 - 18 + 4 gives 693595 days, the day of the month
    // makes it 693596, and moving the origin leaves 2.
    long days = static_cast<long>(y) * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m)
        days += monthDays[m - 1] + ((m == 2 && IsLeapYear(year)) ? 1 : 0);
    days += day;
    days -= 693594;  // so that 30 December 1899 is day 0
    result = static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
    return true;
}

bool ReleaseTimeEarlier(double a, double b)
{
    // Times less than a millisecond apart count as equal, which absorbs rounding in the day
    // fractions.
    return !(std::fabs(a - b) < OneMillisecond) && a < b;
}

bool IsKeyLine(const std::string& line, const std::string& key)
{
    // The closing quote is part of the comparison, so a key that merely starts with the wanted one
    // does not match. The key must open the line, which is why callers trim it first.
    const std::string want = "\"" + LowerCase(key) + "\"";
    return LowerCase(line.substr(0, want.size())) == want;
}

std::string KeyLineValue(const std::string& line)
{
    // The line "id": "1.20", shrinks to what follows the colon, then to what follows the opening
    // quote, and ends before the closing one, giving 1.20. Only the first colon is cut at, so
    // colons inside a time survive. A value without quotes gives an empty string.
    std::string s = line;
    const size_t colon = s.find(':');
    if (colon != std::string::npos)
        s.erase(0, colon + 1);
    const size_t open = s.find('"');
    if (open != std::string::npos)
        s.erase(0, open + 1);
    const size_t close = s.find('"');
    if (close == std::string::npos)
        return "";
    return s.substr(0, close);
}

bool TakeNumber(std::string& text, int count, bool skipSeparator, uint16_t& value)
{
    // The digits and the separator are removed from text even when the number turns out to be bad,
    // so later fields keep their positions. On failure value is 0.
    const std::string part = text.substr(0, static_cast<size_t>(count));
    text.erase(0, part.size());
    if (skipSeparator && !text.empty())
        text.erase(0, 1);
    value = 0;
    if (part.empty())
        return false;
    unsigned v = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFF)
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

double ParseReleaseTime(const std::string& text)
{
    double fallback = 0.0;
    TryEncodeDateTime(1960, 1, 1, 0, 0, 0, fallback);

    std::string s = text;
    uint16_t v[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    bool ok = true;
    // The call stands before ok in the condition, so a bad field does not stop the remaining ones
    // from being consumed.
    for (int i = 0; i < 6; ++i)
        ok = TakeNumber(s, widths[i], true, v[i]) && ok;
    // One bad field clears them all; year 0 is then rejected by TryEncodeDateTime, which leads to
    // the 1960 fallback.
    if (!ok)
        for (uint16_t& x : v)
            x = 0;
    double dt = 0.0;
    if (!TryEncodeDateTime(v[0], v[1], v[2], v[3], v[4], v[5], dt))
        return fallback;
    // The sign before the zone was eaten as the seconds' separator, so the offset is
    // always subtracted.
    uint16_t zoneHours = 0, zoneMinutes = 0;
    // After 2023-06-12T13:25:51+02:00 has given up its six fields, s holds 02:00, and the result
    // is 11:25:51. A text with no zone digits gives the fallback.
    if (!TakeNumber(s, 2, true, zoneHours) || !TakeNumber(s, 2, false, zoneMinutes))
        return fallback;
    dt -= zoneHours / 24.0;
    dt -= zoneMinutes / 1440.0;
    return dt;
}

void TKVS3_Versions::ReadVersionFile(TStream& stream, TVersionRec& rec)
{
    rec.Id = "Unknown";
    rec.IsRelease = false;
    rec.ReleaseTimeText.clear();

    auto takeLine = [&rec](const std::string& raw) {
        const std::string line = TrimLine(raw);
        if (IsKeyLine(line, "id")) {
            rec.Id = KeyLineValue(line);
        } else if (IsKeyLine(line, "releasetime")) {
            rec.ReleaseTimeText = KeyLineValue(line);
            rec.ReleaseTime = ParseReleaseTime(rec.ReleaseTimeText);
        } else if (IsKeyLine(line, "type")) {
            rec.IsRelease = LowerCase(KeyLineValue(line)) == "release";
        }
    };

    std::string line;
    // Kept outside the read loop, so a CR at the end of one buffer and the LF that starts the next
    // still count as a single line end.
    bool lastWasCR = false;
    char buf[65536];
    for (;;) {
        const size_t n = stream.Read(buf, sizeof buf);
        if (n == 0)
            break;
        for (size_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\n' && lastWasCR) {
                lastWasCR = false;  // CR LF ends one line, not two
                continue;
            }
            lastWasCR = c == '\r';
            if (c == '\r' || c == '\n') {
                takeLine(line);
                line.clear();
            } else {
                line.push_back(c);
            }
        }
    }
    // The last line may end with the file instead of a line break.
    if (!line.empty())
        takeLine(line);
}

void TKVS3_Versions::AddVersion(const std::string& descriptionPath, const std::string& folderName)
{
    TMemoryStream data;
    if (!ReadDescription(descriptionPath, data))
        return;  // unreadable: skipped like a folder without a description
    TVersionRec rec;
    ReadVersionFile(data, rec);
    rec.Folder = folderName;
    FVersions.push_back(std::move(rec));
}

TKVS3_Versions::TKVS3_Versions(const std::string& versionsFolder)
{
    const std::string dir = WithTrailingBackslash(versionsFolder);
    // A fixed listing order, so ties break the same way on every run.
    for (const std::string& name : SortedFolderEntries(dir)) {
        const std::string description = dir + name + "/" + name + ".json";
        struct stat st {};
        if (::stat(description.c_str(), &st) == 0)
            AddVersion(description, name);
    }
}

void TKVS3_Versions::GetNewestVersion(TVersionRec& rec) const
{
    if (FVersions.empty()) {
        rec = TVersionRec{};
        return;
    }
    size_t best = 0;
    // A later entry must be newer by at least a millisecond to replace the best, so on a tie the
    // first in listing order stays.
    for (size_t i = 1; i < FVersions.size(); ++i)
        if (ReleaseTimeEarlier(FVersions[best].ReleaseTime, FVersions[i].ReleaseTime))
            best = i;
    rec = FVersions[best];
}

void TKVS3_Versions::GetNewestVersionBefore(const TVersionRec& given, TVersionRec& rec) const
{
    const TVersionRec* best = nullptr;
    double bestTime = 0.0;
    for (const TVersionRec& v : FVersions) {
        // Starting at 0.0, day 30 December 1899, bestTime rises with each match. The 1960 fallback
        // is day 21916, so such records can still be chosen. The given version needs no special
        // case, because its own time is not earlier than itself.
        if (ReleaseTimeEarlier(bestTime, v.ReleaseTime) && ReleaseTimeEarlier(v.ReleaseTime, given.ReleaseTime)) {
            best = &v;
            bestTime = v.ReleaseTime;
        }
    }
    // With no match the caller's record is reset, so it does not keep an earlier answer.
    if (best)
        rec = *best;
    else
        rec = TVersionRec{};
}

void Init_KVS3_Versions() {}

void Done_KVS3_Versions()
{
    Versions.reset();
}
