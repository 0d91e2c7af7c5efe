/*
 * Gathers text about the processor, the operating system and the running executable. The Query
 * functions read system files and pass the text to the Parse functions, which touch no files
 * themselves and so work on any text. Failures raise no error: an unreadable file becomes an empty
 * string, which parses to empty fields. Nothing is cached, so a repeated query reads the system
 * again.
 */
#include "platform/SystemInfo.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    // Reads to the end of the stream instead of asking for a size first, since files under /proc
    // report a size of 0.
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An os-release value: shell-like quotes and backslash escapes removed.
std::string Unquote(const std::string& v)
{
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < v.size()) {
            // Takes the character after the backslash as it stands, so "A \"B\"" becomes A "B".
            // Within single quotes, or as the last character, a backslash is kept.
            out += v[++i];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

TProcessorInfo ParseCpuInfo(const std::string& Text)
{
    TProcessorInfo info;
    bool haveName = false, haveSpeed = false, haveVendor = false;
    std::istringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (key == "model name" && !haveName) {
            info.Name = value;
            haveName = true;
        } else if (key == "vendor_id" && !haveVendor) {
            info.Vendor = value;
            haveVendor = true;
        } else if (key == "cpu MHz" && !haveSpeed) {
            // Set before parsing, so a malformed first value leaves Speed empty and a later
            // processor's is not used.
            haveSpeed = true;
            // The kernel writes a point, whatever the user's locale says.
            double mhz = 0;
            const char* end = value.data() + value.size();
            const auto [stop, error] = std::from_chars(value.data(), end, mhz);
            // The whole value must be a number, and the range check keeps llround from
            // overflowing: "2999.998" gives "3000", "3000 MHz" gives nothing.
            if (error == std::errc() && stop == end && std::isfinite(mhz) && mhz >= 0 &&
                mhz < static_cast<double>(LLONG_MAX))
                info.Speed = std::to_string(std::llround(mhz));
        }
    }
    return info;
}

TProcessorInfo QueryProcessorInfo()
{
    return ParseCpuInfo(ReadFile("/proc/cpuinfo"));
}

TOSInfo ParseOsRelease(const std::string& Text)
{
    TOSInfo info;
    std::istringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        // Unlike in ParseCpuInfo, a repeated key overwrites the earlier value.
        if (key == "PRETTY_NAME")
            info.ProductName = Unquote(line.substr(eq + 1));
        else if (key == "VERSION_ID")
            info.CurrentVersion = Unquote(line.substr(eq + 1));
    }
    return info;
}

TOSInfo QueryOSInfo()
{
    std::string text = ReadFile("/etc/os-release");
    if (text.empty())
        text = ReadFile("/usr/lib/os-release");
    TOSInfo info = ParseOsRelease(text);
    struct utsname u {};
    if (uname(&u) == 0)
        info.CSDVersion = u.release;
    return info;
}

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    // readlink writes no terminating zero, so the length must come from n.
    return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableDir()
{
    const std::string path = ExecutablePath();
    const auto slash = path.rfind('/');
    // Keeps the slash: "/opt/app/run" gives "/opt/app/". An empty path has no slash and gives the
    // current folder.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string ProgramVersionText()
{
    return SSKVS3_VERSION_TEXT;
}
