#pragma once
// Program-wide globals: the version text, the main settings and their file
// "mainsettings.dat" beside the executable, the cache folder beside the executable,
// the current resource pack's archive index, the preview flag and the graphics
// information recorded by the graphics start-up.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/CommonOID.h"

// The main settings, in file order (keys stored lower case).
extern std::string CurrTexturePack;  // full lower-case path of the chosen pack; "" = none
extern bool GFX_VSYNC;               // true
extern uint8_t GFX_MULTISAMPLE;      // 0; index into MultisampleLevels (a file may hold more than 4)
extern bool GFX_SEMITRANSPARENT;     // true
extern bool SET_MUSIC;               // true

inline constexpr uint8_t MultisampleLevels[5] = {0, 2, 4, 8, 16};

extern std::string ProgramVersion;    // e.g. "3.0.0.32"
extern std::string ProgramCacheDir;   // the executable's folder + "cache/"
extern int32_t CurrTexturePackIndex;  // 0 = the game archive
extern bool IsPreview;
extern bool GLInitialized;
extern bool GLTooOld;
extern std::string GLVersionText;  // each "Unknown" until the graphics start-up
extern std::string GLVendor;
extern std::string GLRenderer;
extern std::string GLSLVersion;
extern std::string CurrentVersionFolder;  // folder name of the mounted game version

extern std::unique_ptr<TOID> MainSettings;

// "mainsettings.dat" in the executable's folder (ExecutableDir, platform/SystemInfo.h).
std::string MainSettingsFileName();
// ProgramVersion := the compiled-in version text.
void ReadProgramVersion();

// Reads the version, sets ProgramCacheDir, declares the main settings and loads
// "mainsettings.dat" when it exists. A damaged or unreadable file never stops the
// program: what is complete is loaded, the rest keeps its defaults; a file that cannot
// be read at all gives one line on stderr.
void Init_KVS3_GlobalVars();
// Writes "mainsettings.dat", unless it stood there at the start and could not be read:
// then it is left as it is. When the write fails, one line goes to stderr; while the
// settings differ from what the start loaded (or the defaults), a change of the user's is
// lost, and the error log gets a delayed entry too, so the run ends with a report. A
// change to a file left as it is is lost the same way.
// Once per run: the entry calls it as soon as a mode has ended, so the settings never
// wait behind the freeing of everything else; later calls do nothing.
void SaveMainSettings();
// SaveMainSettings (when the run has not saved them yet), then frees MainSettings.
void Done_KVS3_GlobalVars();
