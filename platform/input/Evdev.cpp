/*
 * Finds joysticks among the evdev nodes of a folder and turns their events into a JoystickState.
 * EvdevJoysticks::Open walks the nodes in number order and wraps the chosen one in an
 * EvdevJoystick. Acquire loads the axis ranges and the starting state; each Poll then drains the
 * queued events into EvdevState and answers its scaled result. When the kernel reports lost
 * events, Poll reads keys and axes whole from the device instead of relying on the events.
 */
#include "platform/input/Evdev.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace {

// One bit for each key code from 0 to KEY_MAX, rounded up to whole bytes.
constexpr size_t kKeyBytes = KEY_MAX / 8 + 1;

// Code n is bit n % 8 of byte n / 8, lowest bit first: 0x120 (288) is bit 0 of byte 36. A code
// past the buffer counts as clear.
bool BitSet(const uint8_t* bits, size_t bytes, unsigned n)
{
    return n / 8 < bytes && (bits[n / 8] >> (n % 8)) & 1;
}

// An open node, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // The source is left with -1, so only the new owner closes the node.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

class EvdevJoystick : public JoystickDevice {
public:
    EvdevJoystick(Descriptor fd, std::vector<uint16_t> buttons) : fd_(std::move(fd)) { state_.SetButtons(buttons); }

    void Acquire(bool buttonsOnly) override
    {
        buttonsOnly_ = buttonsOnly;
        for (int axis = 0; axis < 2; ++axis) {
            input_absinfo info{};
            // An axis the device lacks fails here and keeps the range it had; that is no reason to
            // refuse the joystick.
            if (ioctl(fd_.Get(), EVIOCGABS(axis == 0 ? ABS_X : ABS_Y), &info) == 0)
                state_.SetAxisRange(axis, info.minimum, info.maximum);
        }
        // ReadWhole fails only on its key query and returns at once, so errno still belongs to
        // that call.
        if (!ReadWhole())
            throw XError{-errno};
    }

    bool Poll(JoystickState& state) override
    {
        // Cleared first, so a caller that gets false sees a neutral state and not the last one.
        state = JoystickState{};
        input_event events[64];
        for (;;) {
            const ssize_t n = read(fd_.Get(), events, sizeof(events));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // The node is opened non-blocking, so EAGAIN means the queue is empty and the
                // state is up to date.
                if (errno == EAGAIN)
                    break;
                return false; // unplugged (ENODEV) or broken
            }
            if (n == 0)
                return false;
            for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(input_event); ++i)
                state_.Apply(events[i]);
        }
        // Done only once the queue is drained: older events applied after the whole read would
        // overwrite newer values.
        if (state_.NeedsSync() && !ReadWhole())
            return false;
        state = state_.State(buttonsOnly_);
        return true;
    }

private:
    // The pressed keys and both axes straight from the device.
    bool ReadWhole()
    {
        // Zeroed, so codes the device gives no bytes for read as released.
        uint8_t keys[kKeyBytes] = {};
        if (ioctl(fd_.Get(), EVIOCGKEY(sizeof(keys)), keys) < 0)
            return false;
        state_.SyncKeys(keys, sizeof(keys));
        for (int axis = 0; axis < 2; ++axis) {
            input_absinfo info{};
            if (ioctl(fd_.Get(), EVIOCGABS(axis == 0 ? ABS_X : ABS_Y), &info) == 0)
                state_.SyncAxis(axis, info.value);
        }
        state_.Synced();
        return true;
    }

    Descriptor fd_;
    EvdevState state_;
    bool buttonsOnly_ = false;
};

} // namespace

bool IsJoystickButton(unsigned code)
{
    // The first two ranges meet, as BTN_JOYSTICK + 0x10 is BTN_GAMEPAD. Keyboard keys and mouse
    // buttons lie outside all three, which keeps keyboards and mice from counting as joysticks.
    return (code >= BTN_JOYSTICK && code < BTN_JOYSTICK + 0x10) || (code >= BTN_GAMEPAD && code <= BTN_THUMBR) ||
           (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
}

std::vector<uint16_t> JoystickButtons(const uint8_t* keyBits, size_t bytes)
{
    std::vector<uint16_t> codes;
    // Codes come out in ascending order, and that order decides which button is number 0, 1 and so
    // on.
    for (unsigned code = 0; code < bytes * 8; ++code)
        if (IsJoystickButton(code) && BitSet(keyBits, bytes, code))
            codes.push_back(static_cast<uint16_t>(code));
    return codes;
}

int32_t ScaleAxis(int value, int min, int max)
{
    // An empty or reversed range has no middle to measure from, and an empty one would divide by
    // zero below.
    if (max <= min)
        return 0;
    // -1..1 around the middle of the range.
    const double span = static_cast<double>(max) - min;
    // Worked in double, so a wide range cannot overflow int. With a range of 0 to 255, 255 gives
    // 1, 0 gives -1 and 128 gives about 0.004.
    double v = (2.0 * (static_cast<double>(value) - min) - span) / span;
    v = std::clamp(v, -1.0, 1.0);
    constexpr double kDeadZone = 0.75;
    const double magnitude = std::abs(v);
    if (magnitude <= kDeadZone)
        return 0;
    // The outer quarter of the travel is stretched over 0 to 10000, so the output rises from 0 at
    // the dead zone's edge without a jump. For 240 in 0 to 255, v is 0.882, and (0.882 - 0.75) /
    // 0.25 gives 5294.
    const double stretched = (magnitude - kDeadZone) / (1.0 - kDeadZone) * 10000.0;
    const int32_t out = static_cast<int32_t>(stretched + 0.5);
    // The sign goes on after rounding, so both directions round alike.
    return v < 0 ? -out : out;
}

void EvdevState::SetButtons(const std::vector<uint16_t>& codes)
{
    // Keeps at most the first four codes, the lowest ones when the list comes from
    // JoystickButtons. Events of other buttons then match nothing in Apply.
    codes_.assign(codes.begin(), codes.begin() + std::min<size_t>(codes.size(), 4));
    std::fill(std::begin(down_), std::end(down_), false);
}

void EvdevState::SetAxisRange(int axis, int min, int max)
{
    min_[axis] = min;
    max_[axis] = max;
}

void EvdevState::Apply(const input_event& event)
{
    if (event.type == EV_SYN) {
        if (event.code == SYN_DROPPED) {
            // The two flags end at different times: dropping_ at the next report, while needsSync_
            // stays set here so that Poll still makes its whole read.
            needsSync_ = true;
            dropping_ = true;
        } else if (event.code == SYN_REPORT) {
            dropping_ = false;
        }
        return;
    }
    // After lost events, the records up to the next report describe a state that is read whole instead.
    if (dropping_)
        return;
    if (event.type == EV_KEY) {
        for (size_t j = 0; j < codes_.size(); ++j)
            if (codes_[j] == event.code)
                down_[j] = event.value != 0; // 2 is an auto-repeat of a held button
    } else if (event.type == EV_ABS) {
        if (event.code == ABS_X)
            value_[0] = event.value;
        else if (event.code == ABS_Y)
            value_[1] = event.value;
    }
}

void EvdevState::SyncKeys(const uint8_t* keyBits, size_t bytes)
{
    for (size_t j = 0; j < codes_.size(); ++j)
        down_[j] = BitSet(keyBits, bytes, codes_[j]);
}

void EvdevState::SyncAxis(int axis, int value)
{
    value_[axis] = value;
}

JoystickState EvdevState::State(bool buttonsOnly) const
{
    JoystickState state;
    // With buttonsOnly four buttons are reported and the axes stay at their defaults; otherwise
    // two buttons and both axes. Buttons the device does not have keep their default too.
    const size_t buttons = buttonsOnly ? 4 : 2;
    for (size_t j = 0; j < buttons && j < codes_.size(); ++j)
        state.Buttons[j] = down_[j] ? 0x80 : 0;
    if (!buttonsOnly) {
        state.X = ScaleAxis(value_[0], min_[0], max_[0]);
        state.Y = ScaleAxis(value_[1], min_[1], max_[1]);
    }
    return state;
}

EvdevJoysticks::EvdevJoysticks(std::string folder) : folder_(std::move(folder)) {}

std::vector<std::string> EvdevJoysticks::Nodes() const
{
    std::vector<std::pair<unsigned, std::string>> found;
    if (DIR* dir = opendir(folder_.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strncmp(name, "event", 5) != 0)
                continue;
            unsigned number = 0;
            const char* end = name + std::strlen(name);
            const auto [ptr, ec] = std::from_chars(name + 5, end, number);
            // The whole rest of the name must be a number that fits: "event3" passes, while
            // "event", "event3x" and an overflowing number do not.
            if (ec == std::errc() && ptr == end && ptr != name + 5)
                found.emplace_back(number, folder_ + "/" + name);
        }
        closedir(dir);
    }
    // readdir gives no useful order. Sorting by number puts event2 before event10, which sorting
    // the names would not, and keeps a joystick's index steady while the nodes stay the same.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [number, path] : found)
        nodes.push_back(std::move(path));
    return nodes;
}

std::unique_ptr<JoystickDevice> EvdevJoysticks::Open(int index)
{
    int skipped = 0;
    for (const std::string& node : Nodes()) {
        // O_NONBLOCK is what lets Poll stop at an empty queue instead of waiting for the next
        // event.
        Descriptor fd(open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0)
            continue;
        uint8_t keys[kKeyBytes] = {};
        // Asks which keys the device has, not which are pressed as EVIOCGKEY does in ReadWhole.
        if (ioctl(fd.Get(), EVIOCGBIT(EV_KEY, sizeof(keys)), keys) < 0)
            continue;
        std::vector<uint16_t> buttons = JoystickButtons(keys, sizeof(keys));
        if (buttons.empty())
            continue;
        // Counts only nodes that opened and have joystick buttons. For index 1 the first such node
        // is passed over (0 < 1) and closed by its Descriptor, and the second (1 < 1 is false) is
        // taken.
        if (skipped++ < index)
            continue;
        return std::make_unique<EvdevJoystick>(std::move(fd), std::move(buttons));
    }
    // Reached when the folder cannot be read or holds too few usable joysticks for the index.
    throw XError{kNoJoystick};
}
