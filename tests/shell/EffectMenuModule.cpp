// The effect plug-in module of the Effect menu's tests, loaded by the main window from the test program's folder:
// "Gain" has settings, "Rock & Roll" carries an ampersand in its name and negates its stream, "Needs Clip" needs
// the clipboard sound, "Throws" throws once it has passed one block on. Its configure function notes the window it was
// called with.
#include "sdk/Sfx.h"

#include <cstring>
#include <new>
#include <stdexcept>

extern "C" {
__attribute__((visibility("default"))) void* sx_configured_with = nullptr;
__attribute__((visibility("default"))) int sx_configure_calls = 0;
}

namespace {

class Pass : public Sfx::Effect {
public:
    explicit Pass(const char* name, uint32_t flags, float factor) : name_(name), flags_(flags), factor_(factor) {}
    const char* GetName() override { return name_; }
    uint32_t GetAbilities() override { return flags_; }
    int Read(float* frames, int count) override
    {
        const int n = source ? source->Read(frames, count) : 0;
        for (int i = 0; i < n * channels; ++i)
            frames[i] *= factor_;
        return n;
    }
    bool SetClipboardSource(Sfx::Transform* reader, int index) override
    {
        if (!(flags_ & Sfx::EffectNeedsClipboard) || index != 0)
            return false;
        reader->Release(); // taken, and not needed to pass the sound through
        return true;
    }

private:
    const char* name_;
    uint32_t flags_;
    float factor_;
};

// A broken plug-in: the first block goes through, the second read throws, half way through the run.
class Thrower : public Pass {
public:
    Thrower() : Pass("Throws", 0, 1.0f) {}
    int Read(float* frames, int count) override
    {
        if (reads_++ > 0)
            throw std::runtime_error("the plug-in broke");
        return Pass::Read(frames, count);
    }

private:
    int reads_ = 0;
};

const Sfx::EffectEntry kEntries[] = {
    {"Gain", Sfx::EffectHasSettings, 0},
    {"Rock & Roll", 0, 0},
    {"Needs Clip", Sfx::EffectNeedsClipboard, 0},
    {"Throws", 0, 0},
};

Sfx::Effect* Create(const char* name)
{
    if (std::strcmp(name, "Throws") == 0)
        return new (std::nothrow) Thrower;
    for (const Sfx::EffectEntry& entry : kEntries)
        if (std::strcmp(name, entry.name) == 0)
            return new (std::nothrow)
                Pass(entry.name, entry.flags, std::strcmp(name, "Rock & Roll") == 0 ? -1.0f : 1.0f);
    return nullptr;
}

int Configure(QWidget* mainWindow)
{
    sx_configured_with = mainWindow;
    ++sx_configure_calls;
    return 1;
}

const Sfx::Interface kRecord = {1.0f, 4, kEntries, Create, Configure};

} // namespace

extern "C" __attribute__((visibility("default"))) const Sfx::Interface* _GetEffectInterface()
{
    return &kRecord;
}
