// The audio of a time range of a CD as the head of a processing chain: saving and previewing tracks pull it like
// any other source. Read failures end the stream by the read mode: asking whether to go on when matching failed
// (0), failing (1) or ending quietly (2), and a quiet end counts the frames it left out, so the caller can report
// a short track instead of a complete one.
//
// Main thread only (a question may be asked).
#pragma once

#include "sdk/Sfx.h"

#include <cstdint>

namespace Scsi {
class ScsiFile;
}

class CDReaderTransform : public Sfx::Transform {
public:
    enum ReadMode : int {
        ReadAsk = 0,      // unverifiable data (status 11) asks whether to go on; other failures fail
        ReadFail = 1,     // every failure fails the stream with status 3
        ReadQuietEnd = 2, // a failure ends the stream where it happened
    };

    // The reader is not owned. The range is in seconds from MSF 00:00:00.
    CDReaderTransform(Scsi::ScsiFile* reader, double start, double end, int readMode);

    // The head of a chain: accepts and starts the reader on the range.
    bool SetSource(Sfx::Transform* from) override;
    void Rewind() override;
    long double Position() override;
    long double StartTime() override;
    long double EndTime() override;
    // Frames read, 0 at the end of the range or at a quiet end, -3 when the audio cannot be read, -17 when the
    // user declined to go on.
    int Read(float* frames, int count) override;

    // The frames of the range a quiet end left out (0 while the stream is whole).
    int64_t FramesLost() const { return lost_; }

private:
    int Failed(int status, float* frames, int count, int delivered);

    Scsi::ScsiFile* reader_;
    int64_t startFrame_;
    int64_t endFrame_;
    int64_t position_;
    double startSeconds_;
    double endSeconds_;
    int readMode_;
    int64_t lost_ = 0;
    bool ended_ = false;
};
