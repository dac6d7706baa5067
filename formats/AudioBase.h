// The read and write sides every built-in file type shares. A type's ReadHeader parses its header from the file
// already open and hands a decoder over the file's audio data (a CodecFileReader on the same open file) to
// StartDecoder; its OpenWrite creates `output`, writes the header and hands an encoder over a CodecFileWriter on
// `output` to StartEncoder. From then on reading, seeking, writing and closing happen here, and whatever is thrown
// underneath becomes the status the operation returns: nothing crosses the plug-in interface.
//
// Reading has two roads, both through OpenSource, the one place a header is read. The format manager opens a sound
// file once, probes its first bytes and hands the built-in type that file (OpenSource directly); a caller with only
// a name (the plug-in contract's OpenRead) gets the file opened here, once, and then the same road.
#pragma once

#include "engine/File.h"
#include "engine/Serr.h"
#include "formats/AudioRegister.h"
#include "formats/Codec.h"
#include "sdk/Sap.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

class AudioBase : public SourceAudioFile, public Pcm16Layout {
public:
    AudioBase() = default;
    // Closes the read side, then the write side, with the operations of this class. A type whose closing does
    // more (a header completed after the samples) closes both sides in its own destructor first.
    ~AudioBase() override;

    // Opens the named file once (status 2 when it cannot be opened) and reads it through OpenSource.
    int OpenRead(const char* path, Sap::Format* format) noexcept override;
    // Opens for reading from a file already open: 2 for a null source; else the type's ReadHeader reads its header
    // through `source`, and its decoder keeps `source` to read the audio data from. A null format detects the
    // format from the file; a format of the type reads the file as that format. 0 or a status, as OpenRead; on
    // failure nothing stays open for reading.
    int OpenSource(const SourceRef& source, Sap::Format* format) noexcept final;

    // Frames delivered, 0 at the end, -19 without a decoder, or minus the status raised underneath.
    int Read(float* buffer, int frames) noexcept override;
    // 19 without a decoder; 0, or the status raised.
    int Seek(int64_t frame) noexcept override;
    // Closes and destroys the decoder; 0 without one, else 0 or the status raised while closing.
    int CloseRead() noexcept override;
    // 19 without an encoder; 22, with nothing written, when the frames would take the count past what the type's
    // header can hold; 0, or the status raised. The frames count as written even when writing fails.
    int Write(const float* buffer, int frames) noexcept override;
    // 19 without an encoder; flushes and closes the encoder, then the output file. The encoder is destroyed and the
    // written count reset in every case; on failure the output file is closed too.
    int CloseWrite() noexcept override;
    int64_t GetLength() noexcept override { return length; }
    // The decoder's answer (false without one).
    bool Pcm16FramesOf(Pcm16Frames& where) const noexcept override;

    // The leading formats of CreateFormatList's list that need no codec library, for a type whose whole list loads
    // the codec libraries; none of the formats after them is a default. Null (the default) for a type whose whole
    // list costs no more. The caller releases it.
    virtual Sap::FormatList* CreatePlainFormatList() noexcept { return nullptr; }

    // Asks the attached asker, or answers `defaultAnswer` when none is attached (quiet opening). One open of a file
    // asks a question once: asked again (a size that is wrong in the header and again in a chunk), it answers as the
    // user did the first time.
    int Ask(const char* text, int buttons, int defaultAnswer) noexcept;

    // Runs `work` and answers 0, or the status of what it threw: a Serr::Exception its code, a failed allocation 7,
    // anything else 23. The types use it around their own opening and closing steps.
    template <class F> static int Status(F&& work) noexcept
    {
        try {
            work();
            return Serr::StatusOk;
        } catch (const Serr::Exception& e) {
            return e.code > 0 ? e.code : Serr::StatusUnknown;
        } catch (const std::bad_alloc&) {
            return Serr::StatusNoMemory;
        } catch (...) {
            return Serr::StatusUnknown;
        }
    }

protected:
    // The type's reading of the open file (never null): its header checked and read, its decoder started. Answers 0
    // or a status, or raises one; what it leaves open is closed again when it fails.
    virtual int ReadHeader(const SourceRef& source, Sap::Format* format) = 0;

    // Runs the steps of a type's opening: `read` answers 0 or a status, or raises one. The result is that status;
    // when it is not 0, nothing stays open for reading.
    template <class F> int Opening(F&& read) noexcept
    {
        int result = Serr::StatusOk;
        const int raised = Status([&] { result = read(); });
        if (raised != 0)
            result = raised;
        if (result != 0)
            CloseRead();
        return result;
    }
    // Runs the steps of a type's start of writing (`start` raises what fails): 0 or the status; on failure the
    // encoder and the output file are gone.
    template <class F> int StartingWrite(F&& start) noexcept
    {
        const int status = Status(start);
        if (status != 0) {
            encoder.reset();
            output.Close();
            written = 0;
        }
        return status;
    }
    // Runs the steps of a type's end of writing (its encoder finished, its header completed): 0 or the status; the
    // encoder is destroyed, the output file closed and the written count reset in every case. 19 without an
    // encoder.
    template <class F> int FinishingWrite(F&& finish) noexcept
    {
        if (!encoder)
            return Serr::StatusNotAvailable;
        const int status = Status(finish);
        encoder.reset();
        output.Close();
        written = 0;
        return status;
    }

    // Creates the file to write, in the mode that raises status 4 when a write fails (status 1 when it cannot be
    // created); the written count and the frame limit start afresh.
    void CreateOutput(const char* path);
    // All the bytes, at the output's position or at `position`; status 4 when they cannot be written.
    void WriteOutput(const void* data, size_t size);
    void WriteOutputAt(int64_t position, const void* data, size_t size);

    // Opens `fresh` and adopts it as the decoder of a file of `frames` frames (an open decoder is closed first).
    // Raises what opening raises; the new decoder is then destroyed and nothing is open for reading.
    void StartDecoder(std::unique_ptr<AudioDecoder> fresh, int64_t frames);
    // Opens `fresh` and adopts it as the encoder; the written count starts at 0. Raises what opening raises.
    void StartEncoder(std::unique_ptr<AudioEncoder> fresh);
    // Flushes and closes the encoder and destroys it (also when that raises), leaving `output` open for a type
    // that completes its header afterwards. Nothing happens without an encoder.
    void FinishEncoder();

    std::unique_ptr<AudioDecoder> decoder; // null while nothing is open for reading
    int64_t length = 0;                    // frames of the file open for reading
    int64_t written = 0;                   // frames handed to Write since the write side opened
    std::unique_ptr<AudioEncoder> encoder; // null while nothing is open for writing
    File output;                           // the file being written
    int64_t dataStart = 0;                 // file position a type needs again when it finishes writing
    // The most frames the header of the file being written can count: Write refuses to go past it.
    int64_t maxFrames = std::numeric_limits<int64_t>::max();

private:
    struct Answered {
        std::string text;
        int buttons;
        int answer;
    };
    std::vector<Answered> answered_; // the questions of the file being opened, with the user's answers
};

class AudioPageLink;

// A file type with settings: the base of the MPEG audio, raw, numerical text and temporary-file types.
class SXAudio : public AudioBase {
public:
    // A page the host did not release first goes with the file object, so it never points at a released object.
    ~SXAudio() override;

    // The type's options page, made by the installed page maker once and kept (null without a maker).
    Sbase::Page* CreatePage() noexcept override;

    // The type's options page while one exists (it points back here and clears this when released); not owned.
    AudioPageLink* optionsForm = nullptr;

protected:
    // Shows the current settings on the page, when there is one.
    void FillPage();
};
