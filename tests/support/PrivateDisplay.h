#pragma once
// A virtual X server of the test process's own, so that tests sending real input with
// xdotool or setting root-window properties cannot disturb (or be disturbed by) other
// tests running in parallel on the shared display. Header only; a test executable that
// uses it registers PrivateDisplayEnvironment once (see UsePrivateDisplay).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"

namespace testsupport {

// Starts a virtual X server with one screen of the given geometry ("1280x800x24") and
// any further arguments. The server picks a free display number itself and reports it,
// so servers started in parallel never share one. Returns ":N" and sets Pid, or "" when
// it did not come up.
inline std::string StartXvfb(const std::string& Screen, pid_t& Pid,
                             const std::vector<std::string>& Extra = {})
{
    Pid = 0;
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    // Made before the fork: the child only execs.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                      "0", Screen, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), Extra.begin(), Extra.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The server ends with the test process, even one that crashed, and does not
        // hold the test runner's output pipes open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return "";
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // A guard against a server that never comes up, not a speed limit.
    while (poll(&p, 1, 20000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return "";
    }
    Pid = pid;
    return ":" + number;
}

class PrivateDisplay {
public:
    static PrivateDisplay& Get()
    {
        static PrivateDisplay display;
        Started() = true;
        return display;
    }
    // True once Get has made the server (so shutting down never starts one).
    static bool& Started()
    {
        static bool started = false;
        return started;
    }

    // ":N" of the private server, or "" when it could not be started.
    const std::string& Name() const { return FName; }
    int Width() const { return 1280; }
    int Height() const { return 800; }

    // The application object of the run, made on the private display on first use
    // (nullptr when another kind of application object exists already).
    TApplication* App()
    {
        if (Application)
            return Application;
        if (QCoreApplication::instance())
            return nullptr;
        if (!FApp) {
            static int argc = 1;
            static char arg0[] = "sskvs3-tests";
            static char* argv[] = {arg0, nullptr};
            FApp = std::make_unique<TApplication>(argc, argv);
        }
        return FApp.get();
    }

    void Stop()
    {
        FApp.reset();
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
            FPid = 0;
        }
    }

private:
    PrivateDisplay()
    {
        FName = StartXvfb("1280x800x24", FPid);
        if (!FName.empty()) {
            setenv("DISPLAY", FName.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    ~PrivateDisplay() { Stop(); }

    pid_t FPid = 0;
    std::string FName;
    std::unique_ptr<TApplication> FApp;
};

// Frees the application and stops the server after the last test, while both still
// work (the application must not outlive its display).
class PrivateDisplayEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (PrivateDisplay::Started())
            PrivateDisplay::Get().Stop();
    }
};

}  // namespace testsupport
