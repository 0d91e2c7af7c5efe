/*
 * Byte-level text helpers: they tell UTF-8 from other text, convert and cut it, store strings with
 * a 16-bit length, keep C strings on the heap and list folders in a fixed order. One scanner of
 * UTF-8 characters underlies validation, conversion and both ways of cutting. The 8-bit and 16-bit
 * string formats share their length and flag header, so a change to it alters both. The readers
 * build their result aside and hand it over only when complete.
 */
#include "foundation/CommonStrings.h"

#include <algorithm>
#include <dirent.h>

#include <cstring>

namespace {

constexpr size_t MaxLenStr16 = 0xFFFF;

// The low byte goes first, so 300 is written as 2C 01. Callers limit Length to 65,535 beforehand,
// because higher bits are dropped here.
void WriteLength(TStream& Stream, size_t Length)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(Length & 0xFF),
                              static_cast<uint8_t>((Length >> 8) & 0xFF)};
    Stream.WriteBuffer(bytes, 2);
}

size_t ReadLength(TStream& Stream)
{
    uint8_t bytes[2];
    Stream.ReadBuffer(bytes, 2);
    return static_cast<size_t>(bytes[0]) | (static_cast<size_t>(bytes[1]) << 8);
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 character at S[i], 0 when none starts there.
size_t Utf8CharLength(const std::string& S, size_t i)
{
    const auto byte = [&S](size_t k) { return static_cast<unsigned char>(S[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so the second byte is looked at only when it exists: a lone E2
    // at the end of the text gives 0.
    if (S.size() - i < length || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

bool IsValidUtf8(const std::string& S)
{
    for (size_t i = 0; i < S.size();) {
        const size_t length = Utf8CharLength(S, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string StoredTextAsUtf8(const std::string& S)
{
    if (IsValidUtf8(S))
        return S;
    std::string text;
    text.reserve(S.size() * 2);
    for (const char c : S) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            text += c;
        } else {
            // A Latin-1 code becomes two bytes, its top two bits in the first and its low six in
            // the second: E9 gives C3 A9.
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

std::string TextPrefix(const std::string& S, size_t MaxBytes)
{
    if (S.size() <= MaxBytes)
        return S;
    // Back over the continuation bytes of a UTF-8 character that crosses the limit.
    size_t end = MaxBytes;
    // S[end] is the first byte that would be cut off. Three steps are enough, as a character has
    // at most three continuation bytes. With 61 C3 A9 and a limit of 2, end moves from 2 to 1 and
    // only 61 is kept.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(S[end]) & 0xC0) == 0x80; ++back)
        --end;
    if (end == MaxBytes)
        return S.substr(0, MaxBytes);
    // Only a well-formed character of a UTF-8 start goes whole; Latin-1 text has no
    // characters of more than one byte to split.
    std::string start = S.substr(0, end);
    if (Utf8CharLength(S, end) == 0 || !IsValidUtf8(start))
        return S.substr(0, MaxBytes);
    return start;
}

std::string TextCharacters(const std::string& S, size_t MaxChars)
{
    // A text with no more bytes than MaxChars cannot have more characters, so it stays whole. In
    // text that is not UTF-8 each byte counts as one character.
    if (S.size() <= MaxChars || !IsValidUtf8(S))
        return S.substr(0, MaxChars);
    size_t end = 0;
    for (size_t n = 0; n < MaxChars && end < S.size(); ++n)
        end += Utf8CharLength(S, end);
    return S.substr(0, end);
}

// Shown is UTF-8 while Given and Loaded are raw bytes, so those two are converted for the
// comparison but returned as they were. MaxBytes limits only newly typed text.
std::string StoredOrTyped(const std::string& Loaded, const std::string& Given,
                          const std::string& Shown, size_t MaxBytes)
{
    // What the program gave goes first: a pick shows the same text as loaded bytes of
    // another encoding, and must not turn back into them when the user edits and edits
    // back.
    if (Shown == StoredTextAsUtf8(Given))
        return Given;
    if (Shown == StoredTextAsUtf8(Loaded))
        return Loaded;
    return TextPrefix(Shown, MaxBytes);
}

// The result ends in a forward slash, also in place of a final backslash. An empty path stays
// empty, since a slash alone would name the root folder.
std::string WithTrailingBackslash(const std::string& S)
{
    if (S.empty())
        return S;
    if (S.back() == '/')
        return S;
    if (S.back() == '\\')
        return S.substr(0, S.size() - 1) + "/";
    return S + "/";
}

std::string PCharToStr(const char* P)
{
    return P ? std::string(P) : std::string();
}

// NotSet says that P holds no pointer yet, so its value is overwritten and not freed. Otherwise
// the old text is freed before S is read, so S must not point into it. A null S leaves P null.
void SetPChar(char*& P, const char* S, bool NotSet)
{
    if (NotSet)
        P = nullptr;
    else
        FreePChar(P);
    if (!S)
        return;
    const size_t n = std::strlen(S);
    P = new char[n + 1];
    std::memcpy(P, S, n + 1);
}

// The text ends at the first zero character in S. An empty S still allocates a string of one zero
// byte, so P is not null afterwards.
void SetPCharStr(char*& P, const std::string& S, bool NotSet)
{
    SetPChar(P, S.c_str(), NotSet);
}

// Deleting null does nothing, and P is cleared, so a second call on the same pointer is harmless.
void FreePChar(char*& P)
{
    delete[] P;
    P = nullptr;
}

// An empty string is just the two length bytes, with no flag. "ab" is stored as 02 00 00 61 62, or
// inverted as 02 00 01 9E 9D. Bytes past 65,535 are dropped.
void WriteStr16(TStream& Stream, const std::string& S, bool Invert)
{
    const size_t length = std::min(S.size(), MaxLenStr16);
    WriteLength(Stream, length);
    if (length == 0)
        return;
    const uint8_t flag = Invert ? 1 : 0;
    Stream.WriteBuffer(&flag, 1);
    if (!Invert) {
        Stream.WriteBuffer(S.data(), length);
        return;
    }
    std::string copy(S, 0, length);
    for (char& c : copy)
        c = static_cast<char>(~static_cast<uint8_t>(c));
    Stream.WriteBuffer(copy.data(), length);
}

// The length and, for a non-empty string, the inversion flag; false for the empty one.
static bool ReadStr16Header(TStream& Stream, size_t& Length, bool& Inverted)
{
    Length = ReadLength(Stream);
    Inverted = false;
    if (Length == 0)
        return false;
    uint8_t flag = 0;
    Stream.ReadBuffer(&flag, 1);
    Inverted = flag != 0;
    return true;
}

void ReadStr16(TStream& Stream, std::string& S)
{
    size_t length = 0;
    bool inverted = false;
    if (!ReadStr16Header(Stream, length, inverted)) {
        S.clear();
        return;
    }
    // Filled aside so that S keeps its old value when the stream ends early and ReadBuffer throws;
    // the settings loader relies on this to keep defaults.
    std::string result(length, '\0');
    Stream.ReadBuffer(result.data(), length);
    if (inverted)
        for (char& c : result)
            c = static_cast<char>(~static_cast<uint8_t>(c));
    S = std::move(result);
}

void WriteWideStr16(TStream& Stream, const std::u16string& S, bool Invert)
{
    // The length counts 16-bit units, not bytes, so the characters can take up to 131,070 bytes.
    const size_t length = std::min(S.size(), MaxLenStr16);
    WriteLength(Stream, length);
    if (length == 0)
        return;
    const uint8_t flag = Invert ? 1 : 0;
    Stream.WriteBuffer(&flag, 1);
    // Little-endian units whatever the host order.
    std::vector<uint8_t> bytes(length * 2);
    for (size_t i = 0; i < length; ++i) {
        const uint16_t unit = Invert ? static_cast<uint16_t>(~S[i]) : static_cast<uint16_t>(S[i]);
        bytes[2 * i] = static_cast<uint8_t>(unit & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    Stream.WriteBuffer(bytes.data(), bytes.size());
}

void ReadWideStr16(TStream& Stream, std::u16string& S)
{
    size_t length = 0;
    bool inverted = false;
    if (!ReadStr16Header(Stream, length, inverted)) {
        S.clear();
        return;
    }
    std::vector<uint8_t> bytes(length * 2);
    Stream.ReadBuffer(bytes.data(), bytes.size());
    std::u16string result(length, u'\0');
    for (size_t i = 0; i < length; ++i) {
        // The bytes 34 12 give the unit 1234 in hexadecimal; an inverted unit is flipped only
        // after both bytes are joined.
        uint16_t unit = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (inverted)
            unit = static_cast<uint16_t>(~unit);
        result[i] = static_cast<char16_t>(unit);
    }
    S = std::move(result);
}

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 characters pass through
// intact.
char LowerCaseChar(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string LowerCase(const std::string& S)
{
    std::string result = S;
    for (char& c : result)
        c = LowerCaseChar(c);
    return result;
}

// An empty Dir means the current folder. A folder that cannot be opened gives an empty list, the
// same as one without entries.
std::vector<std::string> SortedFolderEntries(const std::string& Dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(Dir.empty() ? "." : Dir.c_str());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    // Names that differ only in case are ordered by their bytes, so the result does not depend on
    // the order readdir delivers: b, a, A becomes A, a, b.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = LowerCase(a), lb = LowerCase(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}
