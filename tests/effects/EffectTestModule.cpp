// A small effect plug-in module, loaded beside the built-in module by the effect tests: "Gain" halves or scales
// its stream by a stored factor; "Throw In Read" throws from Read and "Fault In Read" faults there, as a broken
// plug-in might.
#include "sdk/Sfx.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

class GainEffect final : public Sfx::Effect {
public:
    const char* GetName() override { return "Gain"; }
    uint32_t GetAbilities() override { return Sfx::EffectHasSettings; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override { return stream->Write(&gain, 4); }
    bool ReadConfig(Sbase::ConfigRead* stream) override { return stream->Read(&gain, 4); }
    int Read(float* frames, int count) override
    {
        const int n = source ? source->Read(frames, count) : 0;
        for (int i = 0; i < n * channels; ++i)
            frames[i] *= gain;
        return n;
    }

    float gain = 0.5f;
};

class ThrowingEffect final : public Sfx::Effect {
public:
    const char* GetName() override { return "Throw In Read"; }
    int Read(float*, int) override { throw std::runtime_error("the plug-in gave up"); }
};

class FaultingEffect final : public Sfx::Effect {
public:
    const char* GetName() override { return "Fault In Read"; }
    int Read(float*, int) override
    {
        int* volatile target = reinterpret_cast<int*>(uintptr_t{16});
        *target = 1;
        return 0;
    }
};

Sfx::Effect* Create(const char* name)
{
    if (std::strcmp(name, "Gain") == 0)
        return new (std::nothrow) GainEffect;
    if (std::strcmp(name, "Throw In Read") == 0)
        return new (std::nothrow) ThrowingEffect;
    if (std::strcmp(name, "Fault In Read") == 0)
        return new (std::nothrow) FaultingEffect;
    return nullptr;
}

const Sfx::EffectEntry kEntries[] = {
    {"Gain", Sfx::EffectHasSettings, 1},
    {"Throw In Read", 0, 2},
    {"Fault In Read", 0, 3},
};

const Sfx::Interface kRecord = {1.0f, 3, kEntries, Create, nullptr};

} // namespace

extern "C" const Sfx::Interface* _GetEffectInterface()
{
    return &kRecord;
}
