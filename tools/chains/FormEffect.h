// The settings window of one effect: the effect's page inside a page form with presets, OK, Cancel, Apply and
// Help, plus preview playback of a processing chain through the control window. The Effect menu, the effect tool
// bar and the chain editor open it through ShowEffectSettings.
//
// The window runs in the program's modal loop (RunModal), modelessly over its owner, which is disabled meanwhile. It
// stays on top of the main window unless the start-up options say otherwise, masks floating-point exceptions while it
// runs when asked to, and catches a fault or an exception of plug-in code where the window calls into the page or the
// chain: the loop then ends, the text of plug-in exceptions is shown and the exception goes on to the caller.
//
// Main thread only.
#pragma once

#include "components/FormPreset.h"

#include <exception>

class TPreviewFrame;
class Train;
namespace Sfx {
class Effect;
}

class TEffectWrapper : public TPageForm {
    Q_OBJECT
public:
    // Hosts the page (owned from here on) of the effect (not owned). preview: the chain the preview buttons play,
    // or null (the buttons are hidden); it stays the caller's and must hand itself back when the player releases it
    // (a TrainEffect with its delete-on-release flag cleared). The caller sets the caption.
    TEffectWrapper(QWidget* owner, Sbase::Page* page, Sfx::Effect* effect, Train* preview);
    ~TEffectWrapper() override;

    TPreviewFrame* Preview = nullptr;

    // Shows the window and runs its loop until OK, Cancel, a close or the end of the application (Cancel); hides
    // it and answers mrOk or mrCancel. owner is disabled meanwhile and gets its state back; without an owner OK
    // and Cancel hide the window and OK stores no default preset. When plug-in code faults or throws, the window
    // is destroyed, text 190 shown and the exception rethrown: the caller must not touch the window then.
    static TModalResult RunModal(TEffectWrapper* wrapper, QWidget* owner);

    // Apply is offered only while the preview plays, so each Apply is heard at once.
    bool CanApply() override;

    void PreviewPlayClick();
    void PreviewStopClick();
    // Applies the page (a refusal keeps the window open); accepted: OK, and with an owner and the option to update
    // the default preset, the settings become the default preset.
    void ButtonOkClick();
    void ButtonCancelClick();

    bool NoOwner() const { return noOwner; }

protected:
    void FollowAnchors(QSize delta) override;

private:
    // Runs a call into plug-in code (the page or the chain). A fault or exception is kept to end the loop with;
    // answers false then, else the call's answer.
    template <class F> bool Guard(F&& call);
    // The loop of RunModal; rethrows what Guard kept.
    TModalResult Loop(QWidget* owner);

    Train* preview;
    bool noOwner = false;
    std::exception_ptr fault;
};

// Runs the settings window of the effect: null when the user confirmed with OK, interface text 154 when the
// window was cancelled, text 153 at once when the effect has no settings or gives no page. The window is owned by
// owner and runs with it as its owner window (null: the chain editor's way, no default preset is written).
// preview, when given, becomes the window's preview chain and is kept by the caller (a chain that cannot hand
// itself back is not previewed). window, when given, holds the window while it runs and is cleared afterwards.
// A fault of plug-in code inside the window passes on as RunModal says.
const char* ShowEffectSettings(Sfx::Effect* effect, QWidget* owner, Train* preview, TEffectWrapper** window);
