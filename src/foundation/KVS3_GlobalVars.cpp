#include "foundation/KVS3_GlobalVars.h"

#include "foundation/KVS3_Helpers.h"
#include "platform/Stream.h"
#include "platform/SystemInfo.h"

std::string CurrTexturePack;
bool GFX_VSYNC = true;
uint8_t GFX_MULTISAMPLE = 0;
bool GFX_SEMITRANSPARENT = true;
bool SET_MUSIC = true;

std::string ProgramVersion;
std::string ProgramCacheDir;
int32_t CurrTexturePackIndex = 0;
bool IsPreview = false;
bool GLInitialized = false;
bool GLTooOld = false;
std::string GLVersionText = "Unknown";
std::string GLVendor = "Unknown";
std::string GLRenderer = "Unknown";
std::string GLSLVersion = "Unknown";
std::string CurrentVersionFolder;

std::unique_ptr<TOID> MainSettings;

namespace {
// Set once this run has written them.
bool MainSettingsSaved = false;

void WriteMainSettings(TStream& Stream)
{
    if (MainSettings)
        TOIDManager().SaveToStream(Stream, *MainSettings);
}
}  // namespace

std::string MainSettingsFileName()
{
    return ExecutableDir() + "mainsettings.dat";
}

void ReadProgramVersion()
{
    ProgramVersion = ProgramVersionText();
}

void Init_KVS3_GlobalVars()
{
    ReadProgramVersion();
    ProgramCacheDir = ExecutableDir() + "cache/";

    MainSettingsSaved = false;
    MainSettings = std::make_unique<TOID>();
    MainSettings->Add("CurrTexturePack", SL_String, &CurrTexturePack, 0);
    MainSettings->Add("GFX_VSYNC", SL_Binary, &GFX_VSYNC, 1);
    MainSettings->Add("GFX_MULTISAMPLE", SL_Binary, &GFX_MULTISAMPLE, 1);
    MainSettings->Add("GFX_SEMITRANSPARENT", SL_Binary, &GFX_SEMITRANSPARENT, 1);
    MainSettings->Add("SET_MUSIC", SL_Binary, &SET_MUSIC, 1);

    // Runs before the error log exists: a file that cannot be read means the defaults.
    LoadFileOrWarn(MainSettingsFileName(),
                   [](const std::string& FileName) { MainSettings->LoadFromFile(FileName); });
    // The file may hold any byte for a flag.
    NormalizeBoolean(GFX_VSYNC);
    NormalizeBoolean(GFX_SEMITRANSPARENT);
    NormalizeBoolean(SET_MUSIC);
    // Every mode writes them at its end: a file left as it is would be a line each run.
    NoteStartContent(MainSettingsFileName(), WriteMainSettings, TLeftFileLine::None);
}

void SaveMainSettings()
{
    if (!MainSettings || MainSettingsSaved)
        return;
    MainSettingsSaved = true;
    // Writing back what the start found loses nothing when it fails (a read-only
    // installation must not make a report of every run); a change of the user's does.
    SaveOrReport("SaveMainSettings", [] { WriteDataFile(MainSettingsFileName(), WriteMainSettings); });
}

void Done_KVS3_GlobalVars()
{
    SaveMainSettings();
    MainSettings.reset();
    MainSettingsSaved = false;
}
