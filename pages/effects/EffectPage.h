// The settings pages of the built-in effects: the base form every effect page derives from, the page adapter
// that shows such a form in a host dialog (the kit's PageAdapter), and the page maker that the program installs so that
// the effects (which stand below the component kit and know their pages only through EffectPageLink) get their forms.
//
// Adding the page of a built-in effect: its form unit here and one line of the maker's table in EffectPage.cpp.
// Main thread only.
#pragma once

#include "components/PageAdapter.h"
#include "components/ValidForm.h"
#include "effects/EffectBase.h"

#include <QString>

class TFormEffectPage;

// A level as the level pages show it: the gain with four decimals and, in brackets, its decibels with a sign and
// two decimals ("0.5000 (-6.02dB)"), in the C locale's notation whatever the user's locale.
QString LevelText(double level);

// The base form of an effect's settings page: borderless, placed at the top left of the host's page panel.
class TFormEffectPage : public TValidForm {
    Q_OBJECT
public:
    explicit TFormEffectPage(QWidget* owner = nullptr);

    // The form's own check across its fields, after each field validated itself; true accepts.
    virtual bool ValidateSettings() { return true; }
    // Shows the effect's current settings in the controls. Each form fills itself as it is made; the page calls
    // this again when settings were read from a preset.
    virtual void Fill() = 0;
};

// Shows an effect's form inside a host dialog.
class SXEffectPage : public PageAdapter<EffectPageLink, SXEffect, TFormEffectPage, &SXEffect::page> {
public:
    // Takes the form over. Flags: the extra flags, with help when there is a help topic, and the form flag.
    SXEffectPage(SXEffect& effect, TFormEffectPage* form, const char* helpTopic, uint32_t extraFlags)
        : PageAdapter(&effect, form, helpTopic, extraFlags)
    {
    }

protected:
    ~SXEffectPage() override = default;
};

// The maker of the built-in effects' pages, by the effect's class. The program installs one for its whole run
// (SetEffectPageMaker); a test installs its own for its lifetime.
class EffectPages : public EffectPageMaker {
public:
    EffectPages() { SetEffectPageMaker(this); }
    ~EffectPages() override { SetEffectPageMaker(nullptr); }
    EffectPages(const EffectPages&) = delete;
    EffectPages& operator=(const EffectPages&) = delete;

    EffectPageLink* MakePage(SXEffect& effect) override;
};
