// The control window's joystick and foot pedal: opening the device for the chosen mode, the pedal combinations,
// and the poll that the window's timer runs (a stick in mode 1, pedals in modes 2 and 3).
#include "components/Action.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/input/Joystick.h"
#include "platform/ui/Dialogs.h"
#include "playback/DevicePlay.h"
#include "shell/control/ControlView.h"

namespace {

// Keeps a pedal poll from running inside the commands it starts (they may pump messages).
bool pollingJoystick = false;

} // namespace

void TControlView::OpenJoystick()
{
    joystick_.reset();
    input_.reset();
    if (joystickMode_ <= 0)
        return;
    try {
        input_ = std::make_unique<XInput>();
        joystick_ = std::make_unique<XJoystick>(*input_, 0);
        // A foot pedal has buttons only.
        joystick_->Acquire(joystickMode_ > 1);
    } catch (const XError&) {
        joystick_.reset();
        input_.reset();
        joystickMode_ = 0;
        MessageDlg(InterfaceText(Text::NoJoystick), mtError, mbOK);
    }
}

TControlView::JoystickLoan::JoystickLoan(TControlView& control) : control_(control)
{
    ++control_.joystickLoans_;
}

TControlView::JoystickLoan::~JoystickLoan()
{
    --control_.joystickLoans_;
    // What the device said while it was lent is no reason to give up on it now.
    control_.failedPolls_ = 0;
}

XJoystick* TControlView::JoystickLoan::Joystick() const
{
    return control_.joystick_.get();
}

void TControlView::SetPedalMask(uint32_t mask)
{
    pedalMask_ = mask;
    window_.pedalMask = static_cast<int>(mask);
    SXRegistry(kControlKey).WriteInteger(ControlValue::PedalMask, static_cast<int>(mask));
}

void TControlView::PollJoystick()
{
    if (pollingJoystick)
        return;
    pollingJoystick = true;
    struct Release {
        ~Release() { pollingJoystick = false; }
    } release;
    JoystickState state;
    if (joystickMode_ == 0 || !input_ || !joystick_ || joystickLoans_ > 0)
        return;
    if (!joystick_->GetState(&state, sizeof state)) {
        // A poll that fails is skipped; one that fails for a whole second is a device that went away (unplugged):
        // the joystick is off until it is chosen again or the program starts again, and the user is told once.
        if (++failedPolls_ * pollMs_ >= kJoystickGoneMs) {
            failedPolls_ = 0;
            joystick_.reset();
            input_.reset();
            joystickMode_ = 0;
            MessageDlg(InterfaceText(Text::NoJoystick), mtError, mbOK);
        }
        return;
    }
    failedPolls_ = 0;
    if (joystickMode_ == 1)
        PollStick(state);
    else
        PollPedals(state);
}

void TControlView::PollStick(const JoystickState& state)
{
    const bool playing = playDevice_->State() == Device::StateRunning;
    const int mode = playDevice_->Mode();
    if (state.Y > 0 && playing && mode != ModePaused) {
        Pause();
    } else if (state.Y < 0 && playing && mode == ModePaused) {
        Pause();
    } else if (state.X < 0) {
        if (!(playing && mode == ModeRewind))
            Rewind();
        returnedToPlay_ = false;
    } else if (state.X > 0) {
        if (!(playing && mode == ModeFast))
            Fast();
        returnedToPlay_ = false;
    } else if (!returnedToPlay_ && playing && mode != ModePlay) {
        // Back to normal play from fast forward, rewind or pause, once.
        PlayGreen();
        returnedToPlay_ = true;
    }
    if (!state.Buttons[0]) {
        playHeld_ = false;
    } else if (!playHeld_) {
        playHeld_ = true;
        if (playing && mode != ModePaused)
            StopPlay();
        else
            PlayGreen();
    }
    if (!state.Buttons[1]) {
        recordHeld_ = false;
    } else if (!recordHeld_) {
        recordHeld_ = true;
        if (Recording().IsRecording())
            ControlStopRecord->Execute();
        else
            StartRecording(true);
    }
}

void TControlView::PollPedals(const JoystickState& state)
{
    const bool playing = playDevice_->State() == Device::StateRunning;
    const int mode = playDevice_->Mode();
    // The buttons down now against the three combinations of the mask.
    constexpr uint32_t kInEffect = 0x80000000u;
    uint8_t pressed = ButtonMask(state);
    const uint8_t play = pedalMask_ & 0xFF, rewind = (pedalMask_ >> 8) & 0xFF, fast = (pedalMask_ >> 16) & 0xFF;
    if (pressed != 0 && pressed == play) {
        pedalMask_ |= kInEffect;
        if (!playHeld_) {
            playHeld_ = true;
            if (!playing || mode != ModePlay)
                PlayGreen();
            else if (joystickMode_ == 3)
                Pause();
        }
    } else {
        playHeld_ = false;
        if (rewind != 0 && rewind == pressed) {
            pedalMask_ |= kInEffect;
            if (mode != ModeRewind)
                Rewind();
        } else if (fast != 0 && fast == pressed) {
            pedalMask_ |= kInEffect;
            if (mode != ModeFast)
                Fast();
        } else {
            pressed = 0;
        }
    }
    // Holding mode: letting go of the pedals pauses.
    if (joystickMode_ == 2 && pressed == 0 && playing && mode != ModePaused && (pedalMask_ & kInEffect)) {
        pedalMask_ &= ~kInEffect;
        Pause();
    }
}
