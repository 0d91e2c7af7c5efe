#pragma once
// The installed game's versions: one folder per version under "versions/", each with a
// description "<name>/<name>.json" read line by line for its "id", "releasetime" and
// "type" (not parsed as JSON).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"

struct TVersionRec {
    std::string Id;               // "Unknown" when the description has no "id" line
    std::string ReleaseTimeText;  // the "releasetime" value as written
    bool IsRelease = false;       // the "type" value is "release" (any case)
    std::string Folder;           // the version's folder name
    double ReleaseTime = 0.0;     // days since 30 December 1899; 0.0 without a release time
};

// How much of a version description is read: real ones are a few KB to a few hundred
// KB. A longer file counts by the lines that lie wholly within its first 4 MiB.
inline constexpr int64_t VersionFileLimit = 4 * 1024 * 1024;

class TKVS3_Versions {
public:
    // Scans the versions folder; a missing folder gives an empty list. A description that
    // cannot be opened or read is skipped like a folder without one; only its first
    // VersionFileLimit bytes are read.
    explicit TKVS3_Versions(const std::string& versionsFolder);

    int Count() const { return static_cast<int>(FVersions.size()); }
    const TVersionRec& Items(int index) const { return FVersions.at(static_cast<size_t>(index)); }
    // The record with the latest release time; ties keep the first listed.
    // Precondition: Count() > 0.
    void GetNewestVersion(TVersionRec& rec) const;
    // The latest record released at least a millisecond before `given`; the empty record
    // (Id, ReleaseTimeText and Folder empty) when there is none.
    void GetNewestVersionBefore(const TVersionRec& given, TVersionRec& rec) const;

    // Reads a description from the stream into rec (Id, ReleaseTimeText, ReleaseTime,
    // IsRelease); the last matching line of each key wins.
    static void ReadVersionFile(TStream& stream, TVersionRec& rec);

private:
    void AddVersion(const std::string& descriptionPath, const std::string& folderName);
    std::vector<TVersionRec> FVersions;
};

// The trimmed line begins with the key in double quotes (compared in lower case).
bool IsKeyLine(const std::string& line, const std::string& key);
// The text between the first two double quotes after the first colon ("" without them).
std::string KeyLineValue(const std::string& line);
// Takes `count` characters from the front as a decimal number (removing them, and one more
// character when skipSeparator is set). False when they are not a number.
bool TakeNumber(std::string& text, int count, bool skipSeparator, uint16_t& value);
// YYYY-MM-DDTHH:MM:SS+HH:MM read by position, the zone always subtracted; anything that
// does not fit gives 1 January 1960 00:00.
double ParseReleaseTime(const std::string& text);
// Days since 30 December 1899 for a valid date and time; false when out of range.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, double& result);
// Release times less than a millisecond apart count as equal.
bool ReleaseTimeEarlier(double a, double b);

extern std::unique_ptr<TKVS3_Versions> Versions;

void Init_KVS3_Versions();
void Done_KVS3_Versions();  // frees Versions
