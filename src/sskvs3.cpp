// The program's entry: runs the unit initializations, prepares what the three start
// modes share, runs the mode chosen on the command line and cleans up.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>


#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_Versions.h"
#include "audio/KVS3_SoundSystem.h"
#include "config/FormAbout.h"
#include "config/FormConfig.h"
#include "config/FormPreview.h"
#include "foundation/CommonOID.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Capture.h"
#include "foundation/KVS3_CommandLine.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/HomeFolder.h"
#include "platform/Messages.h"
#include "platform/PlatformWindow.h"
#include "platform/ProcessExit.h"
#include "platform/Random.h"
#include "platform/SessionEnd.h"
#include "platform/Signals.h"
#include "platform/StandardStreams.h"
#include "platform/X11.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace {

// The unit finalizations still to run, in initialization order.
std::vector<void (*)()> gFinalizations;
std::unique_ptr<TApplication> gApplication;

// Set while the dialog runs: its Close then has the user's settings to save.
bool gDialogRunning = false;
// SIGTERM or SIGHUP has come to the dialog.
bool gSessionEndAsked = false;

// The window the main block frees at the end (the preview's child or the screensaver's
// window).
std::unique_ptr<TOGL_Window> RenderWindow;
RECT PreviewRect;

void InitUnit(void (*Init)(), void (*Done)())
{
    Init();
    gFinalizations.push_back(Done);
}

void InitializeUnits()
{
    InitUnit(Init_Z8_Timer, Done_Z8_Timer);
    InitUnit(Init_CommonOID, Done_CommonOID);
    InitUnit(Init_KVS3_GlobalVars, Done_KVS3_GlobalVars);
    InitUnit(Init_KVS3_Dirs, Done_KVS3_Dirs);
    InitUnit(Init_KVS3_Error, Done_KVS3_Error);
    InitUnit(Init_KVS3_Versions, Done_KVS3_Versions);
    InitUnit(Init_KVS3_FileSystem, Done_KVS3_FileSystem);
    InitUnit(Init_KVS3_Models, Done_KVS3_Models);
    InitUnit(Init_KVS3_Renderer, Done_KVS3_Renderer);
    InitUnit(Init_KVS3_Blocks, Done_KVS3_Blocks);
    InitUnit(Init_KVS3_SoundSystem, Done_KVS3_SoundSystem);
}

// The orderly halt: the main settings are written (unless the run did already), then
// every unit finalization in reverse order, then the application object, then the end
// of the process.
[[noreturn]] void HaltInOrder()
{
    // The finalizations free graphics and windows, which needs the display.
    EndIfDisplayLost();
    RemoveFatalSignalHandlers();
    SaveMainSettings();
    while (!gFinalizations.empty()) {
        void (*done)() = gFinalizations.back();
        gFinalizations.pop_back();
        try {
            done();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sskvs3: %s\n", e.what());
        }
    }
    gApplication.reset();
    std::fflush(nullptr);
    ExitProcess(0);
}

// Test-only fault injection: SSKVS3_TEST_FAULT=exception raises an exception and
// SSKVS3_TEST_FAULT=segv writes to address 16 (a real access violation), both right
// after the desktop capture, so the end-to-end tests can check the error report.
void InjectTestFault()
{
    const char* fault = std::getenv("SSKVS3_TEST_FAULT");
    if (!fault) return;
    const std::string kind = fault;
    if (kind == "exception") throw Exception("Injected fault");
    if (kind == "segv") {
        volatile uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
    }
}

}  // namespace

// True when the foreground window is exactly as wide and as high as the primary screen.
bool ForegroundIsFullScreen()
{
    const HWND foreground = GetForegroundWindow();
    if (foreground == 0) return false;
    RECT r;
    if (!GetWindowRect(foreground, r)) return false;
    return r.Right - r.Left == GetSystemMetrics(SM_CXSCREEN) &&
           r.Bottom - r.Top == GetSystemMetrics(SM_CYSCREEN);
}

// The index of the mounted archive opened from Path (letter case ignored), or 0.
int FindPackIndex(const std::string& Path)
{
    if (Path.empty() || !FileSystem) return 0;
    const std::string wanted = LowerCase(Path);
    for (int i = 0; i < FileSystem->ArchiveCount(); ++i) {
        TArchiveRec rec;
        FileSystem->GetArchiveRec(i, rec);
        if (rec.Zip && LowerCase(rec.Zip->FileName()) == wanted) return i;
    }
    return 0;
}

// Takes at most one message; true only when it was the quit message.
bool PumpOneMessage()
{
    MSG msg;
    if (!PeekMessage(msg, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) return true;
    TranslateMessage(msg);
    DispatchMessage(msg);
    return false;
}

// The model and block lists from their files, or one default entry each.
void LoadModelsAndBlocks()
{
    // A file that cannot be read counts as missing (after one line on standard error).
    const auto loadModels = [](const std::string& FileName) { Models->LoadFromFile(FileName); };
    const TFileLoad models = LoadFileOrWarn(GetDataDir() + "models.dat", loadModels);
    if (models != TFileLoad::Loaded)
        Models->Add("Model 0")->AddSide();
    const auto loadBlocks = [](const std::string& FileName) { Blocks->LoadFromFile(FileName); };
    const TFileLoad blocks = LoadFileOrWarn(GetDataDir() + "blocks.dat", loadBlocks);
    if (blocks != TFileLoad::Loaded)
        Blocks->AddBlock("Block", 0, 0);
    // What a save must tell from a change of the user's.
    NoteStartContent(GetDataDir() + "models.dat", [](TStream& Stream) {
        if (Models)
            Models->SaveToStream(Stream);
    });
    NoteStartContent(GetDataDir() + "blocks.dat", [](TStream& Stream) {
        if (Blocks)
            Blocks->SaveToStream(Stream);
    });
    Renderer->LoadSettings();
}

namespace {

void RunConfiguration()
{
    // The configuration form is the main form: its closing ends the loop.
    FrmConfig = new TFrmConfig();
    Application->CreateForm(FrmConfig);
    FrmPreview = new TFrmPreview();
    Application->CreateForm(FrmPreview);
    FrmAbout = new TFrmAbout(FrmConfig);
    Application->CreateForm(FrmAbout);
    PackedImage = std::make_unique<TKVS_PackedImage>(&FrmConfig->FAtlasPicture);
    BuildGlobalPacked(BlockFSL.get());
    LoadModelsAndBlocks();
    FrmConfig->InitConfigForm(BlockFSL.get());
    // What the dialog set while it filled its controls is not the user's change.
    RenoteStartContents();
    gDialogRunning = true;
    // A session's end that came while the form was made closes it before it shows.
    if (gSessionEndAsked)
        FrmConfig->close();
    Application->Run();
    gDialogRunning = false;
    EndIfDisplayLost();
    // The dialog saved its files when it closed; what matters next is the main
    // settings, before anything is freed.
    SaveMainSettings();
    // The forms go with the application object; the atlas must not keep their picture.
    PackedImage->Png = nullptr;
    delete FrmAbout;
    delete FrmPreview;
    delete FrmConfig;
    Application->MainForm = nullptr;
}

// The graphics and the window of the preview and screensaver modes; the graphics go
// first, while the window and its context are still there.
void FreeRenderWindow()
{
    FreeGLScene();
    ScreensaverWindow = nullptr;
    RenderWindow.reset();
}

void RunPreview()
{
    // Errors of the system's preview are dropped from here on.
    Application->OnException = nullptr;
    try {
        const HWND parent = PreviewParent;
        const bool found = GetClientRect(parent, PreviewRect);
        const int32_t width = PreviewRect.Right - PreviewRect.Left;
        const int32_t height = PreviewRect.Bottom - PreviewRect.Top;
        // A parent that is gone already, or has no pixels, gets no window.
        if (found && width > 0 && height > 0) {
            ShowWindow(parent, SW_SHOW);
            RenderWindow = std::make_unique<TOGL_Window>(parent, width, height, nullptr, "", 0,
                                                         WS_CHILD | WS_VISIBLE, 0, 0);
        }
        if (RenderWindow && RenderWindow->Created) {
            // The parent's owner may destroy it, and our window in it, at any moment: the
            // graphics start-up fails then, and the preview ends.
            InitGLScene(RenderWindow->Handle, width, height);
            if (GLTooOld) {
                FreeRenderWindow();
                HaltInOrder();
            }
            // Warm-up: the system dialog shows its parent a little after starting us. A
            // parent destroyed meanwhile never shows.
            TZ8_Timer warmUp;
            warmUp.Update();
            double elapsed = 0.0;
            while (IsWindow(parent) && !IsWindowVisible(parent)) {
                if (PumpOneMessage()) break;
                Sleep(1);
                warmUp.Update();
                elapsed += static_cast<double>(warmUp.GetFrameTime());
                if (elapsed >= 5.0) break;
            }
            // Each frame's buffers are sized for a window that is still there.
            while (IsWindowVisible(parent) && OGL->TakeWindowSize()) {
                RenderFrame();
                if (PumpOneMessage()) break;
                Sleep(1);
            }
        }
    } catch (...) {
        // Dropped: the preview simply ends.
    }
    FreeRenderWindow();
}

void RunScreensaver()
{
    try {
        if (!ForegroundIsFullScreen()) {
            auto window = std::make_unique<TKVS_Window>();
            ScreensaverWindow = window.get();
            RenderWindow = std::move(window);
            ScreensaverWindow->Execute();
        }
    } catch (...) {
        ErrorLog->Add("Unknown", false);
    }
    FreeRenderWindow();
}

// A session's end asks every window to close: a message box ends the run as its OK does,
// and the form's close saves as Close does. (A signal during the end, after the loop,
// only closes a message box still up.)
void EndDialogForTheSession()
{
    gSessionEndAsked = true;
    Application->CloseModalWindows([] {
        if (gDialogRunning)
            FrmConfig->close();
    });
}

// The end of a run whose X display went away: what the mode's own end saves (the
// dialog's Close, then the main settings), then the error log's end, which reports a save
// that failed. Nothing here may need the display.
void EndWithoutDisplay()
{
    if (gDialogRunning)
        FrmConfig->FormCloseQuery();
    SaveMainSettings();
    if (ErrorLog)
        ErrorLog->Save();
}

}  // namespace

int main(int argc, char** argv)
{
    IgnoreFileSizeLimitSignal();
    // The X server may go at any moment, the first connection's included.
    IgnoreBrokenPipeSignal();
    // Before any file is opened, so that none takes the number of a closed stream.
    OpenClosedStandardStreams();
    // First of all: nothing has been made or written yet, and without its X server the
    // toolkit would abort the process.
    if (const std::string problem = X11StartProblem(); !problem.empty()) {
        std::fprintf(stderr, "sskvs3: %s\n", problem.c_str());
        ExitProcess(1);
    }
    SetProgramArguments(argc, argv);
    // The user's files live below the home folder, never below wherever we were started.
    if (const std::string problem = SettleHomeFolder(); !problem.empty()) {
        std::fprintf(stderr, "sskvs3: %s\n", problem.c_str());
        ExitProcess(1);
    }
    InitializeUnits();

    Randomize();
    Z8Timer->ClampFrameTime = true;
    // The display may go while the toolkit connects to it, and any moment after.
    WatchDisplay(EndWithoutDisplay);
    InstallFatalSignalHandlers();
    gApplication = std::make_unique<TApplication>(argc, argv);
    WatchDisplayConnection();
    ErrorLog = std::make_unique<TKVS3_ErrorLog>();
    InstallErrorLogSignalReport();
    TKVS3_ErrorScope mainScope("Unknown");
    try {
        Application->OnException = [](std::exception_ptr E) { ErrorLog->OnExceptionEvent(E); };
        ParseCommandLine();
        IsPreview = StartMode == 1;
        // The dialog takes them in every loop from here on, a message box's too; "/s" and
        // "/p" end at once, as the screensaver daemon expects each time the screen is
        // given back.
        if (StartMode == 0) {
            HoldTerminationSignals();
            TakeTerminationSignals(EndDialogForTheSession);
        }
        // A fault in the system's preview is dropped like its exceptions.
        TKVS3_ErrorScope previewScope("Unknown", IsPreview);
        CaptureDesktopImage();
        InjectTestFault();

        // Without a game folder there is no versions folder to read (not one relative to
        // wherever we were started).
        Versions = std::make_unique<TKVS3_Versions>(GameDir ? PCharToStr(GameDir) + "versions/"
                                                            : GetGameDir() + "versions/");
        if (Versions->Count() < 1) {
            MessageBox("Unable to find a Kelvro Version. Please run Kelvaro at least 1 time before "
                       "using this screensaver.",
                       "Error", MB_OK);
            HaltInOrder();
        }
        FileSystem->Setup(PCharToStr(GameDir), StartMode == 0);
        if (StartMode != 0) {
            const std::string pack = FindPackFile(FileSystem->GameFolder(), CurrTexturePack);
            if (!pack.empty()) FileSystem->AddArchive(pack);
        }
        CurrTexturePackIndex = FindPackIndex(CurrTexturePack);
        BlockFSL = std::make_unique<TKVS3_FSL>(":.png;:.jpg;:.bmp;");
        FileSystem->ListFolder(BlockTextureFolder, CurrTexturePackIndex, BlockFSL, true);

        if (StartMode == 0) {
            RunConfiguration();
        } else {
            PackedImage = std::make_unique<TKVS_PackedImage>();
            BuildGlobalPacked(BlockFSL.get());
            LoadModelsAndBlocks();
            if (StartMode == 1)
                RunPreview();
            else
                RunScreensaver();
            // Its window seemingly gone, the mode may have ended on a dead connection.
            EndIfDisplayLost();
            // The window is gone; the settings are written before the freeing starts.
            SaveMainSettings();
        }

        PackedImage.reset();
        BlockFSL.reset();
        FreeDesktopImage();
        // Writes the report of saves that failed, if any, which ends the program there.
        ErrorLog.reset();
    } catch (...) {
        if (StartMode == 1) HaltInOrder();  // the system's preview drops its errors
        ErrorLog->Add("Unknown", false);
    }
    HaltInOrder();
}
