#pragma once
// The command line of the program: the start mode, the preview's parent window, and the
// arguments as the error report prints them.
#include <cstdint>
#include <string>
#include <vector>

// 0 configuration (the value at start), 1 preview, 2 screensaver.
extern uint8_t StartMode;
// The parent window named after "P" (an X11 window id); 0 when none or not a number.
extern uint32_t PreviewParent;

// Keeps the arguments after the executable (called once by the entry).
void SetProgramArguments(int argc, char** argv);
void SetProgramArguments(std::vector<std::string> Args);
// The arguments after the executable, as kept.
const std::vector<std::string>& ProgramArguments();

// Sets StartMode and PreviewParent from the kept arguments.
void ParseCommandLine();
// The same from the given arguments (those after the executable).
void ParseCommandLine(const std::vector<std::string>& Args);

// The class library's string-to-integer conversion: decimal with an optional sign, or
// hexadecimal behind "$" or "0x"; anything else, or a value outside 32 bits, raises
// EConvertError.
int32_t StrToInt(const std::string& S);
