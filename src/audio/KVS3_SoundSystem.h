#pragma once
// The audio device and its channels. OpenAL Soft is loaded when the first sound system
// is made; without the library, or without a device, the sound system stays silent (no
// device, no channel) and the program runs on. Nothing is ever queued or played.
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

SSKVS3_EXCEPTION(EAssertionFailed, Exception);

class TKVS_Channel;
class TKVS_Sound;

// The OpenAL entry points the sound system uses, resolved by name from libopenal.so.1.
struct TOpenALApi {
    LPALCOPENDEVICE alcOpenDevice = nullptr;
    LPALCCREATECONTEXT alcCreateContext = nullptr;
    LPALCMAKECONTEXTCURRENT alcMakeContextCurrent = nullptr;
    LPALCGETCURRENTCONTEXT alcGetCurrentContext = nullptr;
    LPALCGETCONTEXTSDEVICE alcGetContextsDevice = nullptr;
    LPALCDESTROYCONTEXT alcDestroyContext = nullptr;
    LPALCCLOSEDEVICE alcCloseDevice = nullptr;
    LPALGETERROR alGetError = nullptr;
    LPALGENBUFFERS alGenBuffers = nullptr;
    LPALDELETEBUFFERS alDeleteBuffers = nullptr;
    LPALGENSOURCES alGenSources = nullptr;
    LPALDELETESOURCES alDeleteSources = nullptr;
    LPALSOURCE3F alSource3f = nullptr;
    LPALSOURCEF alSourcef = nullptr;
    LPALSOURCEI alSourcei = nullptr;
    LPALGETSOURCEI alGetSourcei = nullptr;
    LPALSOURCESTOP alSourceStop = nullptr;
    LPALSOURCEUNQUEUEBUFFERS alSourceUnqueueBuffers = nullptr;
};

// The entry points, loading the library on first use; nullptr when it cannot be loaded
// or lacks one of them. The library name can be changed before the first use (tests).
const TOpenALApi* OpenAL();
void SetOpenALLibraryName(const std::string& Name);

class TKVS_SoundSystem {
public:
    // Below 1 channel nothing is opened. Otherwise opens the default device with a
    // current context and makes the channels; without the library, a device or a
    // context the system stays silent. An OpenAL error right after opening throws
    // EAssertionFailed "KVS_SoundSystem Error: " + the code.
    explicit TKVS_SoundSystem(int32_t ChannelCount);
    // Frees every channel, then destroys the context and closes the device.
    ~TKVS_SoundSystem();
    TKVS_SoundSystem(const TKVS_SoundSystem&) = delete;
    TKVS_SoundSystem& operator=(const TKVS_SoundSystem&) = delete;

    // Reads alGetError into LastError; true when an error was pending.
    bool CheckError();
    // A device and context are open.
    bool HasDevice() const { return FContext != nullptr; }

    std::vector<TKVS_Channel*> Channels;  // owned
    std::vector<TKVS_Sound*> Sounds;      // always empty
    int32_t LastError = 0;

private:
    ALCdevice* FDevice = nullptr;
    ALCcontext* FContext = nullptr;
};

// Detaches Sound from every valid channel of System.
void ReleaseSound(TKVS_SoundSystem* System, TKVS_Sound* Sound);

// Made by the graphics start-up when music is on and not in the system's preview.
extern std::unique_ptr<TKVS_SoundSystem> SoundSystem;

void Init_KVS3_SoundSystem();
// Frees a sound system that still exists.
void Done_KVS3_SoundSystem();
