// What the effect tests share: effects made by the catalogue and released as the host releases them, settings
// blocks written to and read from the real settings store, sources of known samples and reading a stage whole.
#pragma once

#include "effects/BuiltinEffects.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/VectorMath.h"
#include "plugins/ConfigStream.h"
#include "tests/engine/StageSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace EffectTest {

using Bytes = std::vector<uint8_t>;

struct Releaser {
    void operator()(Sfx::Effect* effect) const
    {
        if (effect)
            effect->Release();
    }
};
using EffectPtr = std::unique_ptr<Sfx::Effect, Releaser>;

// A built-in effect by its display name, through the catalogue's create-by-name.
inline EffectPtr Make(Text name)
{
    return EffectPtr(CreateBuiltinEffect(InterfaceText(name)));
}

// Where a built-in effect stands in the catalogue (-1 when it is not there), and its identity text ("name
// <Sonatrix*>"): tests find effects by name, whatever effects stand before them.
inline int CatalogueIndex(Text name)
{
    const auto all = BuiltinEffects();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name)
            return static_cast<int>(i);
    return -1;
}
inline std::string LocationOf(Text name)
{
    return BuiltinEffectLocation(CatalogueIndex(name));
}

// The effect as its own class (the test fails when it is another).
template <class T> T& As(const EffectPtr& effect)
{
    T* typed = dynamic_cast<T*>(effect.get());
    EXPECT_NE(typed, nullptr);
    return *typed;
}

// The settings block the effect writes.
inline Bytes Written(Sfx::Effect& effect)
{
    SXWriteConfig stream;
    EXPECT_TRUE(effect.WriteConfig(&stream));
    return Bytes(stream.Data(), stream.Data() + stream.Used());
}

// A stored settings block: the bytes as one binary value of the settings store, read back through the host's
// read stream as a preset would be.
class Stored {
public:
    explicit Stored(const Bytes& bytes)
    {
        static int serial = 0;
        const std::string name = "block" + std::to_string(++serial);
        {
            SXRegistry registry("Test\\EffectBlocks", std::string_view());
            registry.WriteBinary(name, bytes.data(), bytes.size());
        }
        stream = std::make_unique<SXReadConfig>("Test\\EffectBlocks", name);
    }
    Sbase::ConfigRead* get() { return stream.get(); }

private:
    std::unique_ptr<SXReadConfig> stream;
};

// Little-endian fields, written out byte by byte as the stored layout has them.
// A write stream that takes `room` bytes and refuses everything after.
class FullStream : public Sbase::ConfigWrite {
public:
    explicit FullStream(int bytes) : room(bytes) {}
    bool WriteString(const char*) override { return false; }
    bool Write(const void*, int n) override
    {
        if (n > room)
            return false;
        room -= n;
        return true;
    }
    int room;
};

inline void PutDouble(Bytes& b, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
inline void PutInt32(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Interleaved frames: frame i holds f(i, c) on channel c.
template <class F> std::vector<float> Frames(int64_t count, int channels, F f)
{
    std::vector<float> samples(static_cast<size_t>(count * channels));
    for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(f(i, c));
    return samples;
}

// A source over the samples, its range the whole of them unless told.
inline std::unique_ptr<SxTest::RangeSource> Source(std::vector<float> samples, int channels, int mask = -1,
                                                   int rate = 44100)
{
    auto source = std::make_unique<SxTest::RangeSource>(std::move(samples), channels);
    source->mask = mask;
    source->rate = rate;
    return source;
}

// Everything the effect delivers over the source; the effect is rewound first, as a chain is before a run.
inline std::vector<float> Through(Sfx::Effect& effect, Sfx::Transform& source, int block = Sfx::BlockFrames,
                                  int* status = nullptr)
{
    EXPECT_TRUE(effect.SetSource(&source));
    effect.Rewind();
    return SxTest::ReadAll(effect, block, status);
}

// Calls f(name) with each build of the vector routines that the program holds and the processor runs pinned in turn,
// the widest first, so that a test holds the bits of one build against another's.
template <class F> void InEveryBuild(F f)
{
    for (VectorMath::Build build : VectorMath::RunnableBuilds()) {
        const VectorMath::BuildPin pin(build);
        f(std::string(VectorMath::BuildName(build)));
    }
}

inline uint32_t BitsOf(float v)
{
    return std::bit_cast<uint32_t>(v);
}

// The first sample at which two runs differ in their bits (NaNs too), where the shorter ends if they differ in length;
// -1 where they are the same.
inline int64_t FirstDifferentBits(const std::vector<float>& x, const std::vector<float>& y)
{
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (BitsOf(x[i]) != BitsOf(y[i]))
            return static_cast<int64_t>(i);
    return x.size() == y.size() ? -1 : static_cast<int64_t>(n);
}

} // namespace EffectTest
