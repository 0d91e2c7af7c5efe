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

class QLineEdit;

// The byte limit of the length-prefixed names and paths of "bgs.dat" and "blocks.dat".
inline constexpr size_t Str16MaxBytes = 0xFFFF;

// The bytes as shown: UTF-8 when they are valid UTF-8, otherwise Latin-1. Every
// character stays, a leading byte-order mark included.
QString TextToDisplay(const std::string& Bytes);

// An edit of a name or path remembers the bytes behind the text the program last put
// into it (the record's when it is selected, a texture picked in a list, a chosen file,
// a change of type). What it stores while it shows Shown, for a text loaded as Loaded:
// those bytes while Shown is their decoding, however the user got back there; else
// Loaded while Shown is Loaded's (typed back to what was loaded); otherwise Shown in
// UTF-8, cut to whole characters within MaxBytes (the field's limit).
class TEditedText {
public:
    // Bytes become the bytes behind the edit's text before it shows them, so the change
    // the new text fires already stores them.
    void Show(QLineEdit* Edit, const std::string& Bytes);
    std::string ToStore(const std::string& Loaded, const QString& Shown, size_t MaxBytes) const;

private:
    std::string FShown;
};
