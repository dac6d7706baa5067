/*
 * Carries audio between files and codecs: readers and writers move bytes, decoders and encoders
 * turn them into float frames and back through two work buffers. Each codec step is told how many
 * bytes it has and how much room, and answers how much it consumed and produced; the loops check
 * both numbers before they trust them. Sequential codecs keep unused input and undelivered output
 * between calls, while the block decoder works out its place in the file afresh for each read.
 * Open must come before reading or writing, and a sequential encoder gives out its last bytes only
 * in Close. Failures leave as Serr exceptions.
 */
#include "formats/Codec.h"

#include "engine/Serr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

[[noreturn]] void Raise(int status)
{
    throw Serr::Exception(status);
}

// Reads and writes go to the system in pieces of at most this many bytes, so counts stay within an int.
constexpr int64_t Piece = 1 << 30;

} // namespace

// ---- CodecSourceReader ----

CodecSourceReader::CodecSourceReader(SourceRef file) : source(std::move(file)), path(source ? source->Path() : "") {}

// Nothing is opened yet; Open does that by the stored path.
CodecSourceReader::CodecSourceReader(const char* filePath) : path(filePath != nullptr ? filePath : "") {}

void CodecSourceReader::Open()
{
    // A file handed over already open is used as it is. After Close the reference is gone, and the
    // next Open goes by the path, which is why Rename keeps the path current.
    if (!source) {
        source = SourceFile::Open(path.c_str());
        if (!source)
            Raise(Serr::StatusCannotOpen);
    }
}

void CodecSourceReader::Close()
{
    source.reset();
}

void CodecSourceReader::Rename(const char* oldPath, const char* newPath)
{
    if (oldPath == nullptr || newPath == nullptr)
        Raise(Serr::StatusTargetInUse);
    // A move must never replace another file: the system's rename would, silently. The open file reads on
    // under its new name.
    const bool same = std::string(oldPath) == newPath;
    // Equal names skip both tests, since the file would otherwise find itself at the target and be
    // refused.
    if (!same && (DoesFileExist(newPath) || std::rename(oldPath, newPath) != 0))
        Raise(Serr::StatusTargetInUse);
    // Changed only once the move has succeeded, so a failed one leaves the reader pointing at the
    // old name.
    path = newPath;
}

// ---- CodecFileReader ----

CodecFileReader::CodecFileReader(SourceRef file, int64_t dataOffset, int64_t dataLength)
    : CodecSourceReader(std::move(file)), position(std::max<int64_t>(dataOffset, 0)),
      length(std::max<int64_t>(dataLength, 0)), offset(std::max<int64_t>(dataOffset, 0))
{
}

// Negative offsets and lengths become 0, and a length of 0 stands for the rest of the file until
// Open settles it.
CodecFileReader::CodecFileReader(const char* filePath, int64_t dataOffset, int64_t dataLength)
    : CodecSourceReader(filePath), position(std::max<int64_t>(dataOffset, 0)), length(std::max<int64_t>(dataLength, 0)),
      offset(std::max<int64_t>(dataOffset, 0))
{
}

void CodecFileReader::Open()
{
    CodecSourceReader::Open();
    // The rest of the file is meant: with 1000 bytes and an offset of 44 the length becomes 956.
    // An offset past the end gives 0.
    if (length == 0)
        length = std::max<int64_t>(source->Size() - offset, 0);
    position = offset;
}

bool CodecFileReader::Seek(int64_t to)
{
    // The target counts from the start of the data, while position counts from the start of the
    // file: with an offset of 44, seeking to 100 sets position to 144. Seeking to the very end is
    // allowed, and the next Read returns 0.
    if (!source || to < 0 || to > length)
        return false;
    position = offset + to;
    return true;
}

int CodecFileReader::Read(void* buffer, int bytes)
{
    const int64_t left = offset + length - position;
    if (bytes <= 0 || left <= 0 || !source)
        return 0;
    const int want = static_cast<int>(std::min<int64_t>(bytes, left));
    // A stated length that runs past the end of the file is no error: the read just comes back
    // short there.
    const int got = source->ReadAt(buffer, want, position);
    // Short of the size the file had when it was opened: another program cut it short under us.
    if (got < 0 || (got < want && position + got < source->Size()))
        Raise(Serr::StatusCannotRead);
    position += got;
    return got;
}

bool CodecFileReader::ContiguousRun(FileRun& run) const
{
    if (!source)
        return false;
    // Before Open the length may still be the 0 that stands for the rest of the file, so the run
    // is exact only afterwards.
    run = {source, offset, length};
    return true;
}

std::unique_ptr<CodecFileReader> MakeDataReader(const SourceRef& source, int64_t offset, int64_t bytes)
{
    const int64_t size = source ? source->Size() : 0;
    // The offset is limited first, so that size minus offset cannot be negative when it bounds the
    // length. For a file of 1000 bytes, offset 44 and length 5000 give 44 and 956.
    offset = std::clamp<int64_t>(offset, 0, size);
    bytes = std::clamp<int64_t>(bytes, 0, size - offset);
    // An empty range is moved to the end of the file. Left at its own offset, its length of 0
    // would make Open take in everything that follows.
    return std::make_unique<CodecFileReader>(source, bytes > 0 ? offset : size, bytes);
}

// ---- CodecFileWriter ----

void CodecFileWriter::Write(const void* buffer, int bytes)
{
    if (bytes <= 0)
        return;
    // A partly written piece counts as a failure too.
    if (file == nullptr || file->Write(buffer, bytes) != bytes)
        Raise(Serr::StatusCannotWrite);
}

// ---- bases ----

AudioCodec::AudioCodec(int channelCount, int size) : channels(channelCount), bufferSize(std::max(size, 0))
{
    // Beyond 64 channels a frame could outgrow the 32 KB buffers, and a pass would move nothing.
    if (channels < 1 || channels > 64)
        Raise(Serr::StatusInvalidParameter);
    // A size of 0, or a negative one, leaves both buffers null, so such a codec must not touch
    // them.
    if (bufferSize > 0) {
        bufferA.reset(new uint8_t[static_cast<size_t>(bufferSize)]);
        bufferB.reset(new uint8_t[static_cast<size_t>(bufferSize)]);
    }
}

// The decoder owns its reader from the call on: when the buffers cannot be had, the reader goes too.
AudioDecoder::AudioDecoder(CodecReader* source, int channelCount, int size)
try : AudioCodec(channelCount, size) {
    reader.reset(source);
} catch (...) {
    // The throw comes before reader has taken the pointer, so it is deleted just once. A
    // constructor's handler passes the exception on by itself when it ends.
    delete source;
}

void AudioDecoder::Open()
{
    reader->Open();
}

void AudioDecoder::Close()
{
    reader->Close();
}

void AudioDecoder::Rename(const char* oldPath, const char* newPath)
{
    reader->Rename(oldPath, newPath);
}

int64_t AudioDecoder::ReadFully(void* buffer, int64_t bytes)
{
    auto* const to = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    // A single Read may come back short, so only a 0 counts as the end of the data; a result below
    // the request therefore means the data ran out.
    while (done < bytes) {
        const int piece = static_cast<int>(std::min(bytes - done, Piece));
        const int got = reader->Read(to + done, piece);
        // A reader that claims more than was asked would push the next piece past the end of the
        // buffer.
        if (got < 0 || got > piece)
            Raise(Serr::StatusCannotRead);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void AudioDecoder::SeekReader(int64_t byte)
{
    if (byte < 0 || !reader->Seek(byte))
        Raise(Serr::StatusCannotSeek);
}

int64_t AudioDecoder::FrameByte(int64_t frame, int64_t frameBytes)
{
    // Dividing the limit tests for overflow without causing one.
    if (frame < 0 || frameBytes <= 0 || frame > std::numeric_limits<int64_t>::max() / frameBytes)
        Raise(Serr::StatusCannotSeek);
    return frame * frameBytes;
}

AudioEncoder::AudioEncoder(CodecWriter* sink, int channelCount, int size)
try : AudioCodec(channelCount, size) {
    writer.reset(sink);
} catch (...) {
    delete sink;
}

void AudioEncoder::Open()
{
    writer->Open();
}

void AudioEncoder::Close()
{
    writer->Close();
}

void AudioEncoder::WriteBytes(const void* buffer, int64_t bytes)
{
    const auto* const from = static_cast<const uint8_t*>(buffer);
    for (int64_t done = 0; done < bytes;) {
        const int piece = static_cast<int>(std::min(bytes - done, Piece));
        writer->Write(from + done, piece);
        done += piece;
    }
}

// ---- pass-through ----

int PassthroughEncoder::Write(const float* buffer, int frames)
{
    if (frames <= 0)
        return 0;
    // Widened before multiplying, so a large frame count cannot overflow an int. A sample is a
    // 4-byte float.
    WriteBytes(buffer, int64_t{frames} * channels * 4);
    return frames;
}

// ---- SequentialDecoder ----

SequentialDecoder::SequentialDecoder(CodecReader* source, int channelCount, int bitsPerSecond, int framesPerSecond,
                                     int64_t totalFrames)
    : AudioDecoder(source, channelCount, CodecBufferBytes), numerator(bitsPerSecond), denominator(framesPerSecond),
      total(std::max<int64_t>(totalFrames, 0))
{
    // The base part is complete by now, so raising here still releases the reader.
    if (numerator < 0 || denominator <= 0)
        Raise(Serr::StatusInvalidParameter);
}

void SequentialDecoder::Open()
{
    AudioDecoder::Open();
    waiting = waitingOffset = held = idleSteps = 0;
    position = 0;
}

// Hands out decoded bytes from bufferA in whole frames only. With 2 channels a frame is 8 bytes:
// of 20 waiting bytes, 16 go out as 2 frames and 4 stay, at offset 16, until the next step
// completes them.
int SequentialDecoder::TakeWaiting(float* buffer, int frames)
{
    const int frameBytes = channels * 4;
    const int n = std::min(waiting / frameBytes, frames);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, bufferA.get() + waitingOffset, static_cast<size_t>(n) * frameBytes);
    waitingOffset += n * frameBytes;
    waiting -= n * frameBytes;
    if (waiting == 0)
        waitingOffset = 0;
    return n;
}

int SequentialDecoder::Read(float* buffer, int frames)
{
    if (frames <= 0)
        return 0;
    // One call delivers at most MaxFrames, so a caller that wants more has to go by the return
    // value and call again.
    frames = std::min(frames, MaxFrames());
    bool last = false;
    // A total of 0 means the length is unknown, and the stream then runs until the codec has no
    // more. Otherwise, with a total of 1000 and position 900, a request for 200 frames is cut to
    // 100 and the codec is told that this is the last of it.
    if (total > 0 && position + frames > total) {
        const int64_t left = total - position;
        if (left <= 0)
            return 0;
        frames = static_cast<int>(left);
        last = true;
    }
    uint8_t* const a = bufferA.get();
    uint8_t* const b = bufferB.get();
    int delivered = TakeWaiting(buffer, frames);
    while (delivered < frames) {
        // What still waits is less than a frame: it goes to the front, and the step appends behind it.
        if (waitingOffset > 0) {
            std::memmove(a, a + waitingOffset, static_cast<size_t>(waiting));
            waitingOffset = 0;
        }
        // The input is topped up before each step, so the codec sees as many bytes as the buffer
        // holds. A short fill means the reader is at its end.
        if (held < bufferSize) {
            const int ask = bufferSize - held;
            const int got = static_cast<int>(ReadFully(b + held, ask));
            held += got;
            if (got < ask)
                last = true;
        }
        // Both numbers go in as limits and come back as the amounts used: the bytes held and the
        // room behind the waiting remainder.
        const int room = bufferSize - waiting;
        int consumed = held;
        int produced = room;
        Decode(b, a + waiting, &consumed, &produced, last);
        if (consumed < 0 || consumed > held || produced < 0 || produced > room)
            Raise(Serr::StatusNoCodec);
        // The codec has taken everything and has nothing left to give. This test must stand before
        // the stall test, which would otherwise take the normal end of a stream for a stuck codec.
        if (produced == 0 && consumed == held && last) {
            held = 0;
            break;
        }
        // A step that neither consumes nor produces would be called again with the same bytes forever; one that
        // keeps producing without ever consuming makes a stream without end. Real codecs emit a frame in a few
        // pieces at most.
        if (produced == 0 && consumed == 0)
            Raise(Serr::StatusNoCodec);
        // The count is a member and carries over from one Read to the next, so a codec stuck this
        // way is caught even when each call needs just one step.
        if (consumed > 0)
            idleSteps = 0;
        else if (++idleSteps > 1000)
            Raise(Serr::StatusNoCodec);
        std::memmove(b, b + consumed, static_cast<size_t>(held - consumed));
        held -= consumed;
        waiting += produced;
        delivered += TakeWaiting(buffer + static_cast<size_t>(delivered) * channels, frames - delivered);
    }
    // Frames still waiting in bufferA are not counted; they belong to the next Read.
    position += delivered;
    return delivered;
}

void SequentialDecoder::Seek(int64_t frame)
{
    if (frame < 0)
        Raise(Serr::StatusCannotSeek);
    // The place follows from the average rate: at 128000 bits and 44100 frames a second, frame
    // 44100 lies at byte 16000, and the half rounds to the nearest byte. Floating point keeps the
    // product from overflowing, and the limit below keeps the conversion back in range.
    const double byte = static_cast<double>(frame) * numerator / denominator / 8.0 + 0.5;
    if (!(byte < 9.0e18))
        Raise(Serr::StatusCannotSeek);
    SeekReader(static_cast<int64_t>(byte));
    // Nothing changes until the reader has moved. Then all kept input and output must go, since it
    // belongs to the old place.
    position = frame;
    waiting = waitingOffset = held = idleSteps = 0;
}

// ---- SequentialEncoder ----

SequentialEncoder::SequentialEncoder(CodecWriter* sink, int channelCount)
    : AudioEncoder(sink, channelCount, CodecBufferBytes)
{
}

void SequentialEncoder::Open()
{
    heldBytes = 0;
    AudioEncoder::Open();
}

// Encodes once from the front of bufferA, writes what came out and slides the unused input to the
// front, so new samples can always be added at heldBytes. The return value is the number of input
// bytes consumed, which the callers use to notice a stall.
int SequentialEncoder::Step(bool last, int* produced)
{
    int consumed = heldBytes;
    *produced = bufferSize;
    Encode(bufferA.get(), bufferB.get(), &consumed, produced, last);
    if (consumed < 0 || consumed > heldBytes || *produced < 0 || *produced > bufferSize)
        Raise(Serr::StatusNoCodec);
    WriteBytes(bufferB.get(), *produced);
    std::memmove(bufferA.get(), bufferA.get() + consumed, static_cast<size_t>(heldBytes - consumed));
    heldBytes -= consumed;
    return consumed;
}

int SequentialEncoder::Write(const float* buffer, int frames)
{
    if (frames <= 0)
        return 0;
    const int frameBytes = channels * 4;
    // The largest whole number of frames that fits: with 3 channels a frame is 12 bytes, and a
    // buffer of 32768 bytes takes 2730 frames, or 32760 bytes.
    const int capacity = bufferSize / frameBytes * frameBytes;
    int taken = 0;
    int stalls = 0;
    while (taken < frames) {
        const int room = (capacity - heldBytes) / frameBytes;
        if (room > 0) {
            const int n = std::min(room, frames - taken);
            std::memcpy(bufferA.get() + heldBytes, buffer + static_cast<size_t>(taken) * channels,
                        static_cast<size_t>(n) * frameBytes);
            heldBytes += n * frameBytes;
            taken += n;
        }
        // A step runs only when not even one more frame fits, so samples may stay in the buffer
        // after the call, until a later Write or Close encodes them.
        if (capacity - heldBytes < frameBytes) {
            int produced = 0;
            const int consumed = Step(false, &produced);
            // Without this a codec that leaves the buffer full would hold the loop here forever.
            // Steps that only produce are let through up to 1000 times within one call.
            if (consumed == 0 && (produced == 0 || ++stalls > 1000))
                Raise(Serr::StatusNoCodec);
        }
    }
    return frames;
}

void SequentialEncoder::Close()
{
    // Flush: steps marked last until one neither consumes nor produces. A step that only produces is allowed a
    // while (codecs emit their delayed frames), but not forever.
    int idle = 0;
    for (;;) {
        int produced = 0;
        // Called even when no input is held, because the codec itself may still have frames to
        // give.
        const int consumed = Step(true, &produced);
        if (consumed == 0 && produced == 0)
            break;
        if (consumed > 0)
            idle = 0;
        else if (++idle > 1000)
            Raise(Serr::StatusNoCodec);
    }
}

// ---- BlockDecoder ----

BlockDecoder::BlockDecoder(CodecReader* source, int channelCount, int size, int blockFrames, int blockBytes)
    : AudioDecoder(source, channelCount, size), framesPerBlock(blockFrames), bytesPerBlock(blockBytes)
{
    if (framesPerBlock < 1 || bytesPerBlock < 1)
        Raise(Serr::StatusInvalidParameter);
}

int BlockDecoder::Read(float* buffer, int frames)
{
    // A negative position yields no frames.
    if (frames <= 0 || position < 0)
        return 0;
    frames = std::min(frames, MaxFrames());
    const int frameBytes = channels * 4;
    // A block has to fit its buffer both packed and decoded, so the larger form decides. With 1024
    // stereo frames in 1024 bytes the decoded 8192 bytes count, and a buffer of 32768 takes 4
    // blocks a pass.
    const int64_t largest = std::max<int64_t>(bytesPerBlock, int64_t{framesPerBlock} * frameBytes);
    const int64_t perPass = bufferSize / largest;
    if (perPass < 1)
        Raise(Serr::StatusNoCodec);
    // With 1024 frames and 1024 bytes to a block, position 2500 and 1000 frames wanted, the last
    // block is 3, the first starts at byte 2048, and 452 of its decoded frames are skipped.
    const int64_t lastBlock = (position + frames - 1) / framesPerBlock;
    int64_t skip = position % framesPerBlock;
    int64_t byte = position / framesPerBlock * bytesPerBlock;
    int delivered = 0;
    while (delivered < frames) {
        // A place outside the data ends the read with what was delivered so far instead of
        // raising.
        if (!reader->Seek(byte))
            break;
        const int64_t block = byte / bytesPerBlock;
        // At least one block is asked for, because a codec that gives fewer frames than a full
        // block can carry the loop beyond lastBlock.
        const int64_t blocks = std::clamp<int64_t>(lastBlock - block + 1, 1, perPass);
        const int ask = static_cast<int>(blocks * bytesPerBlock);
        const int got = static_cast<int>(ReadFully(bufferA.get(), ask));
        if (got == 0)
            break;
        int consumed = got;
        int produced = bufferSize;
        const bool last = got < ask;
        Decode(bufferA.get(), bufferB.get(), &consumed, &produced, last);
        if (consumed < 0 || consumed > got || produced < 0 || produced > bufferSize)
            Raise(Serr::StatusNoCodec);
        if (consumed == 0 && produced == 0) {
            if (last)
                break; // an unfinished block at the end of the data holds no frames
            Raise(Serr::StatusNoCodec);
        }
        const int outFrames = produced / frameBytes;
        // One pass may give fewer frames than are to be skipped: of 452, a pass of 300 drops them
        // all and leaves 152 for the next.
        const int skipped = static_cast<int>(std::min<int64_t>(skip, outFrames));
        skip -= skipped;
        const int n = std::min(outFrames - skipped, frames - delivered);
        std::memcpy(buffer + static_cast<size_t>(delivered) * channels,
                    bufferB.get() + static_cast<size_t>(skipped) * frameBytes, static_cast<size_t>(n) * frameBytes);
        delivered += n;
        if (consumed == 0)
            break; // the same bytes again would give the same frames again
        // Moves on by what the codec really used, which may be less than was read; the rest is
        // read again in the next pass.
        byte += consumed;
    }
    // Decoded frames beyond the request are not kept. The next Read finds its block from position
    // and decodes it again.
    position += delivered;
    return delivered;
}
