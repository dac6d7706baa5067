/*
 * Routes device access through one replaceable provider pointer. An XInput takes the provider
 * current at its construction and keeps it through later swaps; XJoystick opens its device there,
 * then forwards Acquire and GetState to it.
 */
#include "platform/input/Joystick.h"

#include "platform/input/Evdev.h"

#include <algorithm>
#include <cstring>

namespace {

JoystickProvider* installed = nullptr;

JoystickProvider& SystemJoysticks()
{
    static EvdevJoysticks provider;
    return provider;
}

} // namespace

uint8_t ButtonMask(const JoystickState& state)
{
    uint8_t mask = 0;
    for (int j = 0; j < 4; ++j)
        if (state.Buttons[j] != 0)
            mask |= static_cast<uint8_t>(1u << j);
    return mask;
}

JoystickProvider* SetJoystickProvider(JoystickProvider* provider)
{
    JoystickProvider* previous = installed;
    installed = provider;
    return previous;
}

JoystickProvider& Joysticks()
{
    return installed ? *installed : SystemJoysticks();
}

XInput::XInput() : provider_(&Joysticks()) {}

XJoystick::XJoystick(XInput& input, int index) : device_(input.Provider().Open(index))
{
    if (!device_)
        throw XError{kNoJoystick};
}

XJoystick::~XJoystick() = default;

void XJoystick::Acquire(bool buttonsOnly)
{
    buttonsOnly_ = buttonsOnly;
    state_ = JoystickState{};
    device_->Acquire(buttonsOnly);
}

bool XJoystick::GetState(void* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return false;
    // Clearing before the poll leaves zeros when the device fails, and zeros past the record: a
    // size of 16 gets 12 state bytes and four zeros, a size of 8 only the axes.
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (!device_->Poll(state_))
        return false;
    std::memcpy(buffer, &state_, std::min<size_t>(static_cast<size_t>(size), sizeof(state_)));
    return true;
}
