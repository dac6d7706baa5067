// Where long operations of the engine get their progress objects. The GUI installs a factory of
// progress windows at start-up; until then (tests, batch runs) a headless default hands out progress
// objects that never show anything and that a test can cancel. Every call runs on the main thread.
#pragma once

#include "sdk/Sfx.h"

#include <string>

class ProgressFactory {
public:
    virtual ~ProgressFactory() = default;
    // A new progress object owned by the caller, who destroys it with Release (or lends it to a chain).
    virtual Sfx::Progress* NewProgress() = 0;
};

// Installs a factory; null restores the headless default. The caller keeps ownership and uninstalls
// before destroying it.
void SetProgressFactory(ProgressFactory* factory);
ProgressFactory& CurrentProgressFactory();

// NewProgress from the installed factory.
Sfx::Progress* NewProgress();
// NewProgress, then Start(caption, from, to).
Sfx::Progress* StartProgress(const char* caption, double from, double to);

// A progress object that never shows. Cancel works like the Cancel button of a progress window: every
// later Update answers false until the next Show. It counts its calls so tests can check the order.
class HeadlessProgress : public Sfx::Progress {
public:
    void Start(const char* caption, double from, double to) override;
    void Show() override;
    bool Update(double position) override;
    void Finish() override;

    void Cancel() { cancelled = true; }
    // Cancels by itself once this many updates have been answered (negative: never).
    int cancelAfterUpdates = -1;

    bool cancelled = false;
    std::string caption;
    double from = 0.0;
    double to = 1.0;
    double position = 0.0;
    int starts = 0;
    int shows = 0;
    int updates = 0;
    int finishes = 0;
};

// The default factory: headless progress objects, each created with the factory's cancelAfterUpdates.
class HeadlessProgressFactory : public ProgressFactory {
public:
    Sfx::Progress* NewProgress() override;

    int cancelAfterUpdates = -1;
    int created = 0;
};
