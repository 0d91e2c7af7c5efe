#pragma once
// The error log: turns any unexpected failure into an error report in the data
// folder's "logs/" folder and ends the program. Every entry that is written ends the
// process through the fatal exit, so no unit finalization runs afterwards.
#include <exception>
#include <memory>
#include <string>
#include <vector>

class TKVS3_ErrorLog {
public:
    TKVS3_ErrorLog();
    // Writes the report when lines are still pending (which ends the program).
    ~TKVS3_ErrorLog();
    TKVS3_ErrorLog(const TKVS3_ErrorLog&) = delete;
    TKVS3_ErrorLog& operator=(const TKVS3_ErrorLog&) = delete;

    // Appends one entry for Where and for the exception being handled at the moment of
    // the call (std::current_exception(); none outside a catch block). Unless Delay is
    // true the report is written at once, which ends the program.
    void Add(const std::string& Where, bool Delay = false);
    // The same for an exception object handed over explicitly.
    void Add(const std::string& Where, std::exception_ptr E, bool Delay);

    // Writes the report and ends the program when lines are pending; otherwise returns.
    // A report that cannot be written is one line on standard error saying why, and the
    // folders made for it go again.
    void Save();

    // The application object's exception handler: Add("OnExceptionEvent", false).
    void OnExceptionEvent(std::exception_ptr E);

    const std::vector<std::string>& Lines() const { return FLines; }

private:
    std::vector<std::string> FLines;
};

// Nil until the entry creates it as the first object of its main block.
extern std::unique_ptr<TKVS3_ErrorLog> ErrorLog;

// The one call for code outside the top-level handlers: ErrorLog->Add(Msg, Delay), or
// nothing at all when there is no error log (the caller then goes on with its own
// handling).
void LogError(const std::string& Msg, bool Delay = false);

// A fatal signal cannot unwind to a catch block, so the place it is reported under is
// the innermost live scope's (the entry opens "Unknown", the screensaver loop and the
// scene manager's drawing open their own). A scope made with Drop = true ends the
// process quietly instead of reporting (the system's preview drops its errors).
class TKVS3_ErrorScope {
public:
    explicit TKVS3_ErrorScope(const char* Where, bool Drop = false);
    ~TKVS3_ErrorScope();
    TKVS3_ErrorScope(const TKVS3_ErrorScope&) = delete;
    TKVS3_ErrorScope& operator=(const TKVS3_ErrorScope&) = delete;

private:
    const char* FPrevWhere;
    bool FPrevDrop;
};

// Connects the platform's fatal-signal path to the error log (called by the entry).
void InstallErrorLogSignalReport();

// Pieces of the report that tests can reach without ending the process.
struct TKVS3_ReportInfo {
    std::string Version;                  // ProgramVersion
    std::string FileName;                 // the executable's name without its folder
    std::vector<std::string> Parameters;  // the arguments after the executable
    std::vector<std::string> Lines;       // the pending entries
    std::string ProductName, CurrentVersion, CSDVersion;
    std::string ProcessorName, Speed, Vendor;
    bool GLInitialized = false;
    std::string GLRenderer, GLVendor, GLVersionText, GLSLVersion;
};
// The report's lines, each to be ended by CR LF when written.
std::vector<std::string> BuildErrorReport(const TKVS3_ReportInfo& Info);
// The number with at least four digits, zero padded.
std::string PadNumber4(int N);
// LogsDir + "yy_mm_dd_ErrorLog_NNNN.txt" with the smallest free N (today's date, or the
// date given; Year in full, e.g. 2024).
std::string NewLogFileName(const std::string& LogsDir);
std::string NewLogFileName(const std::string& LogsDir, int Year, int Month, int Day);
// The entry lines Add would append (without the trailing empty line's side effects).
std::vector<std::string> DescribeEntry(const std::string& Where, std::exception_ptr E);

void Init_KVS3_Error();
void Done_KVS3_Error();
