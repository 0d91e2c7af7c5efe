#pragma once
// Texts of the user's files (model, block and background names, picture paths) and of
// the game's packs (descriptions, archive names) as the dialog shows them and stores
// them back. Such texts are bytes of no stated encoding: they show as UTF-8 when they
// are valid UTF-8 and as Latin-1 otherwise, and an edit that still shows a text stores
// its bytes back unchanged, so opening the dialog never rewrites a name.
#include <QString>
#include <cstddef>
#include <string>

// The byte limit of the length-prefixed names and paths of "bgs.dat" and "blocks.dat".
inline constexpr size_t Str16MaxBytes = 0xFFFF;

// The bytes as shown: UTF-8 when they are valid UTF-8, otherwise Latin-1.
QString TextToDisplay(const std::string& Bytes);

// What an edit that was filled from Stored stores back while it shows Shown: Stored
// itself while Shown is still its decoding; otherwise Shown in UTF-8, cut to whole
// characters within MaxBytes (the field's byte limit).
std::string TextToStore(const std::string& Stored, const QString& Shown, size_t MaxBytes);
