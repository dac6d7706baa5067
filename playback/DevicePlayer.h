// The source of a play chain that reads a sound document: it plays the parts the play mode defines (the whole
// sound, the selection, what lies outside it, from the cursor, the view, an intro, looped selection and outro, or
// a given range), repeats them as the loop settings say, plays backwards in blocks in rewind mode, and records for
// every stretch it produces which document frames it came from. That time map lets the playback device turn the
// output time heard now into the document position, across loops and speed changes. While attached to a chain the
// player is registered with its document, so an edit of the document stops the playback first.
//
// Threads: Read runs on the prefetch worker; DocumentTime on the device thread (and through Device::Position on
// the visual thread and the control window's timer); SeekOutput on the device thread while the worker's passes are
// held off. The queue lock serialises the time map between them.
#pragma once

#include "engine/AudioEditor.h"
#include "engine/Transform.h"
#include "playback/DevicePlayTrain.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// What the player reads of the sound window it plays: the document and the visible range. The window moves the
// range while the player reads on its worker, so it answers from values it keeps atomically.
class PlayerWindow {
public:
    virtual ~PlayerWindow() = default;
    virtual AudioEditor& Document() = 0;
    virtual void VisibleRange(int64_t& start, int64_t& finish) = 0;
};

class DevicePlayer : public DevicePlayTransform {
public:
    enum : int {
        ModeAll = 0,
        ModeSelection = 1,
        ModeOutside = 2,
        ModeCursorToFinish = 3,
        ModeCursorToEnd = 4,
        ModeView = 5,
        ModeViewToEnd = 6,
        ModeBeforeFinish = 7,
        ModeIntroLoopOutro = 8,
        ModeRange = 9,
        ModeRangeExact = 10,
    };
    static constexpr size_t kMaxRecords = 100;

    // One record per stretch of output: where in the document it came from and when on the player's timeline.
    struct TimeMap {
        int32_t loopsLeft;
        int32_t partIndex;
        int32_t restarts; // how often the same range started again inside the stretch
        uint8_t reverse;
        int64_t startFrame;
        int64_t endFrame;
        double startTime;
        double endTime;
    };

    // Mode 10 never loops; the loop count is kept only with loop on (0 then loops for ever).
    DevicePlayer(PlayerWindow& window, int mode, bool loop, int loopCount);
    ~DevicePlayer() override;
    DevicePlayer(const DevicePlayer&) = delete;
    DevicePlayer& operator=(const DevicePlayer&) = delete;

    // The range of modes 9 and 10; in mode 9 a negative start or finish means the start or finish marker.
    void SetRange(int64_t start, int64_t finish);
    // The parts of the mode add up to nothing: the control window discards the player instead of playing it.
    bool IsEmpty();
    void Part(int part, int64_t& start, int64_t& finish);
    bool NextPart(bool first);
    bool Advance(bool first);

    int Read(float* frames, int count) override;
    void Rewind() override {}
    long double Position() override;
    double DocumentTime(double outputSeconds) override;
    void SeekOutput(double outputSeconds) override;
    // With a chain: registers with the document. A refused registration (the document has ten holders, or is being
    // changed) leaves the player unable to play: its reads report status 19 instead of reading a document whose
    // edits would not stop it.
    void Attach(Train* chain) override;

    bool Registered() const { return registered_; }
    int PartIndex() const { return partIndex_; }
    size_t QueuedRecords();

private:
    bool Forward() const { return reverse.load(std::memory_order_relaxed) == 0; }
    void Push(const TimeMap& record);
    TimeMap Begin() const;

    std::unique_ptr<AudioEditor::Reader> reader_;
    int64_t partStart_ = 0;
    int64_t partFinish_ = 0;
    std::atomic<int64_t> cursor_;
    int64_t position_ = 0;
    int64_t produced_ = 0;
    int64_t rangeStart_ = 0;
    int64_t rangeFinish_ = 0;
    int32_t loopsLeft_ = 0;
    int32_t partIndex_ = 0;
    int32_t partCount_ = 0;
    int32_t loopCount_ = 0;
    int32_t mode_;
    bool loop_;
    TransformReverse reverseStage_;
    PlayerWindow& window_;
    AudioEditor& document_;
    std::mutex queueLock_;
    PlayThreadHolder holder_;
    bool registered_ = false;
    std::atomic<bool> refused_{false};
    std::deque<TimeMap> queue_;
};
