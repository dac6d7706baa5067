// Joysticks and foot pedals as the transport window and the pedal dialog see them: an input object that finds
// devices, one opened device that is acquired once and then polled for a 12-byte state record. Where the devices
// come from is an installed provider: the evdev devices of the system by default, a fake in tests. No device is
// the normal case and surfaces as XError with kNoJoystick.
//
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>

// A failure of the input layer, with one 32-bit code: kNoJoystick, or the negated errno of the system call.
struct XError {
    int32_t Result = 0;
};

// No device of the joystick kind is attached (the code the caller reports as "no joystick found").
constexpr int32_t kNoJoystick = static_cast<int32_t>(0x80040154u);

// The state record: the X and Y axes (-10000..10000, with a dead zone around the centre) and four button bytes,
// non-zero while the button is down. In the axis form only buttons 0 and 1 are filled; in the buttons-only form
// the axes stay 0 and all four buttons are filled.
struct JoystickState {
    int32_t X = 0;
    int32_t Y = 0;
    uint8_t Buttons[4] = {0, 0, 0, 0};
};
static_assert(sizeof(JoystickState) == 12, "the state record is 12 bytes");

// Bit j of a pedal mask is button byte j (j = 0..3).
uint8_t ButtonMask(const JoystickState& state);

// One opened device.
class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;
    // Prepares the device for polling in the axis or the buttons-only form; throws XError.
    virtual void Acquire(bool buttonsOnly) = 0;
    // Brings state up to date with everything the device reported since the last call; false when the device
    // stopped answering (the state is then left cleared).
    virtual bool Poll(JoystickState& state) = 0;
};

// Finds and opens devices.
class JoystickProvider {
public:
    virtual ~JoystickProvider() = default;
    // The device after skipping `index` devices of the joystick kind; throws XError (kNoJoystick when there
    // are not that many).
    virtual std::unique_ptr<JoystickDevice> Open(int index) = 0;
};

// Installs a provider (null restores the evdev provider) and answers the one installed before. The caller keeps
// ownership and uninstalls it before destroying it.
JoystickProvider* SetJoystickProvider(JoystickProvider* provider);
JoystickProvider& Joysticks();

// The input object the transport window and the pedal dialog keep; every one of them shares the installed
// provider.
class XInput {
public:
    XInput();
    JoystickProvider& Provider() const { return *provider_; }

private:
    JoystickProvider* provider_;
};

class XJoystick {
public:
    // Opens the device after skipping `index` devices; throws XError.
    XJoystick(XInput& input, int index);
    ~XJoystick();
    XJoystick(const XJoystick&) = delete;
    XJoystick& operator=(const XJoystick&) = delete;

    // Remembers the form and acquires the device; throws XError.
    void Acquire(bool buttonsOnly);
    bool ButtonsOnly() const { return buttonsOnly_; }
    // Clears `size` bytes of buffer and copies the state record into it (at most 12 bytes); false when the
    // device did not answer.
    bool GetState(void* buffer, int size);

private:
    std::unique_ptr<JoystickDevice> device_;
    JoystickState state_;
    bool buttonsOnly_ = false;
};
