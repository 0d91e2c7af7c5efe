#pragma once
// Texts of the user's files (model, block and background names, picture paths) and of
// the game's packs (descriptions, archive names) as the dialog shows them and stores
// them back. Such texts are bytes of no stated encoding: they show as UTF-8 when they
// are valid UTF-8 and as Latin-1 otherwise, and an edit that shows a text as it was
// loaded stores the loaded bytes back unchanged, so opening the dialog, or typing a name
// back to what it was, never rewrites it.
#include <QString>
#include <cstddef>
#include <string>

// The byte limit of the length-prefixed names and paths of "bgs.dat" and "blocks.dat".
inline constexpr size_t Str16MaxBytes = 0xFFFF;

// The bytes as shown: UTF-8 when they are valid UTF-8, otherwise Latin-1. Every
// character stays, a leading byte-order mark included.
QString TextToDisplay(const std::string& Bytes);

// What an edit stores back while it shows Shown, for a text loaded as Loaded and now held
// as Current: Current while Shown is its decoding, Loaded while Shown is Loaded's (the
// user typed it back), otherwise Shown in UTF-8, cut to whole characters within MaxBytes
// (the field's limit).
std::string TextToStore(const std::string& Loaded, const std::string& Current,
                        const QString& Shown, size_t MaxBytes);
