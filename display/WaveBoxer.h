// The column computer of a wave box: reads a sound document through a reader of its own, registered with the
// sound as a thread holder while a job runs, so that every edit of the sound first cancels the job. Columns
// wider than a summary step are folded from the storages' min/max summaries.
//
// Threads: as Waveformer. The notification runs on the computer's thread: the box only posts a repaint there.
#pragma once

#include "display/Waveformer.h"
#include "engine/AudioEditor.h"

#include <functional>
#include <memory>

class TWaveBoxer : public Waveformer {
public:
    using NotifyFunction = std::function<void(int firstColumn, int lastColumn)>;
    using WaitCursorFunction = std::function<void(bool on)>;

    // Channels = the sound's channel count; the thread is created suspended.
    TWaveBoxer(AudioEditor& sound, NotifyFunction notify, WaitCursorFunction waitCursor = {});
    ~TWaveBoxer() override;

    AudioEditor& Sound() const noexcept { return sound_; }

protected:
    bool BeginRead() override;
    int ReadFrames(float* buffer, int64_t position, int count) override;
    void Notify(int firstColumn, int lastColumn) override;
    void EndRead() override;
    int64_t ColumnMinMax(int64_t from, int64_t to, float* minimum, float* maximum) override;
    void ShowWaitCursor(bool on) override;

private:
    // Stopped by the sound before every change of its links: cancels the running job.
    class Holder : public AudioEditor::ThreadHolder {
    public:
        explicit Holder(TWaveBoxer& owner) : owner_(owner) {}
        void Stop() override { owner_.CancelJob(); }

    private:
        TWaveBoxer& owner_;
    };

    AudioEditor& sound_;
    NotifyFunction notify_;
    WaitCursorFunction waitCursor_;
    Holder holder_{*this};
    std::unique_ptr<AudioEditor::Reader> reader_; // between BeginRead and EndRead only
};
