/*
 * Serves polls from control structs held jointly by the test, the provider and the opened devices,
 * so a value the test writes shows at the next Poll. What Acquire and Poll record flows back the
 * same way.
 */
#include "platform/input/FakeJoystick.h"

namespace {

class FakeJoystick : public JoystickDevice {
public:
    explicit FakeJoystick(std::shared_ptr<FakeJoystickControls> controls) : controls_(std::move(controls)) {}

    void Acquire(bool buttonsOnly) override
    {
        if (controls_->AcquireError != 0)
            throw XError{controls_->AcquireError};
        controls_->Acquired = true;
        controls_->ButtonsOnly = buttonsOnly;
    }

    bool Poll(JoystickState& state) override
    {
        ++controls_->Polls;
        state = JoystickState{};
        if (!controls_->Answering)
            return false;
        const int buttons = controls_->ButtonsOnly ? 4 : 2;
        // Mask 0x05 sets bytes 0 and 2 to 0x80 in the buttons-only form, but only byte 0 in the
        // axis form.
        for (int j = 0; j < buttons; ++j)
            state.Buttons[j] = (controls_->Mask >> j) & 1 ? 0x80 : 0;
        if (!controls_->ButtonsOnly) {
            state.X = controls_->X;
            state.Y = controls_->Y;
        }
        return true;
    }

private:
    std::shared_ptr<FakeJoystickControls> controls_;
};

} // namespace

FakeJoysticks::FakeJoysticks() : previous_(SetJoystickProvider(this)) {}

FakeJoysticks::~FakeJoysticks()
{
    // Fakes that overlap must end in reverse order, or this reinstalls a pointer to a destroyed
    // one.
    SetJoystickProvider(previous_);
}

std::shared_ptr<FakeJoystickControls> FakeJoysticks::Attach()
{
    devices_.push_back(std::make_shared<FakeJoystickControls>());
    return devices_.back();
}

std::unique_ptr<JoystickDevice> FakeJoysticks::Open(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= devices_.size())
        throw XError{kNoJoystick};
    return std::make_unique<FakeJoystick>(devices_[static_cast<size_t>(index)]);
}
