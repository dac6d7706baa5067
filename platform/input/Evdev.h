// The system's joysticks, game pads and foot pedals: Linux evdev devices (/dev/input/event*) that report joystick
// or game-pad buttons, read without blocking through the kernel's input event records.
#pragma once

#include "platform/input/Joystick.h"

#include <cstdint>
#include <string>
#include <vector>

struct input_event;

// Whether an evdev key code is a joystick or game-pad button (BTN_JOYSTICK.., BTN_GAMEPAD.., BTN_TRIGGER_HAPPY..).
bool IsJoystickButton(unsigned code);

// The buttons a device reports, as the list of its joystick key codes in ascending order, from the key-capability
// bitmap of EVIOCGBIT(EV_KEY) (bytes, bit n of byte n / 8 for code n).
std::vector<uint16_t> JoystickButtons(const uint8_t* keyBits, size_t bytes);

// An axis value of the range min..max as -10000..10000, with the inner 75 % around the centre reading as 0 and
// the rest stretched to the full range.
int32_t ScaleAxis(int value, int min, int max);

// The device's state kept from its event records. The first four buttons of the device are the four button bytes;
// a lost-events marker makes the next caller read the whole state from the device again.
class EvdevState {
public:
    void SetButtons(const std::vector<uint16_t>& codes);
    void SetAxisRange(int axis, int min, int max); // axis 0 is X, 1 is Y

    void Apply(const input_event& event);
    // Events were dropped by the kernel: the state must be read whole (SyncKeys, SyncAxis).
    bool NeedsSync() const { return needsSync_; }
    // The pressed-key bitmap of EVIOCGKEY.
    void SyncKeys(const uint8_t* keyBits, size_t bytes);
    void SyncAxis(int axis, int value);
    void Synced() { needsSync_ = false; }

    JoystickState State(bool buttonsOnly) const;
    const std::vector<uint16_t>& Buttons() const { return codes_; }

private:
    std::vector<uint16_t> codes_; // at most four
    bool down_[4] = {false, false, false, false};
    int value_[2] = {0, 0};
    int min_[2] = {0, 0};
    int max_[2] = {0, 0};
    bool needsSync_ = false;
    bool dropping_ = false; // between a lost-events marker and the next report
};

// The provider over a folder of evdev nodes (the system's by default; tests point it elsewhere). Devices are
// taken in the order of their node numbers; a node that cannot be opened or reports no joystick button is passed
// over.
class EvdevJoysticks : public JoystickProvider {
public:
    explicit EvdevJoysticks(std::string folder = "/dev/input");
    std::unique_ptr<JoystickDevice> Open(int index) override;

    // The node paths of the folder ("event<n>"), by node number.
    std::vector<std::string> Nodes() const;

private:
    std::string folder_;
};
