// The colour scale that the bulge, 3D-bars and envelope visuals take as their second base: one of eight colour
// schemes as a gradient, with its settings blob and its settings page.
//
// Threads: the page and ReadConfig change the scheme on the GUI thread while the painting visual reads the
// gradient on the refresh thread; the scale's lock guards scheme, gradient and the changed flag. A painting
// visual holds Lock() around its uses of ColourAt.
#pragma once

#include "display/Gradient.h"
#include "sdk/Sbase.h"
#include "visuals/VisualPage.h"

#include <QPointer>
#include <mutex>

class SXVisual;
class TColourScalePage;

constexpr int ColourSchemeCount = 8;

class ColourScale {
public:
    explicit ColourScale(int scheme);
    virtual ~ColourScale();
    ColourScale(const ColourScale&) = delete;
    ColourScale& operator=(const ColourScale&) = delete;

    // Stores the scheme and rebuilds the gradient from its stops (a value outside 1..7 builds scheme 0 but is
    // kept as it is); marks the scale changed. Takes the lock.
    void SetScheme(int scheme);
    int Scheme() const;

    // The lock that guards the gradient; hold it around ColourAt.
    std::mutex& Lock() const { return lock_; }
    // The gradient's colour at level 0..1. The caller holds Lock().
    TColor ColourAt(double level) const { return gradient_.ColourAt(level); }
    // A copy of the gradient's stops and count, for checks and tests. Takes the lock.
    GradientX Gradient() const;

    // At the start of a paint: true once after each change, which the visual then redraws as if dirty.
    bool TakeChanged();

    // The blob: int 1 and the scheme. False when the stream fails.
    bool WriteConfig(Sbase::ConfigWrite* stream);
    // Reads a blob of version 1 with a scheme 0..7 and applies it (to an open page too); any other blob, or one
    // that ends early, is refused with nothing changed.
    bool ReadConfig(Sbase::ConfigRead* stream);
    // The visual's page (made once): the scheme's radio group, captioned with the visual's name.
    Sbase::Page* CreatePage(SXVisual* visual);

private:
    mutable std::mutex lock_;
    int scheme_ = 0;
    bool changed_ = false;
    GradientX gradient_;
    QPointer<TColourScalePage> page_; // the open page's form, null when none
};

// The colour-tone page: eight schemes in a radio group of two columns; a click sets the scheme at once.
class TColourScalePage : public TFormVisualPage {
public:
    TColourScalePage(ColourScale& scale, QWidget* owner = nullptr);
    // Checks the scheme's item without setting the scheme again; a value outside 0..7 checks none.
    void SelectScheme(int scheme);
    int SelectedScheme() const; // -1 when none is checked

private:
    ColourScale& scale_;
    class QRadioButton* items_[ColourSchemeCount] = {};
};
