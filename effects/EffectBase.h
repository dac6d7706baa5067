// The bases of the built-in effects: SXEffect (an effect object with an optional settings page) and
// SXEffectStereo (one that processes the channels the selection chose and passes the other one through), the
// page link through which an effect reaches its settings page, and the hook that makes those pages.
//
// Threads: an effect is built, given its source and settings and released on the main thread. While a preview
// plays, Read runs on the playback thread and the settings form changes settings on the main thread; every
// effect whose settings can change that way guards them with its settings lock (Read holds it for a whole block).
#pragma once

#include "sdk/Sfx.h"

#include <cstdint>

class SXEffect;

// An effect's settings page as the effect sees it. The page is a form of the GUI, which stands above this folder
// and reaches the effect through its public settings operations; the effect reaches the page only through this.
class EffectPageLink : public Sbase::Page {
public:
    // Shows the effect's current settings in the page's controls (after settings were read from a preset).
    // Main thread only.
    virtual void Fill() = 0;
};

// Makes the settings pages of the built-in effects. The GUI installs its maker at start-up; without one (tests of
// the processing, batch runs) no built-in effect has a page and CreatePage answers null.
class EffectPageMaker {
public:
    virtual ~EffectPageMaker() = default;
    // A new page over the effect's settings, showing them; null when this maker has no page for the effect.
    virtual EffectPageLink* MakePage(SXEffect& effect) = 0;
};

// Installs a maker; null restores the default that makes none. The caller keeps ownership and uninstalls before
// destroying it. Main thread only.
void SetEffectPageMaker(EffectPageMaker* maker);
EffectPageMaker& CurrentEffectPageMaker();

// Whether a built-in effect can process what the stage delivers: one or two channels at a rate above 0. A null
// source is taken (a stage without one delivers nothing).
bool ProcessableSource(Sfx::Transform* from);

class SXEffect : public Sfx::Effect {
public:
    SXEffect() = default;
    // A page the host did not release first goes with the effect, so it never points at a released effect.
    ~SXEffect() override;
    SXEffect(const SXEffect&) = delete;
    SXEffect& operator=(const SXEffect&) = delete;

    // The page from the installed maker on the first call (null when there is none), the same page afterwards.
    Sbase::Page* CreatePage() override;
    // The stage's source step; refuses a source no built-in effect can process (ProcessableSource).
    bool SetSource(Sfx::Transform* from) override;

    // Set by CreatePage; the page clears it when it is released.
    EffectPageLink* page = nullptr;

protected:
    // Shows the current settings on the page, when there is one.
    void FillPage();
};

class SXEffectStereo : public SXEffect {
public:
    // The source step of a stereo effect (AttachSource).
    bool SetSource(Sfx::Transform* from) override { return AttachSource(from); }

    // Left is processed when the mask has bit 0, right when it has bit 1 and the stream has two channels.
    uint8_t processLeft = 0;
    uint8_t processRight = 0;

protected:
    // Takes the source as SXEffect does, then sets the process flags; false for a source it cannot process.
    bool AttachSource(Sfx::Transform* from);
};
