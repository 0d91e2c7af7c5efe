#pragma once
// Small helpers shared by the test executables: scratch folders, file bytes and
// running a real program with its own environment.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QApplication;

namespace testsupport {

// The one Qt application object of the test run, made on first use (GL, window and
// dialog tests need it; the main of the test executable frees it).
QApplication& EnsureApplication();

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::string Str() const { return FPath.string(); }
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

std::filesystem::path BuildDir();   // the CMake build folder (sskvs3 lives here)
std::filesystem::path SourceDir();  // the project's source folder

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
std::string ReadText(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
void WriteText(const std::filesystem::path& file, const std::string& text);
// How many lines of Text hold Name (a program's standard error, for example).
int LinesNaming(const std::string& text, const std::string& name);

struct RunResult {
    int ExitCode = -1;      // the exit status, or 128 + signal when killed by one
    bool TimedOut = false;  // killed because it ran longer than allowed
    std::string Stdout;
    std::string Stderr;
};

// Runs a program with the current environment plus `env` (a value of "" unsets),
// killing it after `timeoutSeconds`.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     double timeoutSeconds = 60.0);

// Starts a program in the background; returns its process id (0 on failure).
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {},
                 const std::string& stdoutFile = "", const std::string& stderrFile = "");
// Waits up to timeoutSeconds; returns the exit status as RunProgram does, or -1 when
// it still runs (then it is left running). Once it has ended, cpuSeconds (when given)
// gets the processor time it used, every thread's user and system time.
int WaitProgram(int pid, double timeoutSeconds, double* cpuSeconds = nullptr);
// The processor time a running program has used so far, as WaitProgram counts it; -1
// when there is no such process.
double ProgramCpuSeconds(int pid);
void KillProgram(int pid);

// Where a locale such as "de_DE.UTF-8" can be found, as LOCPATH's value: "" when the
// system has it, otherwise a folder of the test run's into which localedef builds it
// once; none when it cannot be built.
std::optional<std::string> LocalePath(const std::string& name);

}  // namespace testsupport
