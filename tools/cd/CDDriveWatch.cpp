/*
 * Polls one CD drive from a worker thread and reports when its ready state differs from the last
 * known one. Watch, Forget and SetReady only change shared state under the lock, and the worker
 * picks that up at its next period. Run copies the state, releases the lock for the slow drive
 * work, then locks again and checks that the answer still counts.
 */
#include "tools/cd/CDDriveWatch.h"

#include "tools/cd/ScsiFile.h"

#include <memory>
#include <utility>

namespace {

// A reader of its own on the drive; none when the transport or the drive cannot be had (the next Watch tries again).
std::unique_ptr<Scsi::ScsiFile> OpenDrive(int kind, unsigned index)
{
    auto reader = std::make_unique<Scsi::ScsiFile>();
    // The device count must exceed the index: index 1 needs at least 2 devices.
    if (reader->SetInterface(kind) != Scsi::StatusOk || reader->ScanDevices() <= static_cast<int>(index) ||
        reader->SelectDevice(index) != Scsi::StatusOk)
        return nullptr;
    return reader;
}

} // namespace

CDDriveWatch::CDDriveWatch(Changed changed, std::chrono::milliseconds period)
    : changed_(std::move(changed)), period_(period)
{
    worker_ = std::thread([this] { Run(); });
}

CDDriveWatch::~CDDriveWatch()
{
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between
        // testing the flag and falling asleep.
        std::lock_guard held(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void CDDriveWatch::Watch(int kind, unsigned index, bool ready)
{
    std::lock_guard held(lock_);
    target_ = Target{kind, index, target_.generation + 1};
    ready_ = ready;
    ++stamp_;
}

void CDDriveWatch::Forget()
{
    std::lock_guard held(lock_);
    target_ = Target{0, 0, target_.generation + 1};
    ++stamp_;
}

void CDDriveWatch::SetReady(bool ready)
{
    std::lock_guard held(lock_);
    ready_ = ready;
    ++stamp_;
}

CDDriveWatch::Hold::Hold(CDDriveWatch* watch) : watch_(watch)
{
    if (watch_) {
        std::lock_guard held(watch_->lock_);
        // A count instead of a flag lets holds overlap.
        ++watch_->holds_;
    }
}

CDDriveWatch::Hold::~Hold()
{
    if (watch_) {
        std::lock_guard held(watch_->lock_);
        --watch_->holds_;
    }
}

void CDDriveWatch::Run()
{
    std::unique_ptr<Scsi::ScsiFile> reader;
    // Generations start at 0 and rise, so -1 matches none.
    int opened = -1;
    std::unique_lock held(lock_);
    while (!stopping_) {
        wake_.wait_for(held, period_, [this] { return stopping_; });
        if (stopping_ || target_.kind == 0 || holds_ > 0)
            continue;
        const Target target = target_;
        const int stamp = stamp_;
        held.unlock();
        if (target.generation != opened) {
            reader = OpenDrive(target.kind, target.index);
            // Recorded even when opening failed: the reader stays null, which counts as not ready,
            // and the drive is not reopened every period.
            opened = target.generation;
        }
        const bool ready = reader && reader->TestUnitReady() == Scsi::StatusOk;
        held.lock();
        // A poll that overlapped a new target, a statement of the owner or a hold tells nothing new.
        if (stopping_ || stamp != stamp_ || target.generation != target_.generation || holds_ > 0 || ready == ready_)
            continue;
        // Stored before unlocking, so a SetReady made while the callback runs is not overwritten
        // afterwards.
        ready_ = ready;
        held.unlock();
        changed_(ready);
        held.lock();
    }
}
