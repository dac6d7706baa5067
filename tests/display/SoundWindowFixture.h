// What the sound-window tests share: sounds with known samples, a sound window shown as a top-level window
// that input reaches through its QWindow, and a recording stand-in for the main window's services.
#pragma once

#include "display/CueBox.h"
#include "display/OverviewBox.h"
#include "display/SoundWindowServices.h"
#include "display/WaveBox.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/MemoryStorage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace WindowFixtures {

// A sound whose sample of frame i, channel c is value(i, c).
inline std::unique_ptr<AudioEditor> MakeSound(int channels, int64_t frames, int rate,
                                              const std::function<float(int64_t, int)>& value)
{
    auto sound = std::make_unique<AudioEditor>();
    sound->SetChannels(channels);
    sound->SetRate(rate);
    if (frames > 0) {
        auto storage = MakeRegion<MemoryStorage>(frames, channels, false);
        std::vector<float> data(static_cast<size_t>(frames * channels));
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                data[static_cast<size_t>(i * channels + c)] = value(i, c);
        storage->Write(data.data(), 0, static_cast<int>(frames));
        sound->AppendLink(VirtualStorage::RegionLink(std::move(storage)));
    }
    return sound;
}

// A slow sine: 0.5 sin(2 pi i / 400) on the left, the negative on the right.
inline std::unique_ptr<AudioEditor> SineSound(int channels, int64_t frames, int rate = 44100)
{
    return MakeSound(channels, frames, rate, [](int64_t i, int c) {
        const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * static_cast<double>(i) / 400));
        return c == 0 ? v : -v;
    });
}

// The main window's services as a test sees them.
struct RecordingHost : SoundWindowServices {
    RecordingHost() { SetSoundWindowServices(this); }
    ~RecordingHost() override { SetSoundWindowServices(nullptr); }
    void ShowStatusText(const QString& text) override { statusText = text; }
    void AddRecentFile(const std::string& path) override { recent.push_back(path); }
    bool SaveWave(TWaveView* window) override
    {
        saved.push_back(window);
        return saveResult;
    }
    bool EditCue(TWaveView*, int index, double, double, SXCueList&, double position) override
    {
        edited.push_back(index);
        editPositions.push_back(position);
        return editResult;
    }
    QString statusText;
    std::vector<std::string> recent;
    std::vector<TWaveView*> saved;
    bool saveResult = true;
    std::vector<int> edited;
    std::vector<double> editPositions;
    bool editResult = true;
};

// A sound window shown top-level with its strips laid out and its columns computed; on the given screen when one is
// given.
struct Window {
    QPointer<TWaveView> view;
    explicit Window(std::unique_ptr<AudioEditor> sound, int width = 636, int height = 400, QScreen* screen = nullptr)
    {
        view = new TWaveView(nullptr, std::move(sound));
        if (screen) {
            view->setScreen(screen);
            view->move(screen->geometry().topLeft() + QPoint(20, 20));
        }
        view->resize(width, height);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        Settle();
    }
    ~Window()
    {
        if (view)
            delete view.data();
    }
    // Lets the column threads finish and every posted repaint run.
    void Settle()
    {
        for (int round = 0; round < 3 && view; ++round) {
            view->MainBox()->Boxer().IsIdle(true);
            view->Overview()->Boxer().IsIdle(true);
            QCoreApplication::processEvents();
        }
        if (view)
            view->MainBox()->Repaint();
    }
    TWaveBox* Box() { return view->MainBox(); }
    AudioEditor& Sound() { return view->Sound(); }
    QWindow* Handle() { return view->windowHandle(); }
    QPoint At(QWidget* w, int x, int y) { return w->mapTo(view.data(), QPoint(x, y)); }
    // Mouse input on a strip, in its own coordinates.
    void Press(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {})
    {
        QTest::mousePress(Handle(), b, m, At(w, x, y));
    }
    void Move(QWidget* w, int x, int y) { QTest::mouseMove(Handle(), At(w, x, y)); }
    void Release(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {})
    {
        QTest::mouseRelease(Handle(), b, m, At(w, x, y));
    }
};

} // namespace WindowFixtures
