// A visual plug-in module as an outside author builds it: only the SDK header and Qt, loaded from a "*.pis" file.
// Built several times with different definitions:
//   SXV_VERSION   the record's version (default 1.0)
// Its visuals:
//   "Pattern"  writes a known pattern straight into the pixels (left half) and fills through the painter (top
//              right quarter with pure green); tracks the pointer leaving
//   "Fault"    faults inside Draw
//   "Throw"    throws inside Draw
// Every visual records the mouse events it gets; the test reads them through SxvTakeEvents.
#include "sdk/Svp.h"

#include <QColor>
#include <QPainter>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#ifndef SXV_VERSION
#define SXV_VERSION 1.0f
#endif

namespace {

std::mutex eventsLock;
std::vector<Svp::Event> events;

class TestVisual : public Svp::Visual {
public:
    explicit TestVisual(const char* name) : name_(name) {}
    const char* GetName() override { return name_; }
    uint32_t GetAbilities() override { return Svp::VisualLeftPane | Svp::VisualRightPane | Svp::VisualTracksLeave; }
    int Input(const Svp::Event* event) override
    {
        std::lock_guard<std::mutex> hold(eventsLock);
        events.push_back(*event);
        return 1;
    }

private:
    const char* name_;
};

class PatternVisual final : public TestVisual {
public:
    PatternVisual() : TestVisual("Pattern") {}
    bool Draw(const Svp::DrawInfo* info) override
    {
        const int half = width / 2;
        for (int y = 0; y < height; ++y) {
            uint16_t* row = Svp::SurfaceRow(info->pixels, width, height, y);
            for (int x = 0; x < half; ++x)
                row[x] = static_cast<uint16_t>(x * 31 + y * 7 + 1);
        }
        if (info->dc)
            info->dc->fillRect(half, 0, width - half, height / 2, QColor(0, 255, 0));
        return true;
    }
};

class FaultVisual final : public TestVisual {
public:
    FaultVisual() : TestVisual("Fault") {}
    bool Draw(const Svp::DrawInfo*) override
    {
        int* volatile target = reinterpret_cast<int*>(uintptr_t{16});
        *target = 1;
        return true;
    }
};

class ThrowVisual final : public TestVisual {
public:
    ThrowVisual() : TestVisual("Throw") {}
    bool Draw(const Svp::DrawInfo*) override { throw std::runtime_error("no picture today"); }
};

Svp::Visual* Create(const char* name)
{
    if (std::strcmp(name, "Pattern") == 0)
        return new PatternVisual();
    if (std::strcmp(name, "Fault") == 0)
        return new FaultVisual();
    if (std::strcmp(name, "Throw") == 0)
        return new ThrowVisual();
    return nullptr;
}

const Svp::Entry kEntries[] = {
    {"Pattern", Svp::VisualLeftPane | Svp::VisualRightPane | Svp::VisualTracksLeave},
    {"Fault", Svp::VisualLeftPane},
    {"Throw", Svp::VisualRightPane},
};

const Svp::Interface kRecord = {SXV_VERSION, 3, kEntries, Create, nullptr};

} // namespace

extern "C" const Svp::Interface* _GetVisualInterface()
{
    return &kRecord;
}

// The events the module's visuals got since the last call, oldest first.
extern "C" int SxvTakeEvents(Svp::Event* out, int max)
{
    std::lock_guard<std::mutex> hold(eventsLock);
    const int n = static_cast<int>(std::min<size_t>(events.size(), static_cast<size_t>(max)));
    std::copy(events.begin(), events.begin() + n, out);
    events.erase(events.begin(), events.begin() + n);
    return n;
}
