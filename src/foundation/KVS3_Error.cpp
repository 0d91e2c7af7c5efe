/*
 * Collects failures as text lines and turns them into a report file, after which the program ends.
 * Add formats an entry with DescribeEntry and, unless delayed, goes straight to Save, which
 * gathers system and graphics details, lets BuildErrorReport lay them out, writes the file and
 * calls FatalAppExit. Fatal signals arrive through ReportSignal, which takes its place name from
 * the innermost TKVS3_ErrorScope. That path needs InstallErrorLogSignalReport to have run and
 * ErrorLog to exist.
 */
#include "foundation/KVS3_Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "foundation/KVS3_CommandLine.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/SessionEnd.h"
#include "platform/ProcessExit.h"
#include "platform/Signals.h"
#include "platform/SystemInfo.h"

std::unique_ptr<TKVS3_ErrorLog> ErrorLog;

namespace {

// The six texts of the report's OS and CPU sections, read each time a report is written.
std::string gProcessorName, gProcessorSpeed, gProcessorVendor;
std::string gProductName, gCurrentVersion, gCSDVersion;

// The place a fatal signal is reported under, and whether it is dropped instead.
const char* gSignalWhere = "Unknown";
bool gSignalDrop = false;

const char* const FatalText = "An Error Occured. Please send the error log to Quillon.";

void ReadCPUInfo()
{
    const TProcessorInfo cpu = QueryProcessorInfo();
    gProcessorName = cpu.Name;
    gProcessorSpeed = cpu.Speed;  // empty when the system does not tell the speed
    gProcessorVendor = cpu.Vendor;
}

void ReadOSInfo()
{
    const TOSInfo os = QueryOSInfo();
    gCurrentVersion = os.CurrentVersion;
    gProductName = os.ProductName;
    gCSDVersion = os.CSDVersion;
}

// Strips spaces and control characters from the end. The unsigned cast keeps bytes above 127, as
// in UTF-8 text, from counting as negative and being stripped too.
std::string TrimRight(std::string s)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    return s;
}

void ReportSignal(const EExternalException& E)
{
    if (gSignalDrop) {
        // The system's preview drops its errors; after a fault nothing is saved.
        ExitProcess(0);
    }
    // No exception is in flight after a signal, so E is wrapped in a pointer; DescribeEntry can
    // then rethrow it and print its address and code.
    if (ErrorLog) ErrorLog->Add(gSignalWhere, std::make_exception_ptr(E), false);
}

}  // namespace

TKVS3_ErrorLog::TKVS3_ErrorLog() = default;

TKVS3_ErrorLog::~TKVS3_ErrorLog() { Save(); }

void TKVS3_ErrorLog::Add(const std::string& Where, bool Delay)
{
    // Outside a catch block this pointer is null, and the entry then holds only its "Error:" line
    // and the empty line.
    Add(Where, std::current_exception(), Delay);
}

void TKVS3_ErrorLog::Add(const std::string& Where, std::exception_ptr E, bool Delay)
{
    // A failure that comes of the X server going away (a window gone with it) is the lost
    // display's end, not one of ours to report. A failed save is still written: that end
    // writes it.
    if (!Delay)
        EndIfDisplayLost();
    // Delayed lines wait in FLines until an undelayed Add, a direct Save or the destructor writes
    // them.
    for (std::string& line : DescribeEntry(Where, E)) FLines.push_back(std::move(line));
    if (!Delay) Save();
}

void TKVS3_ErrorLog::OnExceptionEvent(std::exception_ptr E) { Add("OnExceptionEvent", E, false); }

void TKVS3_ErrorLog::Save()
{
    // Lets the destructor of a log without entries return normally instead of ending the program.
    if (FLines.empty()) return;
    const std::string logsDir = GetDataDir() + "logs/";
    // Why no report could be written, for the line that says so; and the folders made
    // for it, which go again with a report that was never written.
    std::vector<std::string> foldersMade;
    // A reason found here is kept over later ones, since a missing folder is also why opening the
    // file fails.
    std::string reason = MakeFolders(logsDir, &foldersMade);
    const std::string fileName = NewLogFileName(logsDir);
    ReadCPUInfo();
    ReadOSInfo();

    TKVS3_ReportInfo info;
    info.Version = ProgramVersion;
    info.FileName = std::filesystem::path(ExecutablePath()).filename().string();
    info.Parameters = ProgramArguments();
    info.Lines = FLines;
    info.ProductName = gProductName;
    info.CurrentVersion = gCurrentVersion;
    info.CSDVersion = gCSDVersion;
    info.ProcessorName = gProcessorName;
    info.Speed = gProcessorSpeed;
    info.Vendor = gProcessorVendor;
    info.GLInitialized = GLInitialized;
    info.GLRenderer = GLRenderer;
    info.GLVendor = GLVendor;
    info.GLVersionText = GLVersionText;
    info.GLSLVersion = GLSLVersion;

    std::string text;
    for (const std::string& line : BuildErrorReport(info)) text += line + "\r\n";
    bool written = false;
    if (std::FILE* out = std::fopen(fileName.c_str(), "wb")) {
        // fwrite may only fill the buffer; the flush pushes the bytes out, so a full disk shows up
        // here while errno still tells why.
        written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
        if (!written && reason.empty())
            reason = std::strerror(errno);
        // Closing can fail as well, and then the report counts as not written. After an earlier
        // failure the file is still closed, but the first reason stands.
        if (std::fclose(out) != 0 && written) {
            reason = std::strerror(errno);
            written = false;
        }
        if (!written) {
            // A full disk: no empty or cut report is left behind to be opened.
            std::error_code removeError;
            // The error code is ignored: a removal that fails must not throw in the middle of
            // ending the program.
            std::filesystem::remove(fileName, removeError);
        }
    } else if (reason.empty()) {
        reason = std::strerror(errno);
    }
    if (!written) {
        RemoveFoldersMade(foldersMade);
        std::cerr << "Unable to write the error report " << fileName << " (" << reason << ")\n";
    }
    // Emptied before the exit, so a further Save, such as the destructor's, finds nothing and
    // writes no second report.
    FLines.clear();

    try {
        // Detached so that an exception raised from here on is not handed to that handler while
        // the program is ending.
        if (Application) Application->OnException = nullptr;
    } catch (...) {
    }
    if (written) ShellOpen(fileName);
    FatalAppExit(FatalText);
}

std::vector<std::string> DescribeEntry(const std::string& Where, std::exception_ptr E)
{
    std::vector<std::string> lines;
    lines.push_back("Error: " + Where);
    if (E) {
        try {
            // Rethrowing is how the type behind the pointer is found. The external case is tried
            // first so that its address, code, flags and parameters get into the entry; the
            // general cases give a message only.
            std::rethrow_exception(E);
        } catch (const EExternalException& x) {
            lines.push_back("Exception: " + x.Message());
            char buffer[64];
            // Pads to at least eight hexadecimal digits: 0x4F2A prints as 00004F2A, and a longer
            // address prints in full.
            std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(x.Address));
            lines.push_back(std::string("EAddress: ") + buffer);
            lines.push_back("ECode: " + std::to_string(x.Code));
            lines.push_back("EFlags: " + std::to_string(x.Flags));
            for (size_t i = 0; i < x.Params.size(); ++i)
                lines.push_back("EInfo (" + std::to_string(i) + "): " + std::to_string(x.Params[i]));
        } catch (const std::exception& x) {
            lines.push_back(std::string("Exception: ") + x.what());
        } catch (...) {
            lines.push_back("Exception: Unknown exception");
        }
    }
    // The empty line separates this entry from the next one, or from the "== OS ==" heading.
    lines.emplace_back();
    return lines;
}

std::vector<std::string> BuildErrorReport(const TKVS3_ReportInfo& Info)
{
    std::string parameters;
    // Each argument brings a space after it, and TrimRight removes the last: "P" and "1234" give
    // "P 1234".
    for (const std::string& p : Info.Parameters) parameters += p + " ";
    std::vector<std::string> r = {
        "== General Info ==",
        "Application: Quillon Screensaver v3",
        "Version: " + Info.Version,
        "Filename: " + Info.FileName,
        "",
        "Parameters: " + TrimRight(parameters),
        "== Error Info ==",
    };
    r.insert(r.end(), Info.Lines.begin(), Info.Lines.end());
    r.insert(r.end(), {"== OS ==", "Product Name: " + Info.ProductName,
                       "Current Version: " + Info.CurrentVersion, "CSDVersion: " + Info.CSDVersion, "",
                       "== CPU ==", "Processor Name: " + Info.ProcessorName,
                       "Speed: " + Info.Speed + " Mhz", "Vendor Identifier: " + Info.Vendor, "",
                       "== GPU =="});
    // The GL texts enter the report only when GLInitialized is set; otherwise one line says so.
    if (!Info.GLInitialized) {
        r.push_back("OpenGL was never Initalized");
    } else {
        r.insert(r.end(), {"Card: " + Info.GLRenderer, "Vendor: " + Info.GLVendor,
                           "OGL Version: " + Info.GLVersionText, "GLSL: " + Info.GLSLVersion});
    }
    r.emplace_back();
    return r;
}

std::string PadNumber4(int N)
{
    // 7 becomes "0007"; 12345 already has more than four digits and stays as it is.
    std::string s = std::to_string(N);
    while (s.size() < 4) s.insert(s.begin(), '0');
    return s;
}

std::string NewLogFileName(const std::string& LogsDir)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // localtime_r counts years from 1900 and months from 0, while the other overload takes
    // calendar values.
    return NewLogFileName(LogsDir, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string NewLogFileName(const std::string& LogsDir, int Year, int Month, int Day)
{
    char date[16];
    // 2024, 3, 9 gives "24_03_09". The remainders keep each part short enough for the buffer.
    std::snprintf(date, sizeof date, "%02d_%02d_%02d", Year % 100, Month % 100, Day % 100);
    for (int n = 0;; ++n) {
        const std::string name = LogsDir + date + "_ErrorLog_" + PadNumber4(n) + ".txt";
        std::error_code ec;
        // A path that cannot be examined also counts as free, so the search ends even then, and
        // opening the file in Save gives the reason. The numbers start again at 0 for each date.
        if (!std::filesystem::exists(name, ec)) return name;
    }
}

void LogError(const std::string& Msg, bool Delay)
{
    if (!ErrorLog) return;
    ErrorLog->Add(Msg, Delay);
}

// Remembers the outer scope's values, which the destructor puts back, so scopes must end in the
// reverse order of their making. Only the pointer Where is kept, so its text has to outlive the
// scope; a string literal does.
TKVS3_ErrorScope::TKVS3_ErrorScope(const char* Where, bool Drop)
    : FPrevWhere(gSignalWhere), FPrevDrop(gSignalDrop)
{
    gSignalWhere = Where;
    gSignalDrop = Drop;
}

TKVS3_ErrorScope::~TKVS3_ErrorScope()
{
    gSignalWhere = FPrevWhere;
    gSignalDrop = FPrevDrop;
}

void InstallErrorLogSignalReport() { SetFatalSignalReport(&ReportSignal); }

void Init_KVS3_Error() {}

void Done_KVS3_Error()
{
    for (std::string* s : {&gProcessorName, &gProcessorSpeed, &gProcessorVendor, &gProductName,
                           &gCurrentVersion, &gCSDVersion})
        s->clear();
}
