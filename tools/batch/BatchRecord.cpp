#include "tools/batch/BatchRecord.h"

#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "sdk/Sfx.h"

#include <chrono>
#include <optional>
#include <utility>

// ---------------------------------------------------------------------------------------------- the gate

void BatchGate::Cancel()
{
    cancelled.store(true, std::memory_order_release);
    Hold(false);
}

void BatchGate::Hold(bool on)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        held = on;
    }
    if (!on)
        released.notify_all();
}

bool BatchGate::Pass()
{
    std::unique_lock<std::mutex> guard(lock);
    released.wait(guard, [this] { return !held || Cancelled(); });
    return !Cancelled();
}

// ---------------------------------------------------------------------------------------------- the record

struct BatchRecord::Event {
    enum Kind { Message, File, Suffix, Step, Encoder, Cancel, Pump };
    explicit Event(Kind kind, std::string text = {}, int value = 0, bool flag = false)
        : kind(kind), text(std::move(text)), value(value), flag(flag)
    {
    }
    Kind kind;
    std::string text;
    int value = 0;     // the level, the step or the status
    bool flag = false; // advance
    PluginPtr<Sap::Format> format;
};

// The worker's progress object: its last start and position wait for the main thread, which passes them on to the
// run's own progress object. Documents and chains release it when they finish; it stays with the record.
class BatchRecord::WorkerProgress : public Sfx::Progress {
public:
    explicit WorkerProgress(BatchGate& gate) : gate(gate) {}

    void Release() override {}
    void Start(const char* text, double first, double last) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        caption = text ? std::optional<std::string>(text) : std::nullopt;
        from = first;
        to = last;
        position = first;
        began = std::chrono::steady_clock::now();
        ++starts;
    }
    void Show() override {}
    bool Update(double at) override
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            position = at;
        }
        return gate.Pass();
    }
    void Finish() override {}

    struct State {
        std::optional<std::string> caption;
        double from = 0, to = 0, position = 0;
        int starts = 0;
        std::int64_t elapsedMs = 0; // since the last start
    };
    State Read()
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        return {caption, from, to, position, starts, elapsed.count()};
    }

private:
    BatchGate& gate;
    std::mutex lock;
    std::optional<std::string> caption;
    double from = 0, to = 0, position = 0;
    int starts = 0;
    std::chrono::steady_clock::time_point began;
};

BatchRecord::BatchRecord(BatchGate& gate) : gate(gate), progress(std::make_unique<WorkerProgress>(gate)) {}

BatchRecord::~BatchRecord() = default;

void BatchRecord::Add(Event event)
{
    if (fullDisk)
        return; // the run of the file again says what follows
    const std::lock_guard<std::mutex> guard(lock);
    events.push_back(std::move(event));
}

void BatchRecord::AddMessage(const std::string& text, int level)
{
    // The writer and the storages report a full disk by its status text alone.
    if (level == BatchError && text == StatusText(Serr::StatusCannotWrite))
        fullDisk = true;
    Add(Event(Event::Message, text, level));
}

void BatchRecord::SetFile(const std::string& name, bool advance)
{
    Add(Event(Event::File, name, 0, advance));
}

void BatchRecord::SetCaptionSuffix(const std::string& text)
{
    Add(Event(Event::Suffix, text));
}

void BatchRecord::SetStep(int step)
{
    Add(Event(Event::Step, {}, step));
}

Sfx::Progress* BatchRecord::Progress()
{
    return progress.get();
}

void BatchRecord::CancelRun()
{
    if (std::exchange(encoderPending, false))
        return;
    Add(Event(Event::Cancel));
}

bool BatchRecord::NotifyMissingEncoder(int status, Sap::Format* format)
{
    // Only a missing codec can be the notice's; any other status is an ordinary line, written by the caller.
    if (status != Serr::StatusNoCodec)
        return false;
    Event event(Event::Encoder, {}, status);
    if (format) {
        try {
            event.format.reset(GuardedCall([format] { return format->Clone(); }));
            if (event.format)
                event.format->moduleName = format->moduleName;
        } catch (...) {
            event.format.reset();
        }
    }
    Add(std::move(event));
    encoderPending = true;
    return true;
}

void BatchRecord::ProcessMessages()
{
    Add(Event(Event::Pump));
}

void BatchRecord::Replay(BatchReport& report)
{
    std::vector<Event> taken;
    {
        const std::lock_guard<std::mutex> guard(lock);
        taken.swap(events);
    }
    shown += taken.size();
    for (Event& event : taken) {
        switch (event.kind) {
        case Event::Message:
            report.AddMessage(event.text, event.value);
            break;
        case Event::File:
            report.SetFile(event.text, event.flag);
            break;
        case Event::Suffix:
            report.SetCaptionSuffix(event.text);
            break;
        case Event::Step:
            report.SetStep(event.value);
            break;
        case Event::Encoder:
            // What the writer does with a missing codec when it runs on the main thread.
            if (report.NotifyMissingEncoder(event.value, event.format.get()))
                report.CancelRun();
            else
                report.AddMessage(StatusText(event.value), BatchError);
            break;
        case Event::Cancel:
            report.CancelRun();
            break;
        case Event::Pump:
            report.ProcessMessages();
            break;
        }
    }
}

bool BatchRecord::Forward(BatchReport& report)
{
    Sfx::Progress* shown = report.Progress();
    const WorkerProgress::State state = progress->Read();
    if (!shown || state.starts == 0) {
        report.ProcessMessages();
        return true;
    }
    if (state.starts != forwardedStarts) {
        shown->Start(state.caption ? state.caption->c_str() : nullptr, state.from, state.to);
        // The worker may have run the range long before the file's turn came: the time left counts from its start.
        report.ProgressStartedEarlier(state.elapsedMs);
        forwardedStarts = state.starts;
    }
    // A range at its end leaves the file between two (making its next step, finishing its result), where it has no
    // progress to show until the next one begins: rather none than a full bar.
    if (state.to > state.from && state.position >= state.to) {
        report.ShowNoProgress();
        report.ProcessMessages();
        return true;
    }
    // The run's progress object handles the window's events and sleeps or pauses at a lower priority: the workers
    // wait meanwhile, as the run did when it ran on this thread.
    struct Hold {
        explicit Hold(BatchGate& gate) : gate(gate) { gate.Hold(true); }
        ~Hold() { gate.Hold(false); }
        BatchGate& gate;
    } hold(gate);
    return shown->Update(state.position);
}

// ---------------------------------------------------------------------------------------------- a file run again

bool BatchResume::Skip()
{
    if (skip == 0)
        return false;
    --skip;
    return true;
}

void BatchResume::AddMessage(const std::string& text, int level)
{
    if (!Skip())
        report.AddMessage(text, level);
}

void BatchResume::SetFile(const std::string& name, bool advance)
{
    if (!Skip())
        report.SetFile(name, advance);
}

void BatchResume::SetCaptionSuffix(const std::string& text)
{
    if (!Skip())
        report.SetCaptionSuffix(text);
}

void BatchResume::SetStep(int step)
{
    if (!Skip())
        report.SetStep(step);
}

void BatchResume::CancelRun()
{
    if (std::exchange(encoderPending, false) || Skip())
        return;
    report.CancelRun();
}

bool BatchResume::NotifyMissingEncoder(int status, Sap::Format* format)
{
    // A record keeps a notice and the cancel after it as one call.
    if (status == Serr::StatusNoCodec && Skip()) {
        encoderPending = true;
        return true;
    }
    return report.NotifyMissingEncoder(status, format);
}

void BatchResume::ProcessMessages()
{
    if (!Skip())
        report.ProcessMessages();
}
