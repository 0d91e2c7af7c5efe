/*
 * Loads OpenAL at run time, opens the default device with one context, and owns the channels that
 * live in that context. OpenAL() is the gate for this: its first call loads the library and fills
 * a shared table of entry points, and later calls return that table or nullptr. The constructor
 * goes from device to context to channels, and the destructor takes them down in reverse. A sound
 * being destroyed calls ReleaseSound, which stops the valid channels that hold it.
 */
#include "audio/KVS3_SoundSystem.h"

#include <dlfcn.h>

#include "audio/KVS3_Sound.h"
#include "audio/KVS3_SoundChannel.h"

std::unique_ptr<TKVS_SoundSystem> SoundSystem;

namespace {

std::string gLibraryName = "libopenal.so.1";
bool gTriedLoading = false;
bool gLoaded = false;
TOpenALApi gApi;

// The type of the table field passed as Entry decides what dlsym's untyped address is converted
// to.
template <typename T>
bool Resolve(void* Library, const char* Name, T& Entry)
{
    Entry = reinterpret_cast<T>(dlsym(Library, Name));
    return Entry != nullptr;
}

bool LoadLibrary()
{
    // Kept loaded for the rest of the run: OpenAL's mixer threads may outlive a device.
    void* lib = dlopen(gLibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    // Filled locally and copied to gApi once every name is found, so a library lacking one entry
    // point never leaves a half-filled table behind.
    TOpenALApi api;
    const bool all = Resolve(lib, "alcOpenDevice", api.alcOpenDevice) &&
                     Resolve(lib, "alcCreateContext", api.alcCreateContext) &&
                     Resolve(lib, "alcMakeContextCurrent", api.alcMakeContextCurrent) &&
                     Resolve(lib, "alcGetCurrentContext", api.alcGetCurrentContext) &&
                     Resolve(lib, "alcGetContextsDevice", api.alcGetContextsDevice) &&
                     Resolve(lib, "alcDestroyContext", api.alcDestroyContext) &&
                     Resolve(lib, "alcCloseDevice", api.alcCloseDevice) &&
                     Resolve(lib, "alGetError", api.alGetError) &&
                     Resolve(lib, "alGenBuffers", api.alGenBuffers) &&
                     Resolve(lib, "alDeleteBuffers", api.alDeleteBuffers) &&
                     Resolve(lib, "alGenSources", api.alGenSources) &&
                     Resolve(lib, "alDeleteSources", api.alDeleteSources) &&
                     Resolve(lib, "alSource3f", api.alSource3f) &&
                     Resolve(lib, "alSourcef", api.alSourcef) &&
                     Resolve(lib, "alSourcei", api.alSourcei) &&
                     Resolve(lib, "alGetSourcei", api.alGetSourcei) &&
                     Resolve(lib, "alSourceStop", api.alSourceStop) &&
                     Resolve(lib, "alSourceUnqueueBuffers", api.alSourceUnqueueBuffers);
    if (!all) {
        dlclose(lib);
        return false;
    }
    gApi = api;
    return true;
}

}  // namespace

const TOpenALApi* OpenAL()
{
    // A failed attempt is remembered too: later calls return nullptr without searching for the
    // library again.
    if (!gTriedLoading) {
        gTriedLoading = true;
        gLoaded = LoadLibrary();
    }
    return gLoaded ? &gApi : nullptr;
}

// Clearing both flags makes the next OpenAL() call load again under the new name; the table stays
// at the same address.
void SetOpenALLibraryName(const std::string& Name)
{
    gLibraryName = Name;
    gTriedLoading = false;
    gLoaded = false;
}

TKVS_SoundSystem::TKVS_SoundSystem(int32_t ChannelCount)
{
    if (ChannelCount < 1)
        return;
    const TOpenALApi* al = OpenAL();
    // No sound is ever played, so a missing library or device is no reason to stop.
    if (!al)
        return;
    FDevice = al->alcOpenDevice(nullptr);
    if (!FDevice)
        return;
    FContext = al->alcCreateContext(FDevice, nullptr);
    if (!FContext || !al->alcMakeContextCurrent(FContext)) {
        if (FContext)
            al->alcDestroyContext(FContext);
        al->alcCloseDevice(FDevice);
        // With both pointers null again, HasDevice() is false and the destructor makes no OpenAL
        // calls.
        FContext = nullptr;
        FDevice = nullptr;
        return;
    }
    if (CheckError())
        throw EAssertionFailed("KVS_SoundSystem Error: " + std::to_string(LastError));
    // A channel whose buffers or source could not be made still keeps its slot, with Valid false,
    // so a request for 8 channels gives 8 entries.
    Channels.resize(static_cast<size_t>(ChannelCount), nullptr);
    for (TKVS_Channel*& channel : Channels)
        channel = new TKVS_Channel();
}

TKVS_SoundSystem::~TKVS_SoundSystem()
{
    const TOpenALApi* al = FContext ? OpenAL() : nullptr;
    // Our own context and device, not whatever is current: another sound system made in
    // between may own the current one, and is left current afterwards.
    ALCcontext* previous = al ? al->alcGetCurrentContext() : nullptr;
    // The channel destructors act on the current context, so this one must be current while they
    // run.
    if (al && previous != FContext)
        al->alcMakeContextCurrent(FContext);
    for (TKVS_Channel*& channel : Channels) {
        delete channel;
        channel = nullptr;
    }
    Channels.clear();
    if (!al)
        return;
    ALCdevice* device = al->alcGetContextsDevice(FContext);
    // A context must not be current when it is destroyed. If ours was current on entry, none is
    // afterwards; otherwise the earlier one is restored. The device closes last because it cannot
    // be closed while it still has a context.
    al->alcMakeContextCurrent(previous != FContext ? previous : nullptr);
    al->alcDestroyContext(FContext);
    al->alcCloseDevice(device ? device : FDevice);
}

bool TKVS_SoundSystem::CheckError()
{
    const TOpenALApi* al = OpenAL();
    LastError = al ? al->alGetError() : AL_NO_ERROR;
    return LastError != AL_NO_ERROR;
}

void ReleaseSound(TKVS_SoundSystem* System, TKVS_Sound* Sound)
{
    // A sound made without an owner has no channels to leave.
    if (!System)
        return;
    for (TKVS_Channel* channel : System->Channels)
        if (channel && channel->Valid)
            DetachSound(channel, Sound);
}

void Init_KVS3_SoundSystem() {}

void Done_KVS3_SoundSystem() { SoundSystem.reset(); }
