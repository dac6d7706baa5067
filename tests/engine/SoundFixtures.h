// Small sounds with recognisable samples for the document's tests: frame i of a tagged region holds
// tag + i on the left and -(tag + i) on the right, so every sample tells where it came from.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace SoundFixtures {

inline float Left(float tag, int64_t i)
{
    return tag + static_cast<float>(i);
}
inline float Right(float tag, int64_t i)
{
    return -(tag + static_cast<float>(i));
}

inline std::vector<float> TaggedFrames(int64_t frames, int channels, float tag)
{
    std::vector<float> data(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        data[i * channels] = Left(tag, i);
        if (channels == 2)
            data[i * 2 + 1] = Right(tag, i);
    }
    return data;
}

inline RegionRef Tagged(int64_t frames, int channels, float tag)
{
    auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
    const std::vector<float> data = TaggedFrames(frames, channels, tag);
    if (frames > 0)
        storage->Write(data.data(), 0, static_cast<int>(frames));
    return storage;
}

// Appends links to a sound and puts the selection over the whole of it.
inline void AppendTagged(AudioEditor& sound, std::initializer_list<std::pair<int64_t, float>> parts)
{
    for (const auto& [frames, tag] : parts)
        sound.AppendLink(VirtualStorage::RegionLink(Tagged(frames, sound.GetChannels(), tag)));
    sound.SetStart(0);
    sound.SetFinish(sound.TotalLength());
}

// A sound of the given channels and rate made of tagged links.
inline void MakeSound(AudioEditor& sound, int channels, int rate,
                      std::initializer_list<std::pair<int64_t, float>> parts)
{
    sound.SetChannels(channels);
    sound.SetRate(rate);
    AppendTagged(sound, parts);
}

// Every frame of the sound through a reader, in blocks of at most 4096 frames.
inline std::vector<float> ReadAll(AudioEditor& sound)
{
    const int channels = sound.GetChannels();
    std::vector<float> all(static_cast<size_t>(sound.TotalLength() * channels));
    auto reader = sound.CreateReader();
    int64_t position = 0;
    while (position < sound.TotalLength()) {
        const int n = reader->Read(all.data() + position * channels, position, 4096);
        if (n <= 0)
            break;
        position += n;
    }
    all.resize(static_cast<size_t>(position * channels));
    return all;
}

// Positions of the cues in seconds, in list order.
inline std::vector<double> CuePositions(const AudioEditor& sound)
{
    std::vector<double> positions;
    for (int i = 0; i < sound.Cues().count; ++i)
        positions.push_back(sound.Cues().At(i)->position);
    return positions;
}

inline void AddCue(AudioEditor& sound, double seconds, const char* name = "cue")
{
    Sap::Cue cue{seconds, const_cast<char*>(name), const_cast<char*>("")};
    sound.Cues().Add(&cue);
}

} // namespace SoundFixtures
