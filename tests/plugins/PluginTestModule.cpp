// A small plug-in module built several times with different definitions, to load real shared objects:
//   SXM_VERSION   the record's version (default 1.0)
//   SXM_AUDIO     export an audio-file record instead of an effect record
//   SXM_NULL      the entry function returns no record
//   SXM_NO_ENTRY  the entry function is exported under another name
//   SXM_FAULT     the entry function faults
//   SXM_HELPER    the module calls into a library that lies beside it (found through $ORIGIN)
#include "sdk/Sap.h"
#include "sdk/Sfx.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#ifndef SXM_VERSION
#define SXM_VERSION 1.0f
#endif

#ifdef SXM_HELPER
extern "C" int SxmHelperValue();
#endif

namespace {

// An effect with one setting, stored as a 32-bit little-endian integer.
class TestEffect final : public Sfx::Effect {
public:
    const char* GetName() override { return "Echo Test"; }
    uint32_t GetAbilities() override { return Sfx::EffectHasSettings; }
    bool WriteConfig(Sbase::ConfigWrite* stream) override
    {
        const uint32_t v = static_cast<uint32_t>(setting);
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return stream->Write(bytes, 4);
    }
    bool ReadConfig(Sbase::ConfigRead* stream) override
    {
        uint8_t bytes[4];
        if (!stream->Read(bytes, 4))
            return false;
        setting = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                       uint32_t(bytes[3]) << 24);
        return true;
    }
    int Read(float* frames, int count) override { return source ? source->Read(frames, count) : 0; }

    int32_t setting = 0;
};

Sfx::Effect* CreateEffect(const char* name)
{
    if (std::strcmp(name, "Echo Test") == 0)
        return new TestEffect();
    if (std::strcmp(name, "Throw") == 0)
        throw std::runtime_error("refused");
    if (std::strcmp(name, "NoMemory") == 0)
        throw std::bad_alloc();
    if (std::strcmp(name, "Fault") == 0) {
        int* volatile target = reinterpret_cast<int*>(uintptr_t{16});
        *target = 1;
        return nullptr;
    }
#ifdef SXM_HELPER
    if (std::strcmp(name, "Helper") == 0 && SxmHelperValue() == 42)
        return new TestEffect();
#endif
    return nullptr;
}

int Configure(QWidget*)
{
    throw std::runtime_error("no settings today");
}

const Sfx::EffectEntry kEffects[] = {
    {"Echo Test", Sfx::EffectHasSettings, 101},
    {"Throw", 0, 102},
    {"echo test", 0, 0x10067},
};

const Sfx::Interface kEffectRecord = {SXM_VERSION, 3, kEffects, CreateEffect, Configure};

Sap::AudioFile* CreateAudio(const char*)
{
    return nullptr;
}

const Sap::AudioEntry kTypes[] = {{"Test Type", Sap::FileCanRead, "tst, test"}};

const Sap::Interface kAudioRecord = {SXM_VERSION, 1, kTypes, CreateAudio, nullptr};

} // namespace

#if defined(SXM_AUDIO)
extern "C" const Sap::Interface* _GetAudioInterface()
{
    return &kAudioRecord;
}
#elif defined(SXM_NULL)
extern "C" const Sfx::Interface* _GetEffectInterface()
{
    return nullptr;
}
#elif defined(SXM_FAULT)
extern "C" const Sfx::Interface* _GetEffectInterface()
{
    int* volatile target = reinterpret_cast<int*>(uintptr_t{16});
    *target = 1;
    return &kEffectRecord;
}
#elif defined(SXM_NO_ENTRY)
extern "C" const Sfx::Interface* GetEffectInterface()
{
    return &kEffectRecord;
}
#else
extern "C" const Sfx::Interface* _GetEffectInterface()
{
    return &kEffectRecord;
}
#endif
