/*
 * Draws the screensaver frame by frame and keeps the scenes, backgrounds and settings it draws
 * from. RenderFrame sets the GL state, calls TKVS3_Renderer::Draw and swaps; Draw advances the
 * random clock, chooses a scene index, paints that scene's background and then the scene. Graphics
 * objects are made late: the first Draw after construction or Unload runs Init, and a background
 * loads its texture when it is first drawn. Scenes point to backgrounds by list index, while the
 * chosen scene is remembered by class name; both are saved through the Settings store, which is
 * bound to the live fields. Scenes must therefore be added before LoadSettings, which fills the
 * store, turns the name into an index and then appends the user's backgrounds.
 */
#include <epoxy/gl.h>

#include "scene/KVS3_Renderer.h"

#include <ctime>
#include <utility>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "foundation/CommonOID.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Capture.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Font.h"
#include "scene/KVS3_Models.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Timer.h"

std::unique_ptr<TKVS3_Renderer> Renderer;

namespace {

// A texture made in a context that is gone (or not current) must not reach GL: the
// context took its textures with it.
void ReleaseImage(std::unique_ptr<TKVS_Image>& Image)
{
    // Zeroing the name first means the image's destructor has no texture to delete; the CPU side
    // is still freed by the reset below.
    if (Image && !OGLReady())
        Image->TexName = 0;
    Image.reset();
}

std::unique_ptr<TKVS3_Background> MakeBackground(const std::string& Name, uint8_t Kind,
                                                 const std::string& Path, float R, float G,
                                                 float B, bool Tiled)
{
    auto Rec = std::make_unique<TKVS3_Background>();
    Rec->Name = Name;
    Rec->Kind = Kind;
    Rec->Path = Path;
    Rec->R = R;
    Rec->G = G;
    Rec->B = B;
    Rec->Tiled = Tiled;
    // The Loaded copies start equal to the visible fields, as they do after ReadBackgroundRecord,
    // so both origins look alike to an editor.
    Rec->LoadedName = Name;
    Rec->LoadedPath = Path;
    return Rec;
}

}  // namespace

// ---------------------------------------------------------------------------
// TKVS3_BasicRenderer

TKVS3_BasicRenderer::TKVS3_BasicRenderer(const char* AClassName) : FClassName(AClassName)
{
    // A virtual call from a base constructor runs the base version, so a scene's own Setup
    // override is not reached here.
    Setup();
    // The key is built from ClassName(), which works here because FClassName is set in the
    // initializer list. Only the pointer is kept, so the name must live as long as the object, as
    // a string literal does.
    AddSetting("FBackgroundID", SL_Binary, &FBackgroundID, 4);
}

TKVS3_BasicRenderer::~TKVS3_BasicRenderer() = default;

void TKVS3_BasicRenderer::Init()
{
    Initialized = true;
    Reset();
}

void TKVS3_BasicRenderer::Reset()
{
    Time = 0;
}

void TKVS3_BasicRenderer::Setup() {}

void TKVS3_BasicRenderer::Draw()
{
    // Init is virtual, so this runs the scene's own Init, which must end in the base Init to set
    // the flag; otherwise it would run again on each frame.
    if (!Initialized)
        Init();
}

void TKVS3_BasicRenderer::Unload()
{
    Initialized = false;
}

void TKVS3_BasicRenderer::Reload() {}

void TKVS3_BasicRenderer::AddSetting(const std::string& AName, TOID_SaveLoad* Handler,
                                     void* Data, int32_t Size)
{
    // While the manager itself is being constructed the global pointer is not yet set, so its own
    // "FBackgroundID" is not registered; its constructor adds its keys straight to Settings
    // instead.
    if (!Renderer || !Renderer->Settings)
        return;
    Renderer->Settings->Add(std::string(ClassName()) + "_" + AName, Handler, Data, Size);
}

// ---------------------------------------------------------------------------
// Backgrounds: the file

void WriteBackgroundRecord(TStream& Stream, const TKVS3_Background& Rec)
{
    // The record has no length or version field. The order and widths here must match
    // ReadBackgroundRecord exactly, or each later record in the file is read from the wrong place.
    WriteStr16(Stream, Rec.Name, false);
    Stream.WriteValue<uint8_t>(Rec.Kind);
    WriteStr16(Stream, Rec.Path, false);
    Stream.WriteValue<float>(Rec.R);
    Stream.WriteValue<float>(Rec.G);
    Stream.WriteValue<float>(Rec.B);
    Stream.WriteValue<uint8_t>(Rec.Tiled ? 1 : 0);
}

void ReadBackgroundRecord(TStream& Stream, TKVS3_Background& Rec)
{
    ReadStr16(Stream, Rec.Name);
    Rec.Kind = Stream.ReadValue<uint8_t>();
    ReadStr16(Stream, Rec.Path);
    Rec.R = Stream.ReadValue<float>();
    Rec.G = Stream.ReadValue<float>();
    Rec.B = Stream.ReadValue<float>();
    Rec.Tiled = Stream.ReadValue<uint8_t>() != 0;
    // A texture name means nothing outside the context that made it, so it is not stored; -1 makes
    // DrawBackground load the texture on first use.
    Rec.TexID = -1;
    Rec.LoadedName = Rec.Name;
    Rec.LoadedPath = Rec.Path;
}

void WriteBackgroundFile(TStream& Stream, const TKVS3_BackgroundList& List, int First)
{
    const int Total = static_cast<int>(List.size());
    // First skips the built-in records. With 5 backgrounds and First = 3, N is 2 and the records
    // at 3 and 4 follow; with 3 or fewer, N is 0 and the loop does not run.
    const int32_t N = Total > First ? Total - First : 0;
    Stream.WriteValue<int32_t>(N);
    for (int i = First; i < Total; ++i)
        WriteBackgroundRecord(Stream, *List[static_cast<size_t>(i)]);
}

void ReadBackgroundFile(TStream& Stream, TKVS3_BackgroundList& List)
{
    int32_t N = 0;
    // An empty or too short stream leaves List as it was. A negative count does the same, since
    // the loop below never starts.
    if (Stream.Read(&N, sizeof(N)) != sizeof(N))
        return;
    // A damaged count cannot make us loop past the data: every record needs bytes.
    for (int32_t i = 0; i < N; ++i) {
        if (Stream.Position() >= Stream.Size())
            break;
        auto Rec = std::make_unique<TKVS3_Background>();
        try {
            ReadBackgroundRecord(Stream, *Rec);
        } catch (const EStreamError&) {
            // The half-read record is dropped with Rec; the complete ones before it are already in
            // List and stay.
            break;
        }
        List.push_back(std::move(Rec));
    }
}

// ---------------------------------------------------------------------------
// Backgrounds: textures and drawing

void BackgroundTexRect(int32_t W, int32_t H, bool Tiled, bool HasImage, int32_t IW, int32_t IH,
                       float& US, float& VS)
{
    if (Tiled && HasImage && IW > 0 && IH > 0) {
        // IW cancels out of US, which comes to W / 64. For a 1024 x 768 window and a 32 x 64
        // image, f is 2, US is 1024 / 32 / 4 * 2 = 16 and VS is 768 / 64 / 4 * 2 = 6, so each tile
        // is 64 wide and 128 high and keeps the picture's proportions.
        const float f = static_cast<float>(IW) / 16.0f;
        US = static_cast<float>(W) / static_cast<float>(IW) / 4.0f * f;
        VS = static_cast<float>(H) / static_cast<float>(IH) / 4.0f * f;
    } else {
        US = 1.0f;
        VS = 1.0f;
    }
}

uint32_t LoadBackgroundTexture(const std::string& Path, uint8_t Kind,
                               std::unique_ptr<TKVS_Image>& Image)
{
    // The old texture goes before the new one is made, so on failure the caller is left with a
    // null Image and not with the previous picture.
    ReleaseImage(Image);
    switch (Kind) {
    case bkCapture:
        if (EnsureDesktopImage() && DesktopW > 0 && DesktopH > 0) {
            Image = std::make_unique<TKVS_Image>(DesktopPixels.get(), DesktopW, DesktopH, 32,
                                                 GL_RGBA, GL_BGR, GL_UNSIGNED_BYTE, GL_REPEAT,
                                                 GL_REPEAT, GL_LINEAR, GL_LINEAR, false);
        }
        break;
    case bkImage:
        Image = LoadImageFile(Path, 1024, 1024, GL_NEAREST, GL_NEAREST, false, GL_REPEAT,
                              GL_REPEAT);
        break;
    // Besides bkBlock, any other kind passed in ends up here and is looked up in the archives;
    // DrawBackground lets only kinds 1 to 3 through.
    default:
        Image = LoadArchiveImage(Path, GL_NEAREST, GL_NEAREST, false, GL_REPEAT, GL_REPEAT,
                                 BlockPictureLimits);
        break;
    }
    // A picture that did not decode gives an empty texture object: treat it as none, so
    // it is drawn as a plain fill and never tiled by a zero size.
    if (Image && (Image->TexName == 0 || Image->Width <= 0 || Image->Height <= 0))
        Image.reset();
    if (Image)
        return Image->TexName;
    // The white texture belongs to the context and not to Image, so a caller must not delete the
    // returned name.
    return OGL ? OGL->WhiteTexture : 0;
}

void TKVS3_Renderer::DrawBackground(TKVS3_Background& Rec)
{
    const float W = static_cast<float>(OGL->Width);
    const float H = static_cast<float>(OGL->Height);
    // A plain colour, and also a kind outside 1 to 3 read from a damaged file, takes the other
    // branch and is drawn as a fill.
    if (Rec.Kind >= bkImage && Rec.Kind <= bkCapture) {
        // A failed load stores the white texture's name here, which is not -1, so a missing
        // picture is not searched for again on each frame. FreeBackgroundTextures sets -1 again
        // and so allows another try.
        if (Rec.TexID == -1)
            Rec.TexID = static_cast<int32_t>(LoadBackgroundTexture(Rec.Path, Rec.Kind, Rec.Image));
        OGL->Begin2D(0, 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(Rec.TexID));
        // The colour multiplies the texture: the built-in dirt is darkened to 0.4, and with the
        // white texture the result is simply the colour.
        OGL->SetColor(Rec.R, Rec.G, Rec.B);
        float US = 1.0f, VS = 1.0f;
        const bool HasImage = Rec.Image != nullptr;
        BackgroundTexRect(OGL->Width, OGL->Height, Rec.Tiled, HasImage,
                          HasImage ? Rec.Image->Width : 0, HasImage ? Rec.Image->Height : 0,
                          US, VS);
        OGL->DrawQuad(0, 0, W, H, 0, 0, US, VS);
        OGL->End2D();
    } else {
        OGL->Begin2D(0, 0);
        glBindTexture(GL_TEXTURE_2D, OGL->WhiteTexture);
        OGL->SetColor(Rec.R, Rec.G, Rec.B);
        OGL->DrawQuad(0, 0, W, H, 0, 0, 1, 1);
        OGL->End2D();
    }
}

// ---------------------------------------------------------------------------
// Backgrounds: the list

TKVS3_Background& TKVS3_Renderer::GetBackground(int Index)
{
    if (Index < 0 || Index >= BackgroundCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return *Backgrounds[static_cast<size_t>(Index)];
}

TKVS3_Background& TKVS3_Renderer::AddBackground()
{
    // The count is taken before the record is appended, so with only the three built-in ones the
    // new name is "Untitled 3", which is also its index.
    Backgrounds.push_back(MakeBackground("Untitled " + std::to_string(BackgroundCount()), bkColor,
                                         "", 1.0f, 1.0f, 1.0f, false));
    return *Backgrounds.back();
}

void TKVS3_Renderer::DeleteBackground(int Index)
{
    const int Count = BackgroundCount();
    if (Index < 0 || Index >= Count)
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    // Scenes hold plain indexes, so those above the removed record move down by one. With 4
    // records and Index 1, a scene on 3 goes to 2, while a scene on 1 keeps its number and now
    // shows the record that followed.
    for (TKVS3_BasicRenderer* Mode : Modes) {
        if (Mode->FBackgroundID > Index)
            --Mode->FBackgroundID;
        // Count - 2 is the last valid index after the removal. Deleting record 3 of 4 moves a
        // scene from 3 to 2; deleting the only record gives -1, which means none.
        if (Mode->FBackgroundID > Count - 2)
            Mode->FBackgroundID = Count - 2;
    }
    ReleaseImage(Backgrounds[static_cast<size_t>(Index)]->Image);
    Backgrounds.erase(Backgrounds.begin() + Index);
}

void TKVS3_Renderer::FreeBackgroundTextures()
{
    for (auto& Rec : Backgrounds) {
        ReleaseImage(Rec->Image);
        // Without this, DrawBackground would go on binding a texture name that has been freed.
        Rec->TexID = -1;
    }
}

std::string TKVS3_Renderer::SettingsFileName()
{
    return GetDataDir() + "ss.dat";
}

std::string TKVS3_Renderer::BackgroundsFileName()
{
    return GetDataDir() + "bgs.dat";
}

void TKVS3_Renderer::SaveBackgrounds()
{
    WriteDataFile(BackgroundsFileName(), [this](TStream& Stream) { WriteBackgrounds(Stream); });
}

void TKVS3_Renderer::WriteBackgrounds(TStream& Stream) const
{
    WriteBackgroundFile(Stream, Backgrounds, BuiltInCount);
}

void TKVS3_Renderer::WriteChosenSettings(TStream& Stream)
{
    if (FRandom != 1) {
        TOIDManager().SaveToStream(Stream, *Settings);
        return;
    }
    // Under random switching the scene last picked is the program's doing, not a choice.
    std::string Picked;
    // The store reads FCurrentModeStr itself, so the live field has to be emptied while the bytes
    // are written. It is put back on both the normal and the throwing path.
    std::swap(Picked, FCurrentModeStr);
    try {
        TOIDManager().SaveToStream(Stream, *Settings);
    } catch (...) {
        std::swap(Picked, FCurrentModeStr);
        throw;
    }
    std::swap(Picked, FCurrentModeStr);
}

void TKVS3_Renderer::LoadBackgrounds()
{
    // Unreadable: no user backgrounds, and the file stays as it is.
    LoadFileOrWarn(BackgroundsFileName(), [this](const std::string& FileName) {
        TMemoryStream Stream;
        Stream.LoadFromFile(FileName);
        // Reading appends behind the built-in records, so indexes saved by the scenes stay valid.
        // A second call would add the user's records twice.
        ReadBackgroundFile(Stream, Backgrounds);
    });
    NoteStartContent(BackgroundsFileName(), [](TStream& Stream) {
        if (Renderer)
            Renderer->WriteBackgrounds(Stream);
    });
}

TKVS3_Background* TKVS3_Renderer::SceneBackground(int Index)
{
    if (Index < 0 || Index >= ModeCount())
        return nullptr;
    const int32_t ID = Modes[static_cast<size_t>(Index)]->FBackgroundID;
    if (ID < 0 || ID >= BackgroundCount())
        return nullptr;
    return Backgrounds[static_cast<size_t>(ID)].get();
}

// ---------------------------------------------------------------------------
// TKVS3_Renderer

TKVS3_Renderer::TKVS3_Renderer() : TKVS3_BasicRenderer("TKVS3_Renderer")
{
    // Scenes save their background as an index into this list, so changing the order or number of
    // the built-in records changes what existing settings files point to.
    Backgrounds.push_back(MakeBackground("Dirt", bkBlock, "assets/kelvaro/textures/blocks/dirt.png",
                                         0.4f, 0.4f, 0.4f, true));
    Backgrounds.push_back(MakeBackground("Black", bkColor, "", 0.0f, 0.0f, 0.0f, false));
    Backgrounds.push_back(MakeBackground("Screen Capture", bkCapture, "", 1.0f, 1.0f, 1.0f, false));
    // Must follow the built-in records: it marks where the user's begin, and WriteBackgrounds
    // saves from there on.
    BuiltInCount = BackgroundCount();
    Settings = std::make_unique<TOID>();
    Settings->Add("FCurrentModeStr", SL_String, &FCurrentModeStr, 0);
    // The sizes must equal the width of the bound field, here one byte for uint8_t and four for
    // int32_t below, because the store works on the raw memory.
    Settings->Add("FRandom", SL_Binary, &FRandom, 1);
    Settings->Add("FRandomTime", SL_Binary, &FRandomTime, 4);
}

TKVS3_Renderer::~TKVS3_Renderer()
{
    // What deleting background 0 until none is left comes to, without moving the rest
    // of the list up once per record: every scene ends on -1, the records go in order.
    if (!Backgrounds.empty())
        for (TKVS3_BasicRenderer* Mode : Modes)
            Mode->FBackgroundID = -1;
    for (auto& Rec : Backgrounds)
        ReleaseImage(Rec->Image);
    Backgrounds.clear();
    Splashes.clear();
    for (TKVS3_BasicRenderer* Mode : Modes)
        delete Mode;
    Modes.clear();
    Settings.reset();
}

void TKVS3_Renderer::Setup()
{
    TKVS3_BasicRenderer::Setup();
}

void TKVS3_Renderer::AddMode(TKVS3_BasicRenderer* Mode)
{
    // The destructor calls delete on each entry, so Mode must come from new and be added only
    // once.
    Modes.push_back(Mode);
}

void TKVS3_Renderer::Init()
{
    TKVS3_BasicRenderer::Init();

    // Init can run more than once, and CubeShader is a raw pointer, so an earlier program is freed
    // first; deleting null does nothing.
    delete CubeShader;
    CubeShader = new TGLSL_Program(nullptr, nullptr);
    CubeShader->LoadFromFiles(ExecutableDir() + "shaders/cube");
    // GL ignores a uniform set at location -1, so these values are harmless when the program did
    // not build.
    IDLocation = RowSizeLocation = ColLocation = -1;
    if (CubeShader->ProgramID > 0) {
        const GLuint Program = static_cast<GLuint>(CubeShader->ProgramID);
        IDLocation = glGetUniformLocation(Program, "ID");
        RowSizeLocation = glGetUniformLocation(Program, "RowSize");
        ColLocation = glGetUniformLocation(Program, "col");
    }
    // The batch is given the program and its locations, so it has to be made after the lookups
    // above.
    BlockBatch = std::make_unique<TKVS_BlockBatch>(CubeShader, IDLocation, ColLocation,
                                                   ExecutableDir() + "shaders/cube");

    Font = std::make_unique<TKVS_Font_Glyph>();
    LoadSplashes();

    if (FRandom == 1) {
        // No index can equal KVS3_NoMode, so every scene may be picked; leaving 0 here would rule
        // out scene 0 as the first one.
        CurrentMode = KVS3_NoMode;
        PickRandomMode();
    } else {
        FindCurrentMode();
    }
}

void TKVS3_Renderer::AdvanceRandomClock(double FrameTime)
{
    if (FRandom != 1)
        return;
    Time += FrameTime;
    // At most one switch per call, and the rest of the time is kept. With FRandomTime 60, a clock
    // at 60.02 switches and goes on from 0.02; after a stall, a clock at 130 drops to 70 and
    // switches again on the next frame.
    if (!(FRandomTime > Time)) {
        Time -= FRandomTime;
        PickRandomMode();
    }
}

int TKVS3_Renderer::DrawnModeIndex() const
{
    // A preview wins over the current scene without changing it. KVS3_NoMode, and scene 0 of an
    // empty list, fail the range check below and give -1.
    const int Index = PreviewMode != KVS3_NoMode ? PreviewMode : CurrentMode;
    return Index < ModeCount() ? Index : -1;
}

void TKVS3_Renderer::Draw()
{
    TKVS3_ErrorScope Scope("TKVS3_Renderer.Draw");
    try {
        TKVS3_BasicRenderer::Draw();
        if (Font)
            Font->ResetColours();
        // Runs before the index is read, so a scene that falls due is drawn in this same frame.
        // The clock also runs on during a preview.
        AdvanceRandomClock(CurrentFrameTime());

        const int Index = DrawnModeIndex();
        if (Index < 0)
            return;
        TKVS3_BasicRenderer* Mode = Modes[static_cast<size_t>(Index)];
        if (TKVS3_Background* Background = SceneBackground(Index)) {
            DrawBackground(*Background);
            if (FlushBackgrounds && Mode->FlushAfterBackground)
                glFlush();
        }
        Mode->Draw();

        if (PreviewMode != KVS3_NoMode) {
            const bool Multi = OGL->Multisample;
            const bool Coverage = Multi && GFX_SEMITRANSPARENT;
            if (Multi)
                glDisable(GL_MULTISAMPLE);
            if (Coverage) {
                // In this case BeginFrameState has already turned blending on. In the other, the
                // alpha test would discard pixels of alpha 0.5 or less, so blending takes its
                // place while the caption is drawn.
                glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            } else {
                glDisable(GL_ALPHA_TEST);
                glEnable(GL_BLEND);
            }
            OGL->Begin2D(0, 0);
            OGL->Translate(static_cast<float>(OGL->Width / 2), 51.0f, 0.0f);
            OGL->UploadQuadMatrices();
            if (Font)
                Font->DrawTextShadowAligned(u"Setting Preview", true, 0.0f, 0.0f, 2.0f, true);
            OGL->End2D();
            // The state must be as BeginFrameState left it, because EndFrameBlending undoes
            // exactly that combination.
            if (Coverage) {
                glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            } else {
                glDisable(GL_BLEND);
                glEnable(GL_ALPHA_TEST);
            }
            if (Multi)
                glEnable(GL_MULTISAMPLE);
        }
    } catch (...) {
        LogError("TKVS3_Renderer.Draw");
    }
}

void TKVS3_Renderer::Unload()
{
    FreeBackgroundTextures();
    Font.reset();
    for (TKVS3_BasicRenderer* Mode : Modes)
        Mode->Unload();
    // The batch was built on CubeShader, so it goes before the program is deleted.
    BlockBatch.reset();
    delete CubeShader;
    CubeShader = nullptr;
    TKVS3_BasicRenderer::Unload();
}

void TKVS3_Renderer::Reload()
{
    // Nothing is loaded yet in this case; the first Draw will run Init and read the current pack
    // anyway.
    if (!Initialized)
        return;
    if (Font) {
        Font.reset();
        // Presents an empty frame, so the window is blank and not frozen on the old picture while
        // the new font is made.
        OGL->Clear();
        OGL->SwapBuffers();
    }
    Font = std::make_unique<TKVS_Font_Glyph>();
    LoadSplashes();
    for (TKVS3_BasicRenderer* Mode : Modes)
        if (Mode->Initialized)
            Mode->Reload();
}

void TKVS3_Renderer::LoadSettings()
{
    LoadFileOrWarn(SettingsFileName(),
                   [this](const std::string& FileName) { Settings->LoadFromFile(FileName); });
    // Has to follow the load, because the file holds the scene's name and Draw needs its index. A
    // name that matches no scene turns random switching on.
    FindCurrentMode();
    NoteStartContent(SettingsFileName(), [](TStream& Stream) {
        if (Renderer)
            Renderer->WriteChosenSettings(Stream);
    });
    LoadBackgrounds();
}

void TKVS3_Renderer::SaveSettings()
{
    // The same write rule as every data file; one that fails does not stop the other.
    SaveOrReport("TKVS3_Renderer.SaveSettings", [this] { Settings->SaveToFile(SettingsFileName()); });
    SaveOrReport("TKVS3_Renderer.SaveSettings", [this] { SaveBackgrounds(); });
}

void TKVS3_Renderer::SetMode(int32_t Index)
{
    if (Index == -1) {
        FRandom = 1;
        CurrentMode = KVS3_NoMode;
        PickRandomMode();
        return;
    }
    if (Index < 0 || Index >= ModeCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    Time = 0;
    CurrentMode = static_cast<uint16_t>(Index);
    // The class name is what gets saved, so a stored choice survives a change in the order in
    // which scenes are added.
    FCurrentModeStr = Modes[static_cast<size_t>(Index)]->ClassName();
    FRandom = 0;
}

void TKVS3_Renderer::PickRandomMode()
{
    const int Count = ModeCount();
    // With a single scene the loop below could never find a different one and would not end.
    if (Count < 2) {
        CurrentMode = 0;
    } else {
        int Pick;
        do
            Pick = Random(Count);
        while (Pick == CurrentMode);
        CurrentMode = static_cast<uint16_t>(Pick);
    }
    // False only when there are no scenes; the stored name is then left alone.
    if (CurrentMode < Count)
        FCurrentModeStr = Modes[CurrentMode]->ClassName();
}

void TKVS3_Renderer::FindCurrentMode()
{
    const std::string Wanted = LowerCase(FCurrentModeStr);
    for (int i = 0; i < ModeCount(); ++i) {
        if (LowerCase(Modes[static_cast<size_t>(i)]->ClassName()) == Wanted) {
            CurrentMode = static_cast<uint16_t>(i);
            return;
        }
    }
    FRandom = 1;
    CurrentMode = KVS3_NoMode;
    PickRandomMode();
}

std::vector<std::string> TKVS3_Renderer::SplitSplashLines(const std::string& Bytes)
{
    std::vector<std::string> Lines;
    // find returns the largest size_t when there is no zero byte, so the minimum is then the full
    // length.
    const size_t End = std::min(Bytes.find('\0'), Bytes.size());
    size_t Start = 0;
    while (Start < End) {
        size_t Stop = Start;
        while (Stop < End && Bytes[Stop] != '\r' && Bytes[Stop] != '\n')
            ++Stop;
        // Empty lines are kept, but a line break at the very end adds none: "a", CR LF, LF, "b"
        // gives "a", "" and "b", while "a", LF gives just "a".
        Lines.push_back(Bytes.substr(Start, Stop - Start));
        if (Stop < End && Bytes[Stop] == '\r') {
            ++Stop;
            if (Stop < End && Bytes[Stop] == '\n')
                ++Stop;
        } else if (Stop < End) {
            ++Stop;  // LF
        }
        Start = Stop;
    }
    return Lines;
}

void TKVS3_Renderer::LoadSplashes()
{
    if (!FileSystem)
        return;
    std::unique_ptr<TMemoryStream> Stream;
    // Only the file's first megabyte is read: far more lines than any pack has.
    if (!FileSystem->GetFile("assets/kelvaro/texts/splashes.txt",
                             static_cast<uint16_t>(CurrTexturePackIndex), Stream, true,
                             SplashFileLimit) ||
        !Stream)
        return;
    const std::vector<uint8_t>& Data = Stream->Data();
    Splashes = SplitSplashLines(std::string(Data.begin(), Data.end()));
}

size_t TKVS3_Renderer::SplashCharacterLimit()
{
    // Without a window, the highest screen there is (8K) stands in.
    return MaxSplashCharacters(OGL && OGL->Height > 0 ? OGL->Height : 4320);
}

void TKVS3_Renderer::GetSplash(int32_t& Index, std::string& Text)
{
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    // tm_mon counts from 0, and GetSplashOn expects 1 to 12.
    GetSplashOn(Local.tm_mon + 1, Local.tm_mday, Index, Text);
}

void TKVS3_Renderer::GetSplashOn(int Month, int Day, int32_t& Index, std::string& Text)
{
    struct Special {
        int Month, Day;
        const char* Text;
    };
    static const Special Specials[] = {
        {1, 1, "Happy new year!"},
        {6, 1, "Happy birthday, Tolvek!"},
        {10, 31, "OOoooOOOoooo! Spooky!"},
        {11, 9, "Happy birthday, vy!"},
        {12, 24, "Merry X-mas!"},
    };
    // A date special comes before the splash list and is returned uncut, whatever Index was.
    for (const Special& S : Specials) {
        if (S.Month == Month && S.Day == Day) {
            Index = -2;
            Text = S.Text;
            return;
        }
    }
    const int n = static_cast<int>(Splashes.size());
    if (n >= 2) {
        int Pick;
        // Draws again until the line differs from the caller's last one. The loop ends because
        // there are at least two lines; a last index of -1 or -2 rules out none of them.
        do
            Pick = Random(n);
        while (Pick == Index);
        Index = Pick;
        Text = CutToCharacters(Splashes[static_cast<size_t>(Pick)], SplashCharacterLimit());
    } else if (n == 1) {
        Index = 0;
        Text = CutToCharacters(Splashes[0], SplashCharacterLimit());
    } else {
        Index = -1;
        Text = "missingno";
    }
}

void TKVS3_Renderer::BeginCubeDraw()
{
    TKVS3_Renderer* R = ::Renderer.get();
    if (!R || !R->CubeShader)
        return;
    if (R->BlockBatch)
        R->BlockBatch->Discard();
    // glUniform calls act on the program in use, so this must come before the two below.
    R->CubeShader->UseWithTextures(vlV | vlT1);
    glUniform1i(R->RowSizeLocation, PackedImage ? PackedImage->TilesPerRow : 0);
    // A uniform keeps its value between draws, so a colour left by earlier cubes would tint these;
    // white leaves the texture unchanged.
    glUniform3f(R->ColLocation, 1.0f, 1.0f, 1.0f);
    if (Models && Models->VBO())
        Models->VBO()->Bind();
}

// ---------------------------------------------------------------------------
// The frame

void BeginFrameState()
{
    OGL->Clear();
    // With the alpha test on, only pixels with alpha above 0.5 are kept, which cuts out the
    // see-through parts of textures without sorting.
    glAlphaFunc(GL_GREATER, 0.5f);
    if (OGL->Multisample)
        glEnable(GL_MULTISAMPLE);
    if (OGL->Multisample && GFX_SEMITRANSPARENT) {
        glEnable(GL_BLEND);
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
        glEnable(GL_ALPHA_TEST);
    }
    // The font is made by the manager's Init, inside the first Draw, so it can still be null on
    // the first frame.
    if (Font)
        Font->ResetColours();
    OGL->ResetModelMatrix();
    glEnable(GL_CULL_FACE);
}

void EndFrameBlending()
{
    // Must see the same two flags as BeginFrameState did; if one changed within the frame, the
    // wrong state would be turned off.
    if (OGL->Multisample && GFX_SEMITRANSPARENT) {
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glDisable(GL_BLEND);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
}

void DrawFrameUnswapped()
{
    BeginFrameState();
    // Draw catches exceptions itself, so the state below is also undone after a scene fails.
    // Without a manager the frame is just the cleared window.
    if (Renderer)
        Renderer->Draw();
    if (OGL->Multisample)
        glDisable(GL_MULTISAMPLE);
    EndFrameBlending();
}

void RenderFrame()
{
    DrawFrameUnswapped();
    OGL->SwapBuffers();
}
