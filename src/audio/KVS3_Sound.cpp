#include "audio/KVS3_Sound.h"

#include "audio/KVS3_SoundSystem.h"

TKVS_Sound::TKVS_Sound(TKVS_SoundSystem* AOwner, uint32_t AID) : ID(AID), Owner(AOwner) {}

TKVS_Sound::~TKVS_Sound()
{
    ReleaseSound(Owner, this);
    // ov_clear is safe on a stream that was never opened (it is all zero).
    ov_clear(&Stream);
}
