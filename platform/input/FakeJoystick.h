// A joystick provider for tests: devices whose buttons, axes and answers the test sets between polls. It installs
// itself for its lifetime.
#pragma once

#include "platform/input/Joystick.h"

#include <memory>
#include <vector>

// What a test controls of one fake device.
struct FakeJoystickControls {
    uint8_t Mask = 0; // button j is down when bit j is set
    int32_t X = 0;
    int32_t Y = 0;
    bool Answering = true;    // false: Poll fails
    int32_t AcquireError = 0; // non-zero: Acquire throws XError with it
    // What the device saw.
    bool Acquired = false;
    bool ButtonsOnly = false;
    int Polls = 0;
};

class FakeJoysticks : public JoystickProvider {
public:
    FakeJoysticks();
    ~FakeJoysticks() override;
    FakeJoysticks(const FakeJoysticks&) = delete;
    FakeJoysticks& operator=(const FakeJoysticks&) = delete;

    // Attaches one more device and answers its controls.
    std::shared_ptr<FakeJoystickControls> Attach();

    std::unique_ptr<JoystickDevice> Open(int index) override;

private:
    std::vector<std::shared_ptr<FakeJoystickControls>> devices_;
    JoystickProvider* previous_;
};
