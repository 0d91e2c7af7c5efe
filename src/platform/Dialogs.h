#pragma once
// Message boxes, the fatal application exit and the shell's open, honouring unattended
// runs: with SSKVS3_UNATTENDED=1 a message box is written to standard error as its
// title, ": " and its text, and the first (affirmative) button counts as pressed; the
// shell is not asked to open anything: "open: " and the address go to standard error.
// Each of them first lets go of the screensaver's hold on the keyboard and the pointer
// (platform/ScreenHold.h), so that what it shows takes input.
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// Buttons and icons (the Windows values).
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
                   MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                   MB_ICONINFORMATION = 0x40;
// Results.
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

// True when SSKVS3_UNATTENDED is "1".
bool IsUnattended();

// Shows a modal message box (Owner may be nullptr; written to standard error as when
// unattended once the display is lost) and returns the button pressed:
// IDOK, IDCANCEL, IDYES or IDNO. Closing the box without a button gives IDCANCEL (IDOK
// for MB_OK). Unattended: IDOK for MB_OK and MB_OKCANCEL, IDYES for the Yes/No kinds.
int MessageBox(const std::string& Text, const std::string& Caption, uint32_t Type = MB_OK,
               QWidget* Owner = nullptr);
// A box with the application's name as its title and an OK button.
void ShowMessage(const std::string& Text);

// Replaces every message box (also the fatal one) with Hook, for tests; an empty
// function restores the normal behaviour.
using TMessageBoxHook =
    std::function<int(const std::string& Text, const std::string& Caption, uint32_t Type)>;
void SetMessageBoxHook(TMessageBoxHook Hook);

// The title of the fatal exit's box.
inline constexpr const char* FatalAppExitCaption = "Fatal Application Exit";
// Shows Text in a message box, then ends the process at once with status 1: no
// finalization, no destructor, no atexit handler runs.
[[noreturn]] void FatalAppExit(const std::string& Text);

// Opens a file (a path) or a URL with the desktop's default application. Returns false
// when it was not opened (always false, without trying, when unattended, without an
// application object or once its display is lost).
bool ShellOpen(const std::string& FileOrUrl);
