#pragma once
// A sound of the sound system: an Ogg Vorbis stream that channels play. The program
// never makes one; releasing it detaches it from the channels first.
#include <vorbis/vorbisfile.h>

#include <cstdint>

class TKVS_SoundSystem;

class TKVS_Sound {
public:
    TKVS_Sound(TKVS_SoundSystem* AOwner, uint32_t AID);
    // ReleaseSound on the owner, then the stream's release.
    ~TKVS_Sound();
    TKVS_Sound(const TKVS_Sound&) = delete;
    TKVS_Sound& operator=(const TKVS_Sound&) = delete;

    uint32_t ID = 0;
    TKVS_SoundSystem* Owner = nullptr;
    OggVorbis_File Stream{};
    bool StreamOpen = false;
};
