#pragma once
// Path and C-string helpers and the length-prefixed string format LenStr16:
// a little-endian 16-bit length L; when L is not 0 a flag byte (non-zero: every byte,
// or every 16-bit unit, is stored bitwise inverted; writers write 1); then the L
// characters. The empty string is exactly the bytes 00 00.
#include <string>
#include <vector>

#include "platform/Stream.h"

// ASCII letters lowered, every other byte kept (keys and archive names are compared so).
char LowerCaseChar(char C);
std::string LowerCase(const std::string& S);

// Texts of the user's files (names, paths, pack descriptions) are bytes of no stated
// encoding: they are shown as UTF-8 when they are valid UTF-8 and as Latin-1 otherwise.
// True when S is well-formed UTF-8 (no overlong forms, surrogates or codes above
// U+10FFFF).
bool IsValidUtf8(const std::string& S);
// S itself when it is valid UTF-8, otherwise each byte taken as its Latin-1 character,
// in UTF-8.
std::string StoredTextAsUtf8(const std::string& S);
// The start of S within MaxBytes bytes: the longest that splits no character of a UTF-8
// text, all MaxBytes bytes of other text.
std::string TextPrefix(const std::string& S, size_t MaxBytes);
// The first MaxChars characters of S: code points of a UTF-8 text, bytes of other text;
// a character is never split.
std::string TextCharacters(const std::string& S, size_t MaxChars);
// What to store back for a text loaded as Loaded, when the edit the program last gave
// the bytes Given shows Shown (UTF-8): Given while Shown is its decoding (what the
// program put there, however the user got back to it); else Loaded itself, byte for
// byte, while Shown is its decoding (typed back to what was loaded); else Shown, cut to
// whole characters within MaxBytes.
std::string StoredOrTyped(const std::string& Loaded, const std::string& Given,
                          const std::string& Shown, size_t MaxBytes);

// The names in a folder (without "." and ".."), sorted case-folded first and exactly
// second, so that the order never depends on the file system; empty when the folder
// cannot be read.
std::vector<std::string> SortedFolderEntries(const std::string& Dir);

// "" stays ""; a trailing "/" is kept, a trailing "\" becomes "/", otherwise "/" is
// appended.
std::string WithTrailingBackslash(const std::string& S);

// The text up to the terminating zero; nullptr gives "".
std::string PCharToStr(const char* P);
// P := a new heap copy of S (nullptr when S is nullptr). Unless NotSet, P's current
// copy is released first; with NotSet P is taken as holding nothing.
void SetPChar(char*& P, const char* S, bool NotSet);
void SetPCharStr(char*& P, const std::string& S, bool NotSet);
// Releases P's heap copy (nothing when nullptr) and sets P to nullptr.
void FreePChar(char*& P);

// Writers store at most 65,535 characters (a longer string is cut there so the file
// stays readable). Readers honour the stored flag and throw EReadError when the
// stream ends inside the string; S is only changed when the whole string was read.
void WriteStr16(TStream& Stream, const std::string& S, bool Invert);
void ReadStr16(TStream& Stream, std::string& S);
void WriteWideStr16(TStream& Stream, const std::u16string& S, bool Invert);
void ReadWideStr16(TStream& Stream, std::u16string& S);
