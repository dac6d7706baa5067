// Settings that a settings page or ReadConfig changes on the GUI thread while the refresh thread draws with
// them. The GUI side posts a whole new value; the drawing side takes it at the start of a frame, so a frame
// is drawn either with the old settings or with the new ones, never with half of each.
#pragma once

#include <mutex>

template <class T> class PostedSettings {
public:
    explicit PostedSettings(const T& initial = T{}) : latest_(initial) {}
    PostedSettings(const PostedSettings&) = delete;
    PostedSettings& operator=(const PostedSettings&) = delete;

    // GUI thread: the settings as last posted (what WriteConfig stores and the page shows).
    T Latest() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return latest_;
    }

    // GUI thread: hands a complete new value to the drawing side.
    void Post(const T& value)
    {
        std::lock_guard<std::mutex> hold(lock_);
        latest_ = value;
        pending_ = true;
    }

    // Drawing side: when a value was posted since the last call, copies it into `live` and answers true.
    bool Take(T& live)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!pending_)
            return false;
        live = latest_;
        pending_ = false;
        return true;
    }

private:
    mutable std::mutex lock_;
    T latest_;
    bool pending_ = false;
};
