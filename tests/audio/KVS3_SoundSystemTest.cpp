// The sound system against OpenAL Soft's real silent device (ALSOFT_DRIVERS=null).
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <dlfcn.h>

#include "audio/KVS3_Sound.h"
#include "audio/KVS3_SoundChannel.h"
#include "audio/KVS3_SoundSystem.h"

namespace {

// The test's own view of the library, for queries the program never makes.
template <typename T>
T Fn(const char* Name)
{
    static void* lib = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<T>(dlsym(lib, Name)) : nullptr;
}
#define AL(name) Fn<decltype(&::name)>(#name)

TEST(SoundSystemTest, OpensTheDeviceWithSilentChannelsAtTheListener)
{
    ASSERT_NE(OpenAL(), nullptr) << "libopenal.so.1 is part of the build's dependencies";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            TKVS_SoundSystem system(2);
            ASSERT_TRUE(system.HasDevice());
            EXPECT_EQ(system.LastError, AL_NO_ERROR);
            ALCcontext* context = AL(alcGetCurrentContext)();
            ASSERT_NE(context, nullptr);
            ASSERT_EQ(system.Channels.size(), 2u);
            EXPECT_TRUE(system.Sounds.empty());
            for (TKVS_Channel* channel : system.Channels) {
                ASSERT_TRUE(channel->Valid);
                EXPECT_FALSE(channel->Playing);
                EXPECT_EQ(channel->Sound, nullptr);
                EXPECT_TRUE(AL(alIsSource)(channel->Source));
                for (ALuint b : channel->Buffers) EXPECT_TRUE(AL(alIsBuffer)(b));
                ALint relative = 0, queued = -1, state = 0;
                AL(alGetSourcei)(channel->Source, AL_SOURCE_RELATIVE, &relative);
                AL(alGetSourcei)(channel->Source, AL_BUFFERS_QUEUED, &queued);
                AL(alGetSourcei)(channel->Source, AL_SOURCE_STATE, &state);
                ALfloat rolloff = -1, pos[3] = {1, 1, 1};
                AL(alGetSourcef)(channel->Source, AL_ROLLOFF_FACTOR, &rolloff);
                AL(alGetSourcefv)(channel->Source, AL_POSITION, pos);
                EXPECT_EQ(relative, AL_TRUE);
                EXPECT_EQ(queued, 0);
                EXPECT_EQ(state, AL_INITIAL);
                EXPECT_EQ(rolloff, 0.0f);
                EXPECT_EQ(pos[0] + pos[1] + pos[2], 0.0f);
            }
        }
        // Destroyed: no context is left current.
        EXPECT_EQ(AL(alcGetCurrentContext)(), nullptr);
    }
}

TEST(SoundSystemTest, NoChannelsOpensNoDevice)
{
    for (int n : {0, -1}) {
        TKVS_SoundSystem system(n);
        EXPECT_FALSE(system.HasDevice());
        EXPECT_TRUE(system.Channels.empty());
        EXPECT_EQ(AL(alcGetCurrentContext)(), nullptr);
    }
}

// Without the library the program must go on: the system is silent.
TEST(SoundSystemTest, MissingLibraryGivesASilentSystem)
{
    SetOpenALLibraryName("libopenal-not-installed.so.9");
    EXPECT_EQ(OpenAL(), nullptr);
    {
        TKVS_SoundSystem system(1);
        EXPECT_FALSE(system.HasDevice());
        EXPECT_TRUE(system.Channels.empty());
        EXPECT_FALSE(system.CheckError());
        TKVS_Sound sound(&system, 7);  // releasing it touches nothing
    }
    SetOpenALLibraryName("libopenal.so.1");
    EXPECT_NE(OpenAL(), nullptr);
}

// A sound is detached only from channels that hold the same sound (by identity value).
TEST(SoundSystemTest, ReleaseDetachesTheSameSoundOnly)
{
    struct Case {
        uint32_t Held;      // identity of the sound the channel holds
        uint32_t Released;  // identity of the sound released
        bool Detached;
    };
    for (const Case c : {Case{5, 5, true}, Case{5, 6, false}}) {
        TKVS_SoundSystem system(1);
        ASSERT_EQ(system.Channels.size(), 1u);
        TKVS_Channel* channel = system.Channels[0];
        TKVS_Sound* held = new TKVS_Sound(nullptr, c.Held);
        channel->Sound = held;
        channel->Playing = true;
        channel->StreamPos = 3;
        {
            TKVS_Sound released(&system, c.Released);
        }
        EXPECT_EQ(channel->Sound == nullptr, c.Detached);
        EXPECT_EQ(channel->Playing, !c.Detached);
        EXPECT_EQ(channel->StreamPos, c.Detached ? 0 : 3);
        channel->Sound = nullptr;
        delete held;
    }
    // A null sound or a null system changes nothing.
    TKVS_SoundSystem system(1);
    TKVS_Sound held(nullptr, 1);
    system.Channels[0]->Sound = &held;
    ReleaseSound(&system, nullptr);
    ReleaseSound(nullptr, &held);
    EXPECT_EQ(system.Channels[0]->Sound, &held);
    system.Channels[0]->Sound = nullptr;
}

}  // namespace
