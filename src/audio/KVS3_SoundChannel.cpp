/*
 * Creates, stops and tears down one OpenAL source with its three buffers, calling through the
 * table that OpenAL() returns. The constructor makes the buffers first, then the source, and sets
 * Valid once both exist. A sound's destructor reaches DetachSound through ReleaseSound.
 */
#include "audio/KVS3_SoundChannel.h"

#include "audio/KVS3_Sound.h"
#include "audio/KVS3_SoundSystem.h"

TKVS_Channel::TKVS_Channel()
{
    const TOpenALApi* al = OpenAL();
    if (!al)
        return;
    al->alGenBuffers(3, Buffers);
    if (CheckError())
        return;
    al->alGenSources(1, &Source);
    if (CheckError()) {
        al->alDeleteBuffers(3, Buffers);
        return;
    }
    Valid = true;
    al->alSource3f(Source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    al->alSource3f(Source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    al->alSource3f(Source, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
    al->alSourcef(Source, AL_ROLLOFF_FACTOR, 0.0f);
    al->alSourcei(Source, AL_SOURCE_RELATIVE, AL_TRUE);
}

TKVS_Channel::~TKVS_Channel()
{
    const TOpenALApi* al = OpenAL();
    if (!al)
        return;
    al->alSourceStop(Source);
    UnqueueAll();
    al->alDeleteSources(1, &Source);
    al->alDeleteBuffers(3, Buffers);
    // A channel that was never valid leaves its errors with the library, not the next
    // user of the context.
    al->alGetError();
}

bool TKVS_Channel::CheckError()
{
    const TOpenALApi* al = OpenAL();
    // Reading the error also clears it in OpenAL, so a second call overwrites LastError with
    // whatever came after the first.
    LastError = al ? al->alGetError() : AL_NO_ERROR;
    return LastError != AL_NO_ERROR;
}

// OpenAL gives back only processed buffers, and stopping a source marks its whole queue processed,
// so callers stop the source first.
void TKVS_Channel::UnqueueAll()
{
    const TOpenALApi* al = OpenAL();
    if (!al)
        return;
    ALint queued = 0;
    al->alGetSourcei(Source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        al->alSourceUnqueueBuffers(Source, 1, &buffer);
    }
}

void TKVS_Channel::Stop()
{
    Playing = false;
    if (const TOpenALApi* al = OpenAL())
        al->alSourceStop(Source);
    UnqueueAll();
    StreamPos = 0;
    StreamLeft = 0;
}

void DetachSound(TKVS_Channel* Channel, TKVS_Sound* Sound)
{
    // Sounds are matched by ID, not by address.
    if (Channel && Channel->Sound && Sound && Channel->Sound->ID == Sound->ID) {
        Channel->Stop();
        Channel->Sound = nullptr;
    }
}
