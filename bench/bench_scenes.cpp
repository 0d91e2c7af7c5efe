// Figures for the five scenes: frames per second of the real frame procedure for each
// scene held fixed, at 1280 x 720 and 1920 x 1080, against the floor of a cleared frame
// (clear and swap, no scene), repeated and summed up as median and range with the
// machine they were taken on; then the slowest of each scene's first frames and the
// steady frames, without and with the background handed to the driver before the scene.
// Vsync is off. With --screenshots DIR it saves one PNG per scene at 1280 x 720 instead
// (add --measure to do both).
//
// Needs a display with room for 1920 x 1080 (xvfb-run -a -s "-screen 0 1920x1080x24")
// and the generator tools/kvgamegen of the same build, unless --game names a game folder.
// HOME is pointed at a scratch folder, so no user file is read or written.
#include <epoxy/gl.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_Versions.h"
#include "audio/KVS3_SoundSystem.h"
#include "foundation/CommonOID.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Capture.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Application.h"
#include "platform/Messages.h"
#include "platform/Random.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "scenes/KVS3_TitleScreen.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"
#include "sampledata/SampleData.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string Game;         // a game folder to use instead of a generated one
    std::string Screenshots;  // folder for the pictures; empty: none
    bool Measure = true;
    bool PerFace = false;     // blocks drawn face by face, as without batching
    bool NoFlush = false;     // each frame handed to the driver whole
    std::string Scene;        // only the scene of this name; empty: every scene
    int Runs = 3;             // measurements of every figure; the summary takes the median
    int Skip = 480;           // frames drawn and not timed before each figure
    int Frames = 300;         // frames timed per figure
    double ShotSeconds = 4.0; // scene time before a picture is taken
};

const char* kUsage =
    "Usage: bench_scenes [--game DIR] [--runs N] [--skip N] [--frames N] [--per-face]\n"
    "                    [--scene NAME] [--no-flush]\n"
    "                    [--screenshots DIR [--shot-seconds S] [--measure]]\n"
    "\n"
    "Measures the time per frame of each scene at 1280x720 and 1920x1080 against a\n"
    "cleared frame, N times (--runs, default 3), and prints the median and range of each\n"
    "figure with the machine's processor, cores and load. The scene clock advances 1/60 s\n"
    "a frame; frames N (default 480, when\n"
    "every particle is awake) to N + M (default M = 300) are timed. --per-face draws the\n"
    "blocks face by face, as where the batched program cannot be made; --no-flush hands each\n"
    "frame to the driver whole, not the background of the falling blocks and the block field\n"
    "first; --scene measures only the\n"
    "scene of that name (as \"Falling Blocks\"), for profiling.\n"
    "Then it times each of the first 120 frames of every scene alone on a new context,\n"
    "without and with the background handed to the driver first, and prints the slowest,\n"
    "in each run and of each frame's median over the runs; and the steady frames without\n"
    "and with it, in alternating blocks in this process.\n"
    "--game uses that game folder (default: one made by kvgamegen);\n"
    "--screenshots saves <scene>.png per scene at 1280x720 after S seconds of animation\n"
    "(default 4; longer for the logo and the falling blocks) and skips the\n"
    "measuring unless --measure is given as well.\n";

bool ParseOptions(int argc, char** argv, Options& Opt)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto count = [&](int& Out) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 0 || v > 100000) return false;
            Out = static_cast<int>(v);
            return true;
        };
        auto number = [&](double& Out) {
            // Seconds with a point, whatever the locale says.
            const std::string_view text = argv[++i];
            double v = 0.0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (error != std::errc() || end != text.data() + text.size() || !(v > 0.0) || v > 600.0)
                return false;
            Out = v;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--game" && hasValue) {
            Opt.Game = argv[++i];
        } else if (arg == "--screenshots" && hasValue) {
            Opt.Screenshots = argv[++i];
        } else if (arg == "--measure") {
            Opt.Measure = true;
            continue;
        } else if (arg == "--no-flush") {
            Opt.NoFlush = true;
        } else if (arg == "--per-face") {
            Opt.PerFace = true;
        } else if (arg == "--scene" && hasValue) {
            Opt.Scene = argv[++i];
        } else if (arg == "--runs" && hasValue) {
            if (!count(Opt.Runs) || Opt.Runs == 0) return false;
        } else if (arg == "--skip" && hasValue) {
            if (!count(Opt.Skip)) return false;
        } else if (arg == "--frames" && hasValue) {
            if (!count(Opt.Frames) || Opt.Frames == 0) return false;
        } else if (arg == "--shot-seconds" && hasValue) {
            if (!number(Opt.ShotSeconds)) return false;
        } else {
            return false;
        }
    }
    return true;
}

double SecondsSince(Clock::time_point Start)
{
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// One pass of the screensaver loop's message handling: at most one message.
void PumpOneMessage()
{
    MSG msg;
    if (PeekMessage(msg, 0, PM_REMOVE) && msg.message != WM_QUIT) {
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
}

// The scene clock: every frame takes exactly 1/60 s, however long it takes to draw.
constexpr int64_t kTicksPerSecond = 60000;
int64_t gTicks = 0;

void SteadyFrame()
{
    gTicks += kTicksPerSecond / 60;
    RenderFrame();
}

TKVS3_SM_TitleScreen* gTitle = nullptr;

// The title screen's 64 panorama passes and nothing else of it: the floor its frame
// cannot go below while it draws them.
void PanoramaFrame()
{
    gTicks += kTicksPerSecond / 60;
    OGL->Clear();
    gTitle->DrawPanoramaPasses();
    OGL->RestorePerspective();
    OGL->Resize(OGL->Width, OGL->Height);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    OGL->SwapBuffers();
}

// A frame with no scene: what the frame procedure costs at the least.
void ClearedFrame()
{
    gTicks += kTicksPerSecond / 60;
    OGL->Clear();
    OGL->SwapBuffers();
}

struct Figure {
    int Frames = 0;
    double Seconds = 0.0;
    double Fps() const { return Seconds > 0.0 ? Frames / Seconds : 0.0; }
    double MsPerFrame() const { return Frames > 0 ? Seconds * 1000.0 / Frames : 0.0; }
};

// Draws Skip frames, then times Frames more.
Figure Measure(void (*Frame)(), int Skip, int Frames)
{
    for (int i = 0; i < Skip; ++i) {
        PumpOneMessage();
        Frame();
    }
    glFinish();
    Figure f;
    const Clock::time_point start = Clock::now();
    for (; f.Frames < Frames; ++f.Frames) {
        PumpOneMessage();
        Frame();
    }
    // Frames the driver still holds count toward the time they were drawn in.
    glFinish();
    f.Seconds = SecondsSince(start);
    return f;
}

// The first frames of a scene on a new context, each timed alone (the driver finishes
// each before the next begins): where a one-time cost shows, such as a scene's start, a
// program's first use.
constexpr int kFirstFrames = 120;

struct FirstFrames {
    double Slowest = 0.0;       // ms
    int At = 0;                 // its frame, counted from 1
    double SlowestLater = 0.0;  // of the frames after the first
    int LaterAt = 0;
    std::vector<double> Ms;     // every frame, for the per-frame median across runs
};

FirstFrames TimeFirstFrames(int Frames)
{
    FirstFrames f;
    glFinish();
    for (int i = 1; i <= Frames; ++i) {
        const Clock::time_point start = Clock::now();
        PumpOneMessage();
        SteadyFrame();
        glFinish();
        const double ms = SecondsSince(start) * 1000.0;
        f.Ms.push_back(ms);
        if (ms > f.Slowest) {
            f.Slowest = ms;
            f.At = i;
        }
        if (i > 1 && ms > f.SlowestLater) {
            f.SlowestLater = ms;
            f.LaterAt = i;
        }
    }
    return f;
}

// "Rotating Cube" -> "rotating_cube".
std::string FileStem(const std::string& Name)
{
    std::string s;
    for (char c : Name) {
        if (c >= 'A' && c <= 'Z')
            s += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            s += c;
        else if (!s.empty() && s.back() != '_')
            s += '_';
    }
    return s;
}

// The frame just presented, as the X server shows it: the window sits at the top-left
// corner of the screen. (The frame procedure swaps at its end, so the back buffer no
// longer holds the frame, and the software driver's front buffer cannot be read back.)
bool SaveScreen(int W, int H, const fs::path& File)
{
    glFinish();
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QImage image = screen->grabWindow(0, 0, 0, W, H).toImage();
    if (image.width() != W || image.height() != H) return false;
    return image.save(QString::fromStdString(File.string()), "PNG");
}

// The entry's choice for missing "models.dat" / "blocks.dat" is a single one-sided model
// and one block of ID 0, which shows next to nothing. When the data folder has no files
// of its own, show the game's textures on full cubes instead: the sample data, one block
// per texture.
void LoadOrMakeBlocks()
{
    std::error_code ec;
    const std::string models = GetDataDir() + "models.dat";
    const std::string blocks = GetDataDir() + "blocks.dat";
    if (fs::exists(models, ec) && fs::exists(blocks, ec)) {
        Models->LoadFromFile(models);
        Blocks->LoadFromFile(blocks);
        return;
    }
    std::vector<std::string> textures;
    const int count = BlockFSL ? BlockFSL->Count() : 0;
    for (int i = 0; i < count; ++i) {
        TFSLItem item;
        BlockFSL->GetItem(i, item);
        textures.push_back(item.Name);
    }
    sampledata::AddSampleModelAndBlocks(textures);
}

// The run-time files the graphics load from beside the executable; the build keeps them
// one folder up, beside sskvs3.
void CopyRuntimeFiles(const fs::path& ExeDir)
{
    for (const char* folder : {"shaders", "textures"}) {
        const fs::path from = ExeDir / ".." / folder;
        if (!fs::is_directory(from)) continue;
        fs::create_directories(ExeDir / folder);
        for (const auto& e : fs::directory_iterator(from))
            if (e.is_regular_file())
                fs::copy_file(e.path(), ExeDir / folder / e.path().filename(),
                              fs::copy_options::overwrite_existing);
    }
}

class RenderTarget {
public:
    RenderTarget(int AWidth, int AHeight)
        : W(AWidth), H(AHeight),
          Window(0, AWidth, AHeight, nullptr, "sskvs3 scenes", 0, WS_POPUP | WS_VISIBLE, 0, 0)
    {
        if (!Window.Created) return;
        InitGLScene(Window.Handle, W, H);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    ~RenderTarget()
    {
        // The scene manager, the model buffer and the atlas go while their context is
        // still current (it is the only one); the next start-up makes them again.
        if (Renderer) Renderer->Unload();
        if (Models) Models->FreeVBO();
        BlockAtlas.reset();
        FreeOGL();
    }
    bool Ready() const { return Window.Created && OGLReady() && !GLTooOld; }

    const int W, H;

private:
    TOGL_Window Window;
};

struct Row {
    std::string Scene;
    int W = 0, H = 0;
    Figure F;
    double FloorMs = 0.0;
    int Run = 1;
    double Ratio() const { return FloorMs > 0.0 ? F.MsPerFrame() / FloorMs : 0.0; }
};

void PrintRow(const Row& R)
{
    const std::string res = std::to_string(R.W) + "x" + std::to_string(R.H);
    std::printf("%-4d %-16s %-10s %7d %9.1f %10.2f %9.2f\n", R.Run, R.Scene.c_str(),
                res.c_str(), R.F.Frames, R.F.Fps(), R.F.MsPerFrame(), R.Ratio());
    std::fflush(stdout);
}

// One scene at one size over the runs.
struct Summary {
    std::string Scene;
    int W = 0, H = 0;
    double MedianMs = 0.0, MedianRatio = 0.0, LowRatio = 0.0, HighRatio = 0.0;
};

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n == 0 ? 0.0 : n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2.0;
}

// "Falling Blocks   1280x720": the scene and resolution columns of a summary row.
std::string SceneLabel(const std::string& Scene, int W, int H)
{
    std::string label = Scene;
    label.resize(std::max<size_t>(label.size(), 16), ' ');
    return label + " " + std::to_string(W) + "x" + std::to_string(H);
}

// The rows of the first run in their order, each with the figures of all runs.
std::vector<Summary> Summarise(const std::vector<Row>& Rows)
{
    std::vector<Summary> out;
    for (const Row& first : Rows) {
        if (first.Run != 1) continue;
        std::vector<double> ms, ratios;
        for (const Row& r : Rows)
            if (r.Scene == first.Scene && r.W == first.W) {
                ms.push_back(r.F.MsPerFrame());
                ratios.push_back(r.Ratio());
            }
        out.push_back({first.Scene, first.W, first.H, Median(ms), Median(ratios),
                       *std::min_element(ratios.begin(), ratios.end()),
                       *std::max_element(ratios.begin(), ratios.end())});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!opt.Screenshots.empty()) {
        bool measureAsked = false;
        for (int i = 1; i < argc; ++i)
            measureAsked = measureAsked || std::string(argv[i]) == "--measure";
        opt.Measure = measureAsked;
    }
    // No message box may wait for a click, and no sound device is wanted.
    setenv("SSKVS3_UNATTENDED", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);

    const fs::path work = fs::temp_directory_path() / ("bench_scenes_" + std::to_string(::getpid()));
    const fs::path home = work / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);

    const fs::path exeDir = ExecutableDir();
    if (opt.Game.empty()) {
        const fs::path gamegen = exeDir / ".." / "tools" / "kvgamegen";
        const std::string command = "\"" + gamegen.string() + "\" --out \"" +
                                    (home / ".kelvaro").string() + "\" --seed 1 --packs 0 > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "bench_scenes: %s failed\n", gamegen.c_str());
            return 1;
        }
    } else {
        fs::create_directory_symlink(fs::absolute(opt.Game), home / ".kelvaro");
    }
    CopyRuntimeFiles(exeDir);

    // The unit initializations, in the entry's order; HOME is set first so the folders
    // land in the scratch home.
    Init_Z8_Timer();
    Init_CommonOID();
    Init_KVS3_GlobalVars();
    Init_KVS3_Dirs();
    Init_KVS3_Error();
    Init_KVS3_Versions();
    Init_KVS3_FileSystem();
    Init_KVS3_Models();
    Init_KVS3_Renderer();
    Init_KVS3_Blocks();
    Init_KVS3_SoundSystem();

    SetRandSeed(1);  // the same scenes in every run
    Z8Timer = std::make_unique<TZ8_Timer>(kTicksPerSecond, [] { return gTicks; });
    Z8Timer->ClampFrameTime = true;
    TKVS_BlockBatch::ForcePerFace = opt.PerFace;
    TKVS3_Renderer::FlushBackgrounds = !opt.NoFlush;
    TApplication app(argc, argv);
    ErrorLog = std::make_unique<TKVS3_ErrorLog>();
    CaptureDesktopImage();  // the "Screen Capture" background, as the entry takes it

    // Caches into the scratch folder, and the settings the figures are taken with.
    ProgramCacheDir = (work / "cache").string() + "/";
    GFX_VSYNC = false;
    GFX_MULTISAMPLE = 0;
    SET_MUSIC = false;
    IsPreview = false;

    // The start-up the entry runs for the screensaver mode.
    Versions = std::make_unique<TKVS3_Versions>(GetGameDir() + "versions/");
    if (Versions->Count() < 1) {
        std::fprintf(stderr, "bench_scenes: no game version in %s\n", GetGameDir().c_str());
        return 1;
    }
    FileSystem->Setup(PCharToStr(GameDir), false);
    CurrTexturePackIndex = 0;
    BlockFSL = std::make_unique<TKVS3_FSL>(":.png;:.jpg;:.bmp;");
    FileSystem->ListFolder(BlockTextureFolder, CurrTexturePackIndex, BlockFSL, true);
    PackedImage = std::make_unique<TKVS_PackedImage>();
    BuildGlobalPacked(BlockFSL.get());
    LoadOrMakeBlocks();
    Renderer->LoadSettings();

    const int scenes = Renderer->ModeCount();
    if (opt.Measure) {
        const TProcessorInfo cpu = QueryProcessorInfo();
        double load[3] = {};
        const bool hasLoad = getloadavg(load, 3) == 3;
        std::printf("machine: %s, %ld cores online, ",
                    cpu.Name.empty() ? "processor unknown" : cpu.Name.c_str(),
                    sysconf(_SC_NPROCESSORS_ONLN));
        if (hasLoad)
            std::printf("load average %.2f at the start\n", load[0]);
        else
            std::printf("load average unknown\n");
        std::vector<Row> rows;  // every run's rows, run after run
        const int sizes[2][2] = {{1280, 720}, {1920, 1080}};
        bool header = false;
        for (int run = 1; run <= opt.Runs; ++run) {
            for (const auto& size : sizes) {
                RenderTarget target(size[0], size[1]);
                if (!target.Ready()) {
                    std::fprintf(stderr, "bench_scenes: no OpenGL 3.0 window of %dx%d\n",
                                 size[0], size[1]);
                    return 1;
                }
                if (!header) {
                    std::printf("scenes benchmark: %s, OpenGL %s, vsync off, blocks %s, "
                                "backgrounds %s, frames %d to %d of 1/60 s timed, %d runs\n\n",
                                GLRenderer.c_str(), GLVersionText.c_str(),
                                Renderer->BlockBatch && Renderer->BlockBatch->Batched()
                                    ? "batched" : "face by face",
                                opt.NoFlush ? "in the frame" : "handed over first where the scene asks",
                                opt.Skip, opt.Skip + opt.Frames, opt.Runs);
                    std::printf("%-4s %-16s %-10s %7s %9s %10s %9s\n", "run", "scene",
                                "resolution", "frames", "fps", "ms/frame", "x floor");
                    header = true;
                }
                // The floor is taken before and after the scenes and the faster figure
                // kept, so a slow start of a fresh window does not flatter the scenes.
                Row floor{"(cleared frame)", target.W, target.H,
                          Measure(&ClearedFrame, opt.Skip, opt.Frames), 0.0, run};
                std::vector<Row> sceneRows;
                for (int i = 0; i < scenes; ++i) {
                    TKVS3_BasicRenderer* mode = Renderer->Modes[static_cast<size_t>(i)];
                    if (!opt.Scene.empty() && mode->Name != opt.Scene) continue;
                    Renderer->SetMode(i);
                    sceneRows.push_back(Row{mode->Name, target.W, target.H,
                                            Measure(&SteadyFrame, opt.Skip, opt.Frames), 0.0,
                                            run});
                    if (std::string(mode->ClassName()) == "TKVS3_SM_TitleScreen") {
                        gTitle = static_cast<TKVS3_SM_TitleScreen*>(mode);
                        sceneRows.push_back(Row{"(64 passes only)", target.W, target.H,
                                                Measure(&PanoramaFrame, 60, opt.Frames), 0.0,
                                                run});
                    }
                }
                const Figure again = Measure(&ClearedFrame, opt.Skip, opt.Frames);
                if (again.MsPerFrame() < floor.F.MsPerFrame()) floor.F = again;
                floor.FloorMs = floor.F.MsPerFrame();
                PrintRow(floor);
                rows.push_back(floor);
                for (Row& r : sceneRows) {
                    r.FloorMs = floor.FloorMs;
                    PrintRow(r);
                    rows.push_back(r);
                }
            }
        }
        // Each ratio is taken within its run; the summary gives their median and range.
        std::vector<Summary> summary = Summarise(rows);
        std::printf("\nmedian of %d runs (each ratio within its run):\n", opt.Runs);
        std::printf("%-16s %-10s %10s %9s %15s\n", "scene", "resolution", "ms/frame",
                    "x floor", "x floor range");
        for (const Summary& m : summary)
            std::printf("%-16s %-10s %10.2f %9.2f %7.2f - %5.2f\n", m.Scene.c_str(),
                        (std::to_string(m.W) + "x" + std::to_string(m.H)).c_str(), m.MedianMs,
                        m.MedianRatio, m.LowRatio, m.HighRatio);
        for (const Summary& title : summary) {
            if (title.Scene != "Title Screen") continue;
            for (const Summary& passes : summary)
                if (passes.W == title.W && passes.Scene == "(64 passes only)")
                    std::printf("%stitle screen at %d wide: %.1fx the cleared frame; its 64 "
                                "panorama passes alone %.1fx\n",
                                title.W == 1280 ? "\n" : "", title.W, title.MedianRatio,
                                passes.MedianRatio);
        }
        // The block scenes' goals: 2x in the median of the runs, and 3x in every run while
        // the machine has other work.
        const struct { double Ratio; bool EveryRun; } goals[] = {{2.0, false}, {3.0, true}};
        for (const auto& goal : goals)
            for (const int width : {1280, 1920}) {
                std::vector<std::string> over;
                for (const Summary& m : summary)
                    if (m.W == width && m.Scene[0] != '(' && m.Scene != "Title Screen" &&
                        (goal.EveryRun ? m.HighRatio : m.MedianRatio) > goal.Ratio)
                        over.push_back(m.Scene);
                std::printf("%sgoal: every block scene within %.0fx the cleared frame at %d wide%s: ",
                            width == 1280 ? "\n" : "", goal.Ratio, width,
                            goal.EveryRun ? " in every run" : " in the median");
                if (over.empty()) {
                    std::printf("met\n");
                } else {
                    std::printf("not met by");
                    for (size_t i = 0; i < over.size(); ++i)
                        std::printf("%s %s", i ? "," : "", over[i].c_str());
                    std::printf("\n");
                }
            }

        // The first frames, with the background handed to the driver before the scene and
        // without, each on a new context; which goes first changes from run to run.
        struct FirstRow {
            std::string Scene;
            int W = 0, Run = 1;
            bool Flush = false;
            FirstFrames F;
        };
        std::vector<FirstRow> firstRows;
        std::printf("\nthe first %d frames of each scene on a new context, each frame timed "
                    "alone, without and with the background handed over before the scene:\n",
                    kFirstFrames);
        std::printf("%-4s %-16s %-10s %-5s %18s %24s\n", "run", "scene", "resolution", "flush",
                    "slowest ms (frame)", "slowest after the first");
        for (int run = 1; run <= opt.Runs; ++run)
            for (const auto& size : sizes)
                for (int k = 0; k < 2; ++k) {
                    const bool flush = (k == 0) == (run % 2 == 0);
                    TKVS3_Renderer::FlushBackgrounds = flush;
                    RenderTarget target(size[0], size[1]);
                    if (!target.Ready()) {
                        std::fprintf(stderr, "bench_scenes: no OpenGL 3.0 window of %dx%d\n",
                                     size[0], size[1]);
                        return 1;
                    }
                    for (int i = 0; i < scenes; ++i) {
                        TKVS3_BasicRenderer* mode = Renderer->Modes[static_cast<size_t>(i)];
                        if (!opt.Scene.empty() && mode->Name != opt.Scene) continue;
                        Renderer->SetMode(i);
                        const FirstRow r{mode->Name, target.W, run, flush,
                                         TimeFirstFrames(kFirstFrames)};
                        std::printf("%-4d %-16s %-10s %-5s %10.1f (%4d) %16.1f (%4d)\n", run,
                                    r.Scene.c_str(),
                                    (std::to_string(target.W) + "x" + std::to_string(target.H)).c_str(),
                                    flush ? "on" : "off", r.F.Slowest, r.F.At, r.F.SlowestLater,
                                    r.F.LaterAt);
                        std::fflush(stdout);
                        firstRows.push_back(r);
                    }
                }
        TKVS3_Renderer::FlushBackgrounds = !opt.NoFlush;
        // A cost of the program's own comes back at the same frame in every run; a hiccup
        // of the machine lands on any frame. So each frame's time is the median over the
        // runs, and the slowest of those medians is what the scene itself costs.
        std::printf("\nmedian of %d runs, ms: slowest of the first %d frames / slowest after "
                    "the first, without and with the flush\n", opt.Runs, kFirstFrames);
        std::printf("%-16s %-10s %20s %20s %14s\n", "scene", "resolution", "off", "on",
                    "on - off");
        struct PerFrame {
            double First = 0.0, Later = 0.0;
            int LaterAt = 0;
        };
        struct PerFrameRow {
            std::string Label;
            PerFrame P[2];
        };
        std::vector<PerFrameRow> perFrame;
        double worstLater = -1e9;
        std::string worstScene;
        for (const Summary& m : summary) {
            if (m.Scene[0] == '(') continue;
            std::vector<double> slowest[2], later[2];
            std::vector<const FirstFrames*> runs[2];
            for (const FirstRow& r : firstRows)
                if (r.Scene == m.Scene && r.W == m.W) {
                    slowest[r.Flush].push_back(r.F.Slowest);
                    later[r.Flush].push_back(r.F.SlowestLater);
                    runs[r.Flush].push_back(&r.F);
                }
            if (slowest[0].empty() || slowest[1].empty()) continue;
            const std::string label = SceneLabel(m.Scene, m.W, m.H);
            std::printf("%-27s %9.1f / %7.1f %9.1f / %7.1f %6.1f / %5.1f\n", label.c_str(),
                        Median(slowest[0]), Median(later[0]), Median(slowest[1]),
                        Median(later[1]), Median(slowest[1]) - Median(slowest[0]),
                        Median(later[1]) - Median(later[0]));
            PerFrameRow row{label, {}};
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < kFirstFrames; ++i) {
                    std::vector<double> at;
                    for (const FirstFrames* f : runs[k])
                        if (static_cast<size_t>(i) < f->Ms.size()) at.push_back(f->Ms[static_cast<size_t>(i)]);
                    const double ms = Median(at);
                    if (i == 0) {
                        row.P[k].First = ms;
                    } else if (ms > row.P[k].Later) {
                        row.P[k].Later = ms;
                        row.P[k].LaterAt = i + 1;
                    }
                }
            const double gap = row.P[1].Later - row.P[0].Later;
            if (gap > worstLater) {
                worstLater = gap;
                worstScene = m.Scene + " at " + std::to_string(m.W) + " wide";
            }
            perFrame.push_back(row);
        }
        std::printf("\neach frame's median over the %d runs, ms: the first frame / the slowest "
                    "frame after it (frame), without and with the flush\n", opt.Runs);
        std::printf("%-27s %21s %21s %14s\n", "scene", "off", "on", "on - off");
        for (const PerFrameRow& row : perFrame)
            std::printf("%-27s %6.1f / %5.1f (%4d) %6.1f / %5.1f (%4d) %6.1f / %5.1f\n",
                        row.Label.c_str(), row.P[0].First, row.P[0].Later, row.P[0].LaterAt,
                        row.P[1].First, row.P[1].Later, row.P[1].LaterAt,
                        row.P[1].First - row.P[0].First, row.P[1].Later - row.P[0].Later);
        if (!worstScene.empty())
            std::printf("the flush's largest cost in a frame after the first (per-frame "
                        "medians): %.1f ms (%s)\n", worstLater, worstScene.c_str());

        // The flush in the steady frames, in this process: blocks of frames without and
        // with it, alternating, so a machine that slows down meanwhile slows both sides.
        constexpr int kPairs = 12, kBlock = 25;
        std::printf("\nsteady frames without and with the flush, paired in this process (%d "
                    "blocks of %d frames each way, alternating), ms/frame:\n", kPairs, kBlock);
        std::printf("%-27s %8s %8s %20s\n", "scene", "off", "on",
                    "on - off (range)");
        for (const auto& size : sizes) {
            RenderTarget target(size[0], size[1]);
            if (!target.Ready()) continue;
            for (int i = 0; i < scenes; ++i) {
                TKVS3_BasicRenderer* mode = Renderer->Modes[static_cast<size_t>(i)];
                if (!opt.Scene.empty() && mode->Name != opt.Scene) continue;
                Renderer->SetMode(i);
                Measure(&SteadyFrame, opt.Skip, 0);
                std::vector<double> ms[2], gaps;
                for (int pair = 0; pair < kPairs; ++pair) {
                    double at[2] = {};
                    for (int k = 0; k < 2; ++k) {
                        const bool flush = (k == 0) == (pair % 2 == 1);
                        TKVS3_Renderer::FlushBackgrounds = flush;
                        at[flush] = Measure(&SteadyFrame, 0, kBlock).MsPerFrame();
                        ms[flush].push_back(at[flush]);
                    }
                    gaps.push_back(at[1] - at[0]);
                }
                const std::string label = SceneLabel(mode->Name, target.W, target.H);
                std::printf("%-27s %8.2f %8.2f %7.2f (%5.2f - %5.2f)\n", label.c_str(),
                            Median(ms[0]), Median(ms[1]), Median(gaps),
                            *std::min_element(gaps.begin(), gaps.end()),
                            *std::max_element(gaps.begin(), gaps.end()));
                std::fflush(stdout);
            }
        }
        TKVS3_Renderer::FlushBackgrounds = !opt.NoFlush;

        if (getloadavg(load, 3) == 3)
            std::printf("\nload average at the end: %.2f\n", load[0]);
    }

    int failures = 0;
    if (!opt.Screenshots.empty()) {
        fs::create_directories(opt.Screenshots);
        RenderTarget target(1280, 720);
        if (!target.Ready()) {
            std::fprintf(stderr, "bench_scenes: no OpenGL 3.0 window of 1280x720\n");
            return 1;
        }
        for (int i = 0; i < scenes; ++i) {
            Renderer->SetMode(i);
            TKVS3_BasicRenderer* mode = Renderer->Modes[static_cast<size_t>(i)];
            // Long enough for each animation to fill the picture: the logo restarts every
            // 10 seconds, falling blocks enter from above the window.
            const std::string cls = mode->ClassName();
            double seconds = opt.ShotSeconds;
            if (cls == "TKVS3_SM_KelvaroLogo") seconds = std::max(seconds, 9.0);
            if (cls == "TKVS3_SM_FallingBlocks") seconds = std::max(seconds, 8.0);
            if (cls == "TKVS3_SM_BlockField") seconds = std::max(seconds, 6.0);
            for (int f = 0; f < static_cast<int>(seconds * 60.0); ++f) {
                PumpOneMessage();
                SteadyFrame();
            }
            const fs::path file = fs::path(opt.Screenshots) / (FileStem(mode->Name) + ".png");
            if (SaveScreen(target.W, target.H, file)) {
                std::printf("screenshot: %s\n", file.c_str());
            } else {
                std::fprintf(stderr, "bench_scenes: could not save %s\n", file.c_str());
                ++failures;
            }
        }
    }

    // Orderly end; the main settings go beside this program, not the screensaver's.
    PackedImage.reset();
    BlockFSL.reset();
    FreeDesktopImage();
    ErrorLog.reset();
    Done_KVS3_SoundSystem();
    Done_KVS3_Blocks();
    Done_KVS3_Renderer();
    Done_KVS3_Models();
    Done_KVS3_FileSystem();
    Done_KVS3_Versions();
    Done_KVS3_Error();
    Done_KVS3_Dirs();
    std::error_code ec;
    fs::remove_all(work, ec);
    return failures == 0 ? 0 : 1;
}
