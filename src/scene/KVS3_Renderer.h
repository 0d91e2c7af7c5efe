#pragma once
// The frame procedure, the scene base class, the scene manager with its scene list,
// random switching, splash texts, the scene settings file "ss.dat", and the background
// list with its file "bgs.dat".
//
// This header pulls in no GL header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/KVS3_Image.h"
#include "scene/KVS3_Blocks.h"

class TOID;
class TOID_SaveLoad;
class TGLSL_Program;
class TStream;

// ---------------------------------------------------------------------------
// Scene base class.
//
// A scene's settings are stored in "ss.dat" under its class name, "_" and the field
// name. C++ cannot see a derived class from inside a base constructor, so every scene
// hands its class name down through its constructor: a scene that others derive from
// takes the name as a parameter with its own name as the default, e.g.
//
//   explicit TKVS3_SM_FallingBlocks(const char* AClassName = "TKVS3_SM_FallingBlocks")
//       : TKVS3_BasicRenderer(AClassName) { ... AddSetting("FWakeRate", ...); }
//   TKVS3_SM_BlockField() : TKVS3_SM_FallingBlocks("TKVS3_SM_BlockField") { ... }
//
// so the fields a parent registers are keyed by the object's own class.
class TKVS3_BasicRenderer {
public:
    // Sets the defaults, calls Setup, then registers "FBackgroundID" (4 bytes, Binary).
    explicit TKVS3_BasicRenderer(const char* AClassName = "TKVS3_BasicRenderer");
    virtual ~TKVS3_BasicRenderer();
    TKVS3_BasicRenderer(const TKVS3_BasicRenderer&) = delete;
    TKVS3_BasicRenderer& operator=(const TKVS3_BasicRenderer&) = delete;

    // The six operations, in slot order.
    // Initialized := true, then Reset. Overrides load first and end with this call.
    virtual void Init();
    // Time := 0.
    virtual void Reset();
    // Called once by the base constructor (only the base version can run there).
    virtual void Setup();
    // Init when not initialised. Overrides begin with this call, then draw.
    virtual void Draw();
    // Initialized := false. Overrides free their graphics objects first.
    virtual void Unload();
    // Nothing. Overrides reload textures or texts after a resource-pack change.
    virtual void Reload();

    // The object's class name as given to the constructor.
    virtual const char* ClassName() const { return FClassName; }

    // Adds ClassName() + "_" + Name to the scene manager's settings store, bound to Data.
    // Does nothing while the global Renderer (or its store) does not exist. The object
    // must outlive the store and must not move.
    void AddSetting(const std::string& Name, TOID_SaveLoad* Handler, void* Data, int32_t Size);

    bool Initialized = false;
    double Time = 0;             // seconds; each scene advances it in its own Draw
    std::string Name = "Unknown";
    int32_t FBackgroundID = -1;  // index into the manager's backgrounds; -1 = none
    int32_t FSettingsPage = -1;  // options page in the dialog; -1 = none; not stored
    // Set by a scene that prepares hundreds of blocks after its background: the
    // background then goes to the driver first, and a software driver fills the window
    // while the blocks are made. For a scene of a few blocks the second pass over the
    // window that this costs is more than it saves.
    bool FlushAfterBackground = false;

private:
    const char* FClassName;
};

// ---------------------------------------------------------------------------
// Backgrounds.

enum : uint8_t {
    bkColor = 0,
    bkImage = 1,
    bkBlock = 2,
    bkCapture = 3,
};

struct TKVS3_Background {
    std::string Name;
    uint8_t Kind = bkColor;
    std::string Path;     // kind 1: a picture file; kind 2: a texture inside the archives
    int32_t TexID = -1;   // GL texture drawn with; -1 = not loaded yet
    float R = 1.0f;
    float G = 1.0f;
    float B = 1.0f;
    std::unique_ptr<TKVS_Image> Image;  // owned; null when none
    bool Tiled = false;  // repeat in 64-pixel-wide tiles instead of stretching
    // Name and Path as they were read from "bgs.dat" (or made): an edit that shows them
    // again stores these bytes.
    std::string LoadedName;
    std::string LoadedPath;
};

using TKVS3_BackgroundList = std::vector<std::unique_ptr<TKVS3_Background>>;

// One "bgs.dat" record (Name and Path as LenStr16 with flag 0, Kind, R, G, B, Tiled).
void WriteBackgroundRecord(TStream& Stream, const TKVS3_Background& Rec);
// Reads one record; throws EReadError when the stream ends inside it.
void ReadBackgroundRecord(TStream& Stream, TKVS3_Background& Rec);
// "bgs.dat": N (int32), then the records of List from index First on.
void WriteBackgroundFile(TStream& Stream, const TKVS3_BackgroundList& List, int First);
// Appends every complete record of a "bgs.dat" stream to List; a count larger than the
// data, a cut or damaged record ends the reading there. Never throws on bad data.
void ReadBackgroundFile(TStream& Stream, TKVS3_BackgroundList& List);

// The texture window of a background over a W x H window: (0, 0) to (US, VS). Tiled with
// an image of IW x IH: 64-pixel-wide repetitions counted from the bottom-left corner;
// otherwise the whole texture stretched (1, 1).
void BackgroundTexRect(int32_t W, int32_t H, bool Tiled, bool HasImage, int32_t IW, int32_t IH,
                       float& US, float& VS);

// Frees Image, then loads the texture for the kind: the desktop capture, a picture file
// or an archive texture. Returns the texture name to draw with: Image's, or the rendering
// context's white texture when nothing could be loaded. Needs the context current.
uint32_t LoadBackgroundTexture(const std::string& Path, uint8_t Kind,
                               std::unique_ptr<TKVS_Image>& Image);

// ---------------------------------------------------------------------------
// The scene manager.

constexpr uint16_t KVS3_NoMode = 65535;

class TKVS3_Renderer : public TKVS3_BasicRenderer {
public:
    // The three built-in backgrounds and the settings store with the manager's keys.
    TKVS3_Renderer();
    // Deletes the backgrounds, frees the scenes in list order and the store. Does not
    // free CubeShader or the font.
    ~TKVS3_Renderer() override;

    // Cube program, font, splash texts, the first scene.
    void Init() override;
    void Setup() override;
    // Random clock, background, scene, preview caption; every error is reported through
    // LogError("TKVS3_Renderer.Draw").
    void Draw() override;
    // Background textures, font, every scene's Unload, CubeShader.
    void Unload() override;
    // Only when initialised: new font, splash texts, Reload of initialised scenes.
    void Reload() override;

    // Takes ownership of Mode and appends it.
    void AddMode(TKVS3_BasicRenderer* Mode);
    int ModeCount() const { return static_cast<int>(Modes.size()); }

    // "ss.dat" (when it exists), FindCurrentMode, "bgs.dat"; both are noted as the start
    // left them (NoteStartContent).
    void LoadSettings();
    // The scene settings as a change of the user's is told by: the store's bytes, with no
    // scene name while random switching is on (each random pick sets it).
    void WriteChosenSettings(TStream& Stream);
    // Writes "ss.dat", then "bgs.dat"; a file that cannot be written is reported
    // (SaveOrReport) and the other is still written.
    void SaveSettings();
    // -1: random switching; otherwise that scene for good (throws EListError when out of
    // range).
    void SetMode(int32_t Index);
    // A scene other than the current one (any scene after CurrentMode was KVS3_NoMode);
    // scene 0 with fewer than two scenes. FCurrentModeStr follows.
    void PickRandomMode();
    // The first scene whose class name matches FCurrentModeStr ignoring case; random
    // switching when none does.
    void FindCurrentMode();
    // Replaces Splashes by the lines of the pack's (else the game's) splash file, read
    // up to SplashFileLimit bytes; leaves them when there is none.
    void LoadSplashes();
    static constexpr int64_t SplashFileLimit = 1024 * 1024;
    // The most characters of a splash line that are handed out: what a splash can show
    // in the window (MaxSplashCharacters), so no frame builds glyphs that cannot show.
    static size_t SplashCharacterLimit();
    // Splits splash-file bytes into lines (CR, LF or CR LF; a zero byte ends the text).
    static std::vector<std::string> SplitSplashLines(const std::string& Bytes);
    // The splash to show on today's date (local clock), cut to SplashCharacterLimit.
    // Index is the caller's last index and receives the new one: -2 a date special,
    // -1 "missingno".
    void GetSplash(int32_t& Index, std::string& Text);
    // The same for a given month (1-12) and day.
    void GetSplashOn(int Month, int Day, int32_t& Index, std::string& Text);
    // Cube program in use with its sampler, "RowSize" and "col" set, model buffer bound.
    void BeginCubeDraw();

    // Draw step 3: advances the random clock by FrameTime and switches when it is due.
    void AdvanceRandomClock(double FrameTime);
    // Draw step 4: the scene to draw, or -1 when there is none.
    int DrawnModeIndex() const;
    // The background drawn behind scene Index, or null for none (also for an index
    // beyond the list, which keeps the scene's stored value).
    TKVS3_Background* SceneBackground(int Index);

    // Backgrounds.
    // Throws EListError outside the list.
    TKVS3_Background& GetBackground(int Index);
    int BackgroundCount() const { return static_cast<int>(Backgrounds.size()); }
    // Appends "Untitled <count>" (colour 1, 1, 1) and returns it.
    TKVS3_Background& AddBackground();
    // Re-indexes the scenes, then removes the record.
    void DeleteBackground(int Index);
    void FreeBackgroundTextures();
    void SaveBackgrounds();
    // The user backgrounds as "bgs.dat" holds them.
    void WriteBackgrounds(TStream& Stream) const;
    void LoadBackgrounds();
    // Draws one background over the whole window in 2D. Needs the context current.
    void DrawBackground(TKVS3_Background& Rec);
    // Whether Draw hands the background to the driver before a scene that asks for it
    // (FlushAfterBackground); off only for comparing.
    static inline bool FlushBackgrounds = true;

    // Where the two files live (the data folder).
    static std::string SettingsFileName();
    static std::string BackgroundsFileName();

    std::vector<TKVS3_BasicRenderer*> Modes;  // owned
    uint16_t CurrentMode = 0;
    uint16_t PreviewMode = KVS3_NoMode;
    std::string FCurrentModeStr = "TKVS3_SM_RotatingCube";
    uint8_t FRandom = 1;         // random switching exactly when 1
    int32_t FRandomTime = 60;    // seconds between switches
    TGLSL_Program* CubeShader = nullptr;  // owned; made by Init, freed by Unload
    int32_t IDLocation = -1;
    int32_t RowSizeLocation = -1;
    int32_t ColLocation = -1;
    // Draws the blocks of a frame with few draw calls; made by Init, freed by Unload.
    std::unique_ptr<TKVS_BlockBatch> BlockBatch;
    std::unique_ptr<TOID> Settings;
    std::vector<std::string> Splashes;
    TKVS3_BackgroundList Backgrounds;
    int32_t BuiltInCount = 3;
};

extern std::unique_ptr<TKVS3_Renderer> Renderer;

// One complete frame: per-frame GL state, the scene manager's Draw, state undone, swap.
void RenderFrame();
// The frame's start: cleared, alpha test function, multisampling and either
// alpha-to-coverage with blending (multisampled with semi-transparency) or the alpha
// test, font colours reset, model matrix reset, culling on.
void BeginFrameState();
// Undoes the blending or alpha test that BeginFrameState turned on.
void EndFrameBlending();
// RenderFrame up to the swap, so the back buffer still holds the frame.
void DrawFrameUnswapped();

// The unit's initialization and finalization (Init_KVS3_Renderer, Done_KVS3_Renderer)
// create Renderer with its scenes, so they live with the scene registration in
// scenes/KVS3_ScreensaverModes.h.
