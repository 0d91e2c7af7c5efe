#pragma once
// What the error report says about the machine and the program: the processor (from
// /proc/cpuinfo), the operating system (from /etc/os-release and uname), the executable's
// path and the program's version text.
#include <string>

struct TProcessorInfo {
    std::string Name;    // "model name"
    std::string Speed;   // "cpu MHz" rounded to an integer; empty when missing or not a number
    std::string Vendor;  // "vendor_id"
};
struct TOSInfo {
    std::string ProductName;     // PRETTY_NAME
    std::string CurrentVersion;  // VERSION_ID
    std::string CSDVersion;      // the kernel release
};

// The first processor's entries of a /proc/cpuinfo text; missing entries are empty.
TProcessorInfo ParseCpuInfo(const std::string& Text);
// /proc/cpuinfo (all empty when unreadable).
TProcessorInfo QueryProcessorInfo();
// PRETTY_NAME and VERSION_ID of an os-release text (quotes and escapes removed);
// CSDVersion is left empty.
TOSInfo ParseOsRelease(const std::string& Text);
// /etc/os-release (else /usr/lib/os-release) plus the kernel release from uname.
TOSInfo QueryOSInfo();

// The executable's full path (/proc/self/exe), and its folder ending with "/".
std::string ExecutablePath();
std::string ExecutableDir();
// The program's version, such as "3.0.0.32".
std::string ProgramVersionText();
