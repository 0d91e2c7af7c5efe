#pragma once
// One streaming channel: an OpenAL source with three buffers, sounding at the listener
// without distance attenuation. Needs the sound system's context current.
#include <cstdint>

class TKVS_Sound;

class TKVS_Channel {
public:
    // Makes the buffers and the source; when either fails the channel stays not Valid
    // and the error stays in LastError.
    TKVS_Channel();
    // Stops the source, unqueues, deletes the source and the buffers (also when not
    // Valid: deleting names that were never made is harmless).
    ~TKVS_Channel();
    TKVS_Channel(const TKVS_Channel&) = delete;
    TKVS_Channel& operator=(const TKVS_Channel&) = delete;

    bool CheckError();
    void Stop();
    // Unqueues every queued buffer, one call per buffer.
    void UnqueueAll();

    uint32_t Source = 0;
    uint32_t Buffers[3] = {0, 0, 0};
    TKVS_Sound* Sound = nullptr;
    int32_t StreamPos = 0;
    int32_t StreamLeft = 0;
    int32_t LastError = 0;
    bool Valid = false;
    bool Playing = false;
};

// Stops Channel and clears its sound when it holds Sound.
void DetachSound(TKVS_Channel* Channel, TKVS_Sound* Sound);
