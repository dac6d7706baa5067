// Drives a built-in visual from outside as a pane does: a surface with guard bytes around it, a painter that
// reaches it in screen coordinates, frames built by arithmetic, and the settings store for blobs. A surface may hold
// more device pixels than it has points, as a pane on a screen of high density does.
#pragma once

#include "plugins/ConfigStream.h"
#include "sdk/Svp.h"
#include "visuals/VisualBase.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualSurface.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace visualtest {

constexpr size_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;

struct Surface {
    int width, height; // points
    double ratio;      // device pixels per point
    int columns, rows; // device pixels
    std::vector<uint8_t> memory;
    QImage image;
    Svp::DrawInfo info{};
    std::vector<float> samples = std::vector<float>(2 * Svp::SampleFrames, 0.0f);
    std::vector<float> spectrum = std::vector<float>(2 * Svp::SpectrumBins, -100.0f);

    Surface(int w, int h, double r = 1.0)
        : width(w), height(h), ratio(r), columns(DeviceSide(w, r)), rows(DeviceSide(h, r)),
          memory(size_t(Svp::SurfaceRowBytes(columns) * rows) + 2 * kGuard, 0),
          image(memory.data() + kGuard, columns, rows, Svp::SurfaceRowBytes(columns), QImage::Format_RGB16)
    {
        std::fill(memory.begin(), memory.begin() + kGuard, kGuardByte);
        std::fill(memory.end() - kGuard, memory.end(), kGuardByte);
        info.pixels = reinterpret_cast<uint16_t*>(memory.data() + kGuard);
        image.setDevicePixelRatio(r);
    }
    // A frame with the surface's samples and spectrum in that data state.
    void Running(int dataState = Svp::DataRunning)
    {
        info.dataState = dataState;
        info.samples = samples.data();
        info.spectrum = spectrum.data();
    }
    void Idle()
    {
        info.dataState = Svp::DataNone;
        info.samples = nullptr;
        info.spectrum = nullptr;
        info.time = 0;
    }
    void Samples(float left, float right)
    {
        for (int i = 0; i < Svp::SampleFrames; ++i) {
            samples[2 * i] = left;
            samples[2 * i + 1] = right;
        }
    }
    // One bin at level dB in both channels, the rest at the floor.
    void OneBin(int bin, float level)
    {
        std::fill(spectrum.begin(), spectrum.end(), -100.0f);
        spectrum[2 * bin] = spectrum[2 * bin + 1] = level;
    }
    bool Draw(Svp::Visual& visual)
    {
        QPainter painter;
        BeginSurfacePainter(painter, image);
        info.dc = &painter;
        const bool changed = visual.Draw(&info);
        info.dc = nullptr;
        return changed;
    }
    // The surface in points over its device pixels.
    SurfaceView View() const { return SurfaceView{info.pixels, columns, rows, ratio}; }
    // What the screen shows: device pixels, top row first.
    QImage Screen() const { return image.mirrored(false, true).convertToFormat(QImage::Format_RGB32); }
    uint16_t Pixel(int x, int y) const { return View().Pixel(x, y); }
    bool GuardsIntact() const
    {
        return std::all_of(memory.begin(), memory.begin() + kGuard, [](uint8_t b) { return b == kGuardByte; }) &&
               std::all_of(memory.end() - kGuard, memory.end(), [](uint8_t b) { return b == kGuardByte; });
    }
    void Clear() { std::fill(memory.begin() + kGuard, memory.end() - kGuard, 0); }
    // Rows of column x that are not black.
    int LitRows(int x) const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            n += Pixel(x, y) != 0;
        return n;
    }
};

using VisualPtr = std::unique_ptr<Svp::Visual, void (*)(Svp::Visual*)>;

inline VisualPtr Create(const char* name)
{
    return VisualPtr(CreateBuiltinVisual(name), [](Svp::Visual* v) {
        if (v)
            v->Release();
    });
}

// The whole state as a pane tells it first: that size and selector, 44100 Hz, 60 frames a second.
inline void Fit(Svp::Visual& visual, int width, int height, int selector = 3, int rate = 44100, int fps = 60)
{
    Svp::State state;
    state.width = width;
    state.height = height;
    state.channelSelector = selector;
    state.rate = rate;
    state.framesPerSecond = fps;
    visual.SetState(&state, Svp::StateAll);
}

// The whole state as a pane at `ratio` device pixels a point tells it first.
inline void FitAt(Svp::Visual& visual, double ratio, int width, int height, int selector = 3)
{
    if (auto* builtin = dynamic_cast<SXVisual*>(&visual))
        builtin->ratio = ratio;
    Fit(visual, width, height, selector);
}

// A blob through the settings store as a pane's preset comes.
inline bool ReadBlob(Sbase::PluginObject& object, const std::vector<uint8_t>& bytes)
{
    SXWriteConfig write;
    if (!bytes.empty())
        write.Write(bytes.data(), static_cast<int>(bytes.size()));
    write.SaveToKey("Tests\\BuiltinVisual", "Blob");
    SXReadConfig read("Tests\\BuiltinVisual", "Blob");
    return object.ReadConfig(&read);
}

inline std::vector<uint8_t> WrittenBlob(Sbase::PluginObject& object)
{
    SXWriteConfig write;
    EXPECT_TRUE(object.WriteConfig(&write));
    return std::vector<uint8_t>(write.Data(), write.Data() + write.Used());
}

// Little-endian fields appended to a blob.
template <class T> void Put(std::vector<uint8_t>& blob, T value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    blob.insert(blob.end(), bytes, bytes + sizeof(T));
}

} // namespace visualtest
