#pragma once
// What the end-to-end tests share: settings files built byte by byte, the program run
// from a copy of its own against a generated game on the test's private X server,
// root-window screenshots and a foreign parent window.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/CloseRequest.h"
#include "support/GameFixture.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"

namespace e2e {

namespace fs = std::filesystem;

// One environment for the whole executable, however many sources include this.
inline ::testing::Environment* const gDisplayEnv =
    ::testing::AddGlobalTestEnvironment(new testsupport::PrivateDisplayEnvironment);

constexpr int ScreenW = 1280;  // the private server's screen
constexpr int ScreenH = 800;

// --- Record-store files ("OID1") ----------------------------------------------------

// A string as the store writes it: 16-bit length, then (when not empty) the flag byte 0
// and the characters.
inline std::vector<uint8_t> Str16(const std::string& s)
{
    std::vector<uint8_t> b = {static_cast<uint8_t>(s.size() & 0xFF),
                              static_cast<uint8_t>((s.size() >> 8) & 0xFF)};
    if (!s.empty()) {
        b.push_back(0);
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

inline std::vector<uint8_t> Int32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

struct OIDValue {
    std::string Name;
    std::string Handler;  // "String", "Binary", ...
    std::vector<uint8_t> Payload;
};

inline std::vector<uint8_t> OIDFile(const std::vector<OIDValue>& values)
{
    std::vector<uint8_t> b = {4, 'O', 'I', 'D', '1', 1, static_cast<uint8_t>(values.size()),
                              static_cast<uint8_t>(values.size() >> 8), 0, 0};
    for (const OIDValue& v : values) {
        b.push_back(1);
        for (const auto& part : {Str16(v.Name), Str16(v.Handler)}) b.insert(b.end(), part.begin(), part.end());
        uint64_t size = v.Payload.size();
        for (int i = 0; i < 8; ++i, size >>= 8) b.push_back(static_cast<uint8_t>(size));
        b.insert(b.end(), v.Payload.begin(), v.Payload.end());
    }
    return b;
}

// A record of the settings store as it stands in the file (which keeps the names in lower
// case).
inline std::vector<uint8_t> OIDRecord(const OIDValue& Value)
{
    std::vector<uint8_t> file = OIDFile({Value});
    return {file.begin() + 10, file.end()};
}

// "mainsettings.dat" with the defaults (no pack, vsync on, no multisampling,
// semi-transparency on), music on or off, and the pack chosen by its full path.
inline std::vector<uint8_t> MainSettings(bool music = true, const std::string& pack = "")
{
    return OIDFile({{"currtexturepack", "String", Str16(pack)},
                    {"gfx_vsync", "Binary", {1}},
                    {"gfx_multisample", "Binary", {0}},
                    {"gfx_semitransparent", "Binary", {1}},
                    {"set_music", "Binary", {static_cast<uint8_t>(music ? 1 : 0)}}});
}

// "ss.dat": the scene to start with and the random switching.
inline std::vector<uint8_t> SceneSettings(const std::string& mode, bool random, int32_t seconds)
{
    return OIDFile({{"FCurrentModeStr", "String", Str16(mode)},
                    {"FRandom", "Binary", {static_cast<uint8_t>(random ? 1 : 0)}},
                    {"FRandomTime", "Binary", Int32(seconds)}});
}

// --- X clients on the private display ---------------------------------------------------

// A server a test has for itself for a while, instead of the executable's private one:
// a larger screen, or one whose resources it changes. While it stands, the programs
// run, the X clients and the screenshots below are on it.
struct ScreenInUse {
    std::string Name;
    int W = ScreenW, H = ScreenH;
};
inline const ScreenInUse*& OwnScreen()
{
    static const ScreenInUse* screen = nullptr;
    return screen;
}

inline const std::string& DisplayName()
{
    return OwnScreen() ? OwnScreen()->Name : testsupport::PrivateDisplay::Get().Name();
}
inline bool HavePrivateDisplay() { return !DisplayName().empty(); }

class ScreenOfItsOwn {
public:
    // Unshared: on a display number of this test process's own, above those the servers
    // of other tests take (each the lowest free one), so that a run which outlives its
    // server never meets another test's under the same name.
    ScreenOfItsOwn(int W, int H, bool Unshared = false)
    {
        FScreen.W = W;
        FScreen.H = H;
        const std::string size = std::to_string(W) + "x" + std::to_string(H) + "x24";
        if (!Unshared) FScreen.Name = testsupport::StartXvfb(size, FPid);
        for (int i = 0; Unshared && FScreen.Name.empty() && i < 20; ++i)
            FScreen.Name = testsupport::StartXvfb(size, FPid, {":" + std::to_string(400 + (getpid() + i) % 400)});
        if (Ok()) OwnScreen() = &FScreen;
    }
    ~ScreenOfItsOwn()
    {
        if (OwnScreen() == &FScreen) OwnScreen() = nullptr;
        testsupport::KillProgram(FPid);
        // A killed server leaves its lock and socket behind.
        if (FKilled != 0) {
            const std::string number = FScreen.Name.substr(1);
            const fs::path lock = "/tmp/.X" + number + "-lock";
            std::ifstream in(lock);
            pid_t owner = 0;
            if (in >> owner && owner == FKilled) {
                std::error_code ec;
                fs::remove("/tmp/.X11-unix/X" + number, ec);
                fs::remove(lock, ec);
            }
        }
    }
    ScreenOfItsOwn(const ScreenOfItsOwn&) = delete;
    ScreenOfItsOwn& operator=(const ScreenOfItsOwn&) = delete;
    bool Ok() const { return FPid != 0; }
    const std::string& Name() const { return FScreen.Name; }
    // Ends the server with the signal (as a logout or a kill does) and waits until it has gone.
    void End(int Signal)
    {
        if (FPid == 0) return;
        kill(FPid, Signal);
        waitpid(FPid, nullptr, 0);
        FKilled = FPid;
        FPid = 0;
    }

private:
    ScreenInUse FScreen;
    pid_t FPid = 0;
    pid_t FKilled = 0;  // the server End ended
};

inline testsupport::RunResult X(const std::string& program, const std::vector<std::string>& args)
{
    return testsupport::RunProgram(program, args, {{"DISPLAY", DisplayName()}}, 20.0);
}

inline std::string FirstLine(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    return line;
}

// The first visible window that xdotool's search finds now; "" when none.
inline std::string VisibleWindow(const std::vector<std::string>& search)
{
    std::vector<std::string> args = {"search", "--onlyvisible"};
    args.insert(args.end(), search.begin(), search.end());
    return FirstLine(X("xdotool", args).Stdout);
}

// Sends the window manager's close request (WM_DELETE_WINDOW), as a close button does.
inline void SendCloseRequest(const std::string& window)
{
    EXPECT_TRUE(testsupport::SendCloseRequest(DisplayName(), static_cast<uint32_t>(std::stoul(window))));
}

// A copy of the program with its run-time files, a HOME with a generated game (plus
// any files given, by their path below HOME, and whatever the extras' Prepare writes
// once the game is there), and the program started in the background with OpenAL's log
// on its standard error.
class ProgramRun;
struct RunExtras {
    std::function<void(const ProgramRun&)> Prepare;  // runs just before the start
    std::vector<std::string> Launcher;               // a command-line prefix (setpriv ...)
    std::string Folder = "bin";                      // the copy's folder name (any bytes)
};

class ProgramRun {
public:
    ProgramRun(const std::vector<std::string>& args, const std::string& alDriver = "null",
               bool music = true, const std::map<std::string, std::string>& extraEnv = {},
               const std::map<std::string, std::vector<uint8_t>>& homeFiles = {},
               const RunExtras& extras = {})
    {
        FDir->Bin = FDir->Dir / extras.Folder;
        fs::create_directories(Bin());
        const fs::path build = testsupport::BuildDir();
        fs::copy_file(build / "sskvs3", Exe());
        for (const char* folder : {"shaders", "textures"})
            if (fs::exists(build / folder))
                fs::copy(build / folder, Bin() / folder, fs::copy_options::recursive);
        testsupport::MakeGameInHome(Home());
        if (!music) testsupport::WriteBytes(Settings(), MainSettings(false));
        for (const auto& [name, bytes] : homeFiles) {
            fs::create_directories((Home() / name).parent_path());
            testsupport::WriteBytes(Home() / name, bytes);
        }
        std::map<std::string, std::string> env = {{"HOME", Home().string()},
                                                  {"DISPLAY", DisplayName()},
                                                  {"SSKVS3_UNATTENDED", "1"},
                                                  {"ALSOFT_DRIVERS", alDriver},
                                                  {"ALSOFT_LOGLEVEL", "3"}};
        env.insert(extraEnv.begin(), extraEnv.end());
        if (extras.Prepare) extras.Prepare(*this);
        FEnv = env;
        Start(extras.Launcher, args);
    }
    // Another run of the same copy of the program on the same HOME, started now while
    // the first may still run, with its standard error in a file of its own.
    ProgramRun(const ProgramRun& installed, const std::vector<std::string>& args)
        : FDir(installed.FDir), FEnv(installed.FEnv), FErr("stderr-" + std::to_string(++FDir->Runs) + ".txt")
    {
        Start({}, args);
    }
    ~ProgramRun() { testsupport::KillProgram(FPid); }

    fs::path Home() const { return FDir->Dir / "home"; }
    fs::path Bin() const { return FDir->Bin; }
    fs::path Exe() const { return Bin() / "sskvs3"; }
    fs::path Settings() const { return Bin() / "mainsettings.dat"; }
    fs::path Err() const { return FDir->Dir / FErr; }
    std::string Stderr() const { return testsupport::ReadText(Err()); }
    bool HasReports() const { return fs::exists(Home() / "sskvs3" / "logs"); }
    // The texts of the error reports the program wrote.
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> texts;
        const fs::path logs = Home() / "sskvs3" / "logs";
        if (fs::is_directory(logs))
            for (const fs::directory_entry& report : fs::directory_iterator(logs))
                texts.push_back(testsupport::ReadText(report.path()));
        return texts;
    }
    int Pid() const { return FPid; }

    // The program's viewable window; "" when it ended or none appeared.
    std::string WaitForWindow(const std::vector<std::string>& search)
    {
        for (int i = 0; i < 300; ++i) {
            if (!StillRunning(0.05)) {
                ADD_FAILURE() << "ended before showing a window: " << Stderr();
                return "";
            }
            const std::string id = VisibleWindow(search);
            if (!id.empty()) return id;
        }
        ADD_FAILURE() << "no window appeared";
        return "";
    }
    bool StillRunning(double seconds)
    {
        if (FPid == 0) return false;
        const int status = testsupport::WaitProgram(FPid, seconds, &FCpuSeconds);
        if (status == -1) return true;
        FStatus = status;
        FPid = 0;
        return false;
    }
    // The processor time the program has used so far (all of it once it has ended).
    double CpuSeconds() const { return FPid == 0 ? FCpuSeconds : testsupport::ProgramCpuSeconds(FPid); }
    // Asks the window to close, as its close button does.
    void Close(const std::string& window) { SendCloseRequest(window); }
    // The exit status once it ended by itself (a guard, not a speed limit), -1 otherwise.
    int Wait()
    {
        StillRunning(30.0);
        return FPid == 0 ? FStatus : -1;
    }

private:
    void Start(std::vector<std::string> command, const std::vector<std::string>& args)
    {
        command.push_back(Exe().string());
        command.insert(command.end(), args.begin(), args.end());
        const std::string program = command.front();
        command.erase(command.begin());
        FPid = testsupport::StartProgram(program, command, FEnv, "", Err().string());
    }
    // The installation and HOME, which every run of it shares.
    struct Installation {
        testsupport::ScratchDir Dir;
        fs::path Bin;  // the copy of the program
        int Runs = 1;
    };
    std::shared_ptr<Installation> FDir = std::make_shared<Installation>();
    std::map<std::string, std::string> FEnv;
    std::string FErr = "stderr.txt";
    int FPid = 0;
    int FStatus = -1;
    double FCpuSeconds = 0.0;
};

// The largest memory the process has held, in MiB; -1 once it is gone.
inline long PeakMiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

// Ends the screensaver as a user does (xdotool's arguments), and checks that it ended
// normally without a report. Answers the processor seconds the program spent from the
// key to its end: how promptly it obeyed, which a busy machine does not stretch as it
// stretches the clock's time.
inline double EndWithAKeyRelease(ProgramRun& run, const std::string& window,
                                 const std::vector<std::string>& ending = {"key", "space"})
{
    X("xdotool", {"windowfocus", window});
    const double before = run.CpuSeconds();
    X("xdotool", ending);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
    EXPECT_EQ(run.Stderr().find("An Error Occured"), std::string::npos) << run.Stderr();
    return run.CpuSeconds() - before;
}

// What a prompt end after the key may cost in processor seconds: a frame and the
// clean-up take well under one, a frame the data made slow takes many.
inline constexpr double PromptEndCpuSeconds = 5.0;

// --- Screenshots ------------------------------------------------------------------------

struct Pixel {
    int R, G, B;
    bool operator==(const Pixel&) const = default;
};

// The root window as raw RGB bytes.
class Screenshot {
public:
    Screenshot() : FW(OwnScreen() ? OwnScreen()->W : ScreenW), FH(OwnScreen() ? OwnScreen()->H : ScreenH)
    {
        testsupport::ScratchDir tmp;
        const fs::path file = tmp / "root.rgb";
        X("import", {"-window", "root", "-depth", "8", ("rgb:" + file.string())});
        FBytes = testsupport::ReadBytes(file);
    }
    bool Ok() const { return FBytes.size() == size_t(FW) * FH * 3; }
    Pixel At(int x, int y) const
    {
        const size_t i = (size_t(y) * FW + x) * 3;
        return {FBytes[i], FBytes[i + 1], FBytes[i + 2]};
    }

private:
    int FW, FH;
    std::vector<uint8_t> FBytes;
};

inline const Pixel RootBlack{0, 0, 0};  // the bare server's root window
inline const Pixel White{255, 255, 255};
// What every frame is cleared to before the scene draws (the dialog's forms' colour too).
inline const Pixel ClearedFrame{155, 147, 206};

// Points of a grid over the rectangle (x, y, w, h), its edges included.
inline std::vector<std::pair<int, int>> Grid(int x, int y, int w, int h, int steps = 8)
{
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j)
            points.push_back({x + (w - 1) * i / steps, y + (h - 1) * j / steps});
    return points;
}

// Every pixel of the rectangle's outermost rows and columns: where what stands below
// shows when the window drawn into comes a pixel short.
inline std::vector<std::pair<int, int>> Edges(int x, int y, int w, int h)
{
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < w; ++i)
        points.insert(points.end(), {{x + i, y}, {x + i, y + h - 1}});
    for (int j = 0; j < h; ++j)
        points.insert(points.end(), {{x, y + j}, {x + w - 1, y + j}});
    return points;
}

// Waits until every one of the points differs from the given colours (the frames are
// then on screen); returns the last screenshot's first offending point and how many
// offend, if any.
inline std::string WaitForPixels(const std::vector<std::pair<int, int>>& points,
                                 const std::vector<Pixel>& notThese)
{
    std::string problem = "no screenshot";
    for (int attempt = 0; attempt < 50; ++attempt) {
        Screenshot shot;
        if (shot.Ok()) {
            problem.clear();
            int offending = 0;
            for (const auto& [px, py] : points) {
                const Pixel p = shot.At(px, py);
                if (std::find(notThese.begin(), notThese.end(), p) == notThese.end()) continue;
                if (offending++ == 0)
                    problem = "(" + std::to_string(px) + "," + std::to_string(py) + ") is " +
                              std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B);
            }
            if (offending == 0) return "";
            problem += " (" + std::to_string(offending) + " pixels so)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return problem;
}

// Waits until every grid point of the rectangle differs from the given colours; with
// Edges, every pixel of its edges too.
inline std::string WaitForDrawing(int x, int y, int w, int h, const std::vector<Pixel>& notThese,
                                  bool edges = false)
{
    std::vector<std::pair<int, int>> points = Grid(x, y, w, h);
    if (edges) {
        const auto more = Edges(x, y, w, h);
        points.insert(points.end(), more.begin(), more.end());
    }
    return WaitForPixels(points, notThese);
}

// A window's place as the X server has it: its corner from the root window's and from
// its parent's, and its size.
struct WindowPlace {
    int X = -1, Y = -1, RelX = -1, RelY = -1, W = -1, H = -1;
    bool operator==(const WindowPlace&) const = default;
};
inline WindowPlace PlaceOf(const std::string& Id)
{
    WindowPlace place;
    std::istringstream info(X("xwininfo", {"-id", Id}).Stdout);
    for (std::string line; std::getline(info, line);) {
        const auto value = [&line](const std::string& key, int& v) {
            const size_t at = line.find(key);
            if (at != std::string::npos) v = std::atoi(line.c_str() + at + key.size());
        };
        value("Absolute upper-left X:", place.X);
        value("Absolute upper-left Y:", place.Y);
        value("Relative upper-left X:", place.RelX);
        value("Relative upper-left Y:", place.RelY);
        value("Width:", place.W);
        value("Height:", place.H);
    }
    return place;
}
inline std::ostream& operator<<(std::ostream& os, const WindowPlace& p)
{
    return os << p.W << "x" << p.H << " at " << p.X << "," << p.Y << " (" << p.RelX << "," << p.RelY
              << " in its parent)";
}

// --- A foreign parent window ------------------------------------------------------------

// A plain X client window (xlogo: white, with a black logo), as the preview's parent or
// as something on the desktop.
class Parent {
public:
    Parent(int x, int y, int w, int h)
    {
        const std::string geometry =
            std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
        FPid = testsupport::StartProgram("xlogo", {"-geometry", geometry}, {{"DISPLAY", DisplayName()}},
                                         "/dev/null", "/dev/null");
        for (int i = 0; i < 200 && FId.empty() && FPid > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            FId = FirstLine(X("xdotool", {"search", "--onlyvisible", "--class", "xlogo"}).Stdout);
        }
    }
    ~Parent() { Kill(); }
    // The client area in root coordinates (xwininfo gives the corner outside the border).
    struct Area {
        int X = 0, Y = 0, W = 0, H = 0;
    };
    Area ClientArea() const
    {
        const std::string info = X("xwininfo", {"-id", FId}).Stdout;
        const auto value = [&info](const std::string& key) {
            const size_t at = info.find(key);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
        };
        const int border = value("Border width:");
        return {value("Absolute upper-left X:") + border, value("Absolute upper-left Y:") + border,
                value("Width:"), value("Height:")};
    }
    void Kill()
    {
        testsupport::KillProgram(FPid);
        FPid = 0;
    }
    const std::string& Id() const { return FId; }

private:
    int FPid = 0;
    std::string FId;
};

}  // namespace e2e
