// Fixtures of the shell's window tests: sox's reading of the files the program writes, the control environment on
// virtual time, the main window on a clocked device, and the control window with a sound window on the loopback
// rig. Called from the test's main thread only.
#pragma once

#include "../playback/PlaybackFixtures.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/SXRegistry.h"
#include "engine/TransportServices.h"
#include "platform/audio/AudioClock.h"
#include "platform/audio/ClockedAudio.h"
#include "platform/ui/Dialogs.h"
#include "playback/ControlSet.h"
#include "shell/MainForm.h"
#include "shell/control/ControlView.h"
#include "shell/startup/StartupRequest.h"
#include "tests/support/ToolOracle.h"

#include <QApplication>
#include <QSize>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

namespace ShellTest {

// The samples of a file as sox decodes them: signed 16-bit raw bytes; a text naming the file when sox cannot read
// it, so that two unreadable files never compare equal.
inline std::string SoxSamples(const std::string& path)
{
    const std::string raw = path + ".raw";
    if (!SxTest::Shell("sox " + SxTest::Quote(path) + " -t raw -e signed -b 16 " + SxTest::Quote(raw)))
        return "sox could not read " + path;
    std::string bytes;
    {
        std::ifstream in(raw, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(raw);
    return bytes;
}

// What soxi says of a file: the first line it prints for the option ("-r" rate, "-c" channels, "-s" frames, "-b"
// bits); "unreadable" when it prints nothing.
inline std::string Soxi(const std::string& option, const std::string& path)
{
    const std::string out = SxTest::Output("soxi " + option + " " + SxTest::Quote(path));
    if (out.empty())
        return "unreadable";
    return out.substr(0, out.find('\n'));
}

// Frames of a file as sox counts them; -1 when it cannot.
inline int64_t SoxFrames(const std::string& path)
{
    const std::string frames = Soxi("-s", path);
    try {
        size_t used = 0;
        const int64_t n = std::stoll(frames, &used);
        return used == frames.size() ? n : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// The control window's environment on a backend whose service beats the test steps: `ticker` is set to the beat the
// device makes (and owns).
inline ControlEnvironment SteppedEnvironment(SxAudio::AudioBackend& backend, SxAudio::SteppedTicker*& ticker)
{
    ControlEnvironment environment;
    environment.Backend = &backend;
    SxAudio::SteppedTicker** slot = &ticker;
    environment.MakeTicker = [slot] {
        auto t = std::make_unique<SxAudio::SteppedTicker>();
        *slot = t.get();
        return std::unique_ptr<SxAudio::ServiceTicker>(std::move(t));
    };
    return environment;
}

// The main window, shown offscreen, with its playback device on virtual time; the first start's question about
// the default settings is answered no.
struct MainProgram {
    SxAudio::ManualAudioClock clock;
    SxAudio::ClockedBackend backend{clock, SxAudio::ClockedOptions{}};
    SxAudio::SteppedTicker* ticker = nullptr; // owned by the device
    StartupRequest requests;
    std::unique_ptr<TMainForm> form;

    // size: the window's size before it shows; an invalid size keeps the window's own.
    explicit MainProgram(QSize size = QSize())
    {
        ScriptedMessageSink firstStart;
        firstStart.DefaultAnswer = mrNo;
        ControlEnvironment environment = SteppedEnvironment(backend, ticker);
        form = std::make_unique<TMainForm>(requests, &environment);
        if (size.isValid())
            form->resize(size);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get(), 120000));
    }

    // The window of the sound file, opened as File > Open does; a failure is a test failure.
    TWaveView* Open(const std::string& path)
    {
        TWaveView* w = form->OpenFileWindow(path);
        EXPECT_NE(w, nullptr) << path;
        return w;
    }
    // The main window's action of that name; a missing one is a test failure.
    TAction* Action(const char* name)
    {
        TAction* a = form->FindAction(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
};

// The control window on the loopback rig, and once Show has run, a sound window it plays from.
struct ControlWindowRig {
    PlaybackTest::Rig rig{32};
    SxAudio::SteppedTicker* ticker = nullptr;
    std::unique_ptr<TControlView> control;
    std::unique_ptr<TWaveView> view;

    // fresh: the key "Control" starts empty, as at a first start.
    explicit ControlWindowRig(bool fresh = false)
    {
        if (fresh)
            SXRegistry(kControlKey).ClearKey();
        control = std::make_unique<TControlView>(nullptr, SteppedEnvironment(rig.backend, ticker));
    }
    ~ControlWindowRig()
    {
        SetTransportServices(nullptr);
        view.reset();
        control.reset();
    }
    // Installs the control window as the transport and the sound in the sound window it acts on.
    void Show(std::unique_ptr<AudioEditor> sound)
    {
        SetTransportServices(control.get());
        view = std::make_unique<TWaveView>(nullptr, std::move(sound));
        view->resize(600, 300);
        control->ActiveView = [this] { return view.get(); };
    }
    // One service period: the clock, the device's beat, what the loopback heard (when it listens), the window's timer.
    void Step(int periods = 1)
    {
        for (int i = 0; i < periods; ++i) {
            rig.clock.AdvanceMs(Device::kTimerPeriodMs);
            ticker->Step();
            rig.Drain();
            control->Timer();
        }
    }
};

// Waits (at most 30 s, for a loaded machine) until the keyboard focus is inside the window: offscreen, a shown dialog
// is activated a little later. True once it is.
inline bool WaitForFocusIn(QWidget& window)
{
    return QTest::qWaitFor([&] { return window.isAncestorOf(QApplication::focusWidget()); }, 30000);
}

} // namespace ShellTest
