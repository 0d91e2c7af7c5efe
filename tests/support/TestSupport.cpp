/*
 * Gives tests scratch folders, whole-file reading and writing, and control of child processes.
 * RunProgram ties these together: StartProgram opens the output files and forks through Spawn,
 * WaitProgram polls until the child ends or time runs out, KillProgram clears up after a timeout,
 * and the output is read back from a ScratchDir. A started process has to be collected by
 * WaitProgram or KillProgram, or it stays behind as a zombie.
 */
#include "support/TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::random_device rd;
    for (;;) {
        FPath = fs::temp_directory_path() / ("sskvs3-test-" + std::to_string(getpid()) + "-" +
                                              std::to_string(rd()));
        std::error_code ec;
        // False means the name was already taken, so a folder is used only when this very call
        // made it and two tests cannot share one.
        if (fs::create_directory(FPath, ec))
            break;
    }
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // A test may have taken its own rights on the folder away, which would block the removal.
    // Errors go to ec because a destructor must not throw.
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
}

fs::path BuildDir()
{
    // A variable that is set but empty counts as unset, so the path compiled in is used.
    if (const char* env = std::getenv("SSKVS3_BUILD_DIR"); env && *env)
        return env;
    return SSKVS3_BUILD_DIR;
}

fs::path SourceDir()
{
    if (const char* env = std::getenv("SSKVS3_SOURCE_DIR"); env && *env)
        return env;
    return SSKVS3_SOURCE_DIR;
}

std::vector<uint8_t> ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& file, const std::string& text)
{
    WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// Returns the child's process id to the parent, or 0 when the fork failed. The child never returns
// from here: it becomes the program or exits with 127.
static int Spawn(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, int outFd, int errFd)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid < 0 ? 0 : pid;
    // A process group of its own lets KillProgram reach what the program starts as well.
    setpgid(0, 0);
    // Nothing a test starts outlives it, even when the test crashed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Started as from a shell: a test that ignores the file-size signal for itself (a
    // full disk in the test process) does not hand that to what it starts.
    signal(SIGXFSZ, SIG_DFL);
    if (outFd >= 0)
        dup2(outFd, 1);
    if (errFd >= 0)
        dup2(errFd, 2);
    // A program that reads its input meets the end of file at once instead of waiting for a
    // terminal.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
        dup2(devnull, 0);
    for (const auto& [k, v] : env) {
        if (v.empty())
            unsetenv(k.c_str());
        else
            setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    // _exit skips the exit handlers and buffered output copied from the test process, which exit
    // would run a second time.
    _exit(127);
}

static double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double ProgramCpuSeconds(int pid)
{
    // Fields 14 and 15 of /proc/PID/stat, after the command name in parentheses (which
    // may hold blanks): user and system time of every thread, in clock ticks.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last parenthesis is searched for because the command name may contain one itself.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    // The text after ") " begins with field 3. With 100 ticks a second, fields 14 and 15 of 250
    // and 50 add up to 3.0 seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Exit status 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
static int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& stdoutFile,
                 const std::string& stderrFile)
{
    int outFd = stdoutFile.empty() ? -1 : open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errFd = stderrFile.empty() ? -1 : open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int pid = Spawn(program, args, env, outFd, errFd);
    // The child holds its own copies of the descriptors, so the parent's are closed whether or not
    // the fork worked.
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    return pid;
}

int WaitProgram(int pid, double timeoutSeconds, double* cpuSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        int status = 0;
        rusage usage {};
        // Asking before looking at the clock means that a timeout of 0 still notices a program
        // that has already ended.
        const pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) {
            if (cpuSeconds)
                *cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
            return DecodeStatus(status);
        }
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void KillProgram(int pid)
{
    // 0 is StartProgram's failure value, and kill with 0 would hit the test's own process group.
    if (pid <= 0)
        return;
    kill(-pid, SIGKILL);
    // Covers a child killed before it could make its own group, when the call above finds none.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, double timeoutSeconds)
{
    RunResult result;
    // Output goes to files, not pipes, so a program that writes a lot cannot block on a full pipe
    // while nobody reads.
    ScratchDir tmp;
    const std::string out = (tmp / "stdout").string();
    const std::string err = (tmp / "stderr").string();
    const int pid = StartProgram(program, args, env, out, err);
    if (pid == 0)
        return result;
    result.ExitCode = WaitProgram(pid, timeoutSeconds);
    if (result.ExitCode == -1) {
        result.TimedOut = true;
        KillProgram(pid);
    }
    // Read after a kill too, so a timed-out run still shows what it had written.
    result.Stdout = ReadText(out);
    result.Stderr = ReadText(err);
    return result;
}

int LinesNaming(const std::string& text, const std::string& name)
{
    int lines = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // A line counts once however often it holds the name: "x x\nb\nx" with "x" gives 2.
        // Without a final line end the length is huge, and substr cuts it to the rest.
        if (text.substr(start, end - start).find(name) != std::string::npos)
            ++lines;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::optional<std::string> LocalePath(const std::string& name)
{
    if (locale_t system = newlocale(LC_ALL_MASK, name.c_str(), nullptr)) {
        freelocale(system);
        return std::string();
    }
    // Built once per test executable, into a folder that lives as long as it does.
    static ScratchDir folder;
    const fs::path built = folder / name;
    if (!fs::exists(built)) {
        // "de_DE.UTF-8" splits into the source "de_DE" and the charmap "UTF-8"; a name without a
        // dot is used whole, with UTF-8.
        const size_t dot = name.find('.');
        const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
        // -c: the locale data of some languages draws warnings that do not matter here.
        RunProgram("localedef", {"-c", "-i", name.substr(0, dot), "-f", charmap, built.string()}, {},
                   120.0);
    }
    // The built file decides, not localedef's exit status, which can be non-zero for mere
    // warnings.
    if (!fs::exists(built / "LC_NUMERIC"))
        return std::nullopt;
    // The parent folder is returned because LOCPATH is searched for a subfolder with the locale's
    // name.
    return folder.Str();
}

}  // namespace testsupport
