/*
 * Holds the state machine shared by the audio file types: a decoder exists exactly while reading
 * is open, an encoder while writing is open, and their presence decides whether an operation runs
 * or answers a status. Sample data passes straight from the caller's float buffer to the codec
 * object, while exceptions from below are turned into statuses on the way back. The output helpers
 * throw instead, so they belong inside steps run under Status. The second half keeps two
 * replaceable GUI hooks, each with a built-in fallback.
 */
#include "formats/AudioBase.h"

#include "formats/AudioPage.h"

#include "engine/SException.h"
#include "engine/Texts.h"

#include <algorithm>
#include <string_view>
#include <utility>

AudioBase::~AudioBase()
{
    AudioBase::CloseRead();
    AudioBase::CloseWrite();
}

int AudioBase::OpenRead(const char* path, Sap::Format* format) noexcept
{
    SourceRef source;
    const int status = Status([&] { source = SourceFile::Open(path); });
    if (status != 0)
        return status;
    // Opening can fail in two ways: by an exception, caught above, or by a null source.
    if (!source)
        return Serr::StatusCannotOpen;
    return OpenSource(source, format);
}

int AudioBase::OpenSource(const SourceRef& source, Sap::Format* format) noexcept
{
    if (!source)
        return Serr::StatusCannotOpen;
    // Answers given for an earlier file must not decide the questions of this one.
    answered_.clear();
    return Opening([&] { return ReadHeader(source, format); });
}

int AudioBase::Read(float* buffer, int frames) noexcept
{
    if (!decoder)
        return -Serr::StatusNotAvailable;
    if (frames <= 0)
        return 0;
    if (buffer == nullptr)
        return -Serr::StatusInvalidParameter;
    int delivered = 0;
    const int status = Status([&] { delivered = decoder->Read(buffer, frames); });
    // Statuses are negated so that a caller can tell them from a frame count: 19 comes back as
    // -19, while 19 means 19 frames.
    return status != 0 ? -status : delivered;
}

bool AudioBase::Pcm16FramesOf(Pcm16Frames& where) const noexcept
{
    return decoder && decoder->Pcm16FramesOf(where);
}

int AudioBase::Seek(int64_t frame) noexcept
{
    if (!decoder)
        return Serr::StatusNotAvailable;
    return Status([&] { decoder->Seek(frame); });
}

int AudioBase::CloseRead() noexcept
{
    if (!decoder)
        return Serr::StatusOk;
    const int status = Status([&] { decoder->Close(); });
    // Runs even when closing raised, so a failed close still leaves the object ready for another
    // open.
    decoder.reset();
    length = 0;
    return status;
}

int AudioBase::Write(const float* buffer, int frames) noexcept
{
    if (!encoder)
        return Serr::StatusNotAvailable;
    if (frames <= 0)
        return Serr::StatusOk;
    if (buffer == nullptr)
        return Serr::StatusInvalidParameter;
    // Subtracting avoids the overflow that written + frames could cause near the 64-bit limit.
    // With maxFrames 1000 and written 900, 100 frames pass and 101 are refused.
    if (frames > maxFrames - written)
        return Serr::StatusBeyondRange;
    written += frames;
    return Status([&] { encoder->Write(buffer, frames); });
}

int AudioBase::CloseWrite() noexcept
{
    if (!encoder)
        return Serr::StatusNotAvailable;
    const int status = Status([&] {
        encoder->Close();
        output.Close();
    });
    // An exception from the encoder skips the close inside the steps above, so the file is closed
    // here.
    if (status != 0)
        output.Close();
    encoder.reset();
    written = 0;
    return status;
}

int AudioBase::Ask(const char* text, int buttons, int defaultAnswer) noexcept
{
    if (asker == nullptr)
        return defaultAnswer;
    const std::string_view question = text ? text : "";
    for (const Answered& a : answered_)
        if (a.buttons == buttons && a.text == question)
            return a.answer;
    const int answer = asker->Ask(text, buttons, defaultAnswer);
    try {
        answered_.push_back({std::string(question), buttons, answer});
    } catch (...) {
        // Without memory to note it, the question may come once more.
    }
    return answer;
}

void AudioBase::StartDecoder(std::unique_ptr<AudioDecoder> fresh, int64_t frames)
{
    CloseRead();
    if (!fresh)
        throw Serr::Exception(Serr::StatusNoMemory);
    // Opened before it is adopted: if this raises, the member stays null and the local pointer
    // destroys the new decoder.
    fresh->Open();
    decoder = std::move(fresh);
    length = frames;
}

void AudioBase::StartEncoder(std::unique_ptr<AudioEncoder> fresh)
{
    if (!fresh)
        throw Serr::Exception(Serr::StatusNoMemory);
    fresh->Open();
    encoder = std::move(fresh);
    written = 0;
}

void AudioBase::FinishEncoder()
{
    if (!encoder)
        return;
    // Moving it out first leaves the member null even if Close raises.
    std::unique_ptr<AudioEncoder> finishing = std::move(encoder);
    finishing->Close();
}

void AudioBase::CreateOutput(const char* path)
{
    output.Close();
    // With throwing off, a failed Create shows as a false result and becomes the cannot-create
    // status; write failures raise only from the line that turns it on.
    output.throwing = 0;
    if (path == nullptr || !output.Create(path))
        throw Serr::Exception(Serr::StatusCannotCreate);
    output.throwing = 1;
    written = 0;
    // A type whose header counts fewer frames must set its limit after this call, or it is lost
    // here.
    maxFrames = std::numeric_limits<int64_t>::max();
}

void AudioBase::WriteOutput(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // The piece length is an int, so large blocks are split: 2.5 GiB goes out as 1, 1 and 0.5
        // GiB.
        const int piece = static_cast<int>(std::min<size_t>(size, size_t{1} << 30));
        if (output.Write(p, piece) != piece)
            throw Serr::Exception(Serr::StatusCannotWrite);
        p += piece;
        size -= static_cast<size_t>(piece);
    }
}

void AudioBase::WriteOutputAt(int64_t position, const void* data, size_t size)
{
    if (output.Seek(position, File::Begin) != position)
        throw Serr::Exception(Serr::StatusCannotSeek);
    WriteOutput(data, size);
}

// ---- SXAudio and its page ----

namespace {

class NoAudioPages : public AudioPageMaker {
public:
    AudioPageLink* MakePage(SXAudio&) override { return nullptr; }
};

NoAudioPages defaultPageMaker;
// Never null, since the setter replaces null with the default; the getter dereferences it
// unchecked.
AudioPageMaker* installedPageMaker = &defaultPageMaker;

// Without a GUI nothing can be confirmed: an object with settings answers as cancelled, one without as having none.
class NoSettingsWindow : public AudioSettingsEditor {
public:
    const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget*, bool) override
    {
        bool hasSettings = false;
        try {
            hasSettings = file && (GuardedCall([file] { return file->GetAbilities(); }) & Sbase::AbilityHasSettings);
        } catch (...) {
            hasSettings = false;
        }
        return InterfaceText(hasSettings ? Text::SettingsCancelled : Text::EffectHasNoSettings);
    }
};

NoSettingsWindow defaultSettingsEditor;
AudioSettingsEditor* installedSettingsEditor = &defaultSettingsEditor;

} // namespace

void SetAudioPageMaker(AudioPageMaker* maker)
{
    // Only the pointer is kept, so an installed maker must stay alive until another one, or null,
    // is set.
    installedPageMaker = maker ? maker : &defaultPageMaker;
}

AudioPageMaker& CurrentAudioPageMaker()
{
    return *installedPageMaker;
}

void SetAudioSettingsEditor(AudioSettingsEditor* editor)
{
    installedSettingsEditor = editor ? editor : &defaultSettingsEditor;
}

AudioSettingsEditor& CurrentAudioSettingsEditor()
{
    return *installedSettingsEditor;
}

SXAudio::~SXAudio()
{
    if (optionsForm)
        optionsForm->Release();
}

Sbase::Page* SXAudio::CreatePage() noexcept
{
    // A null result or an exception leaves the pointer null, so the next call tries again, perhaps
    // with a maker installed since.
    if (!optionsForm) {
        try {
            optionsForm = CurrentAudioPageMaker().MakePage(*this);
        } catch (...) {
            optionsForm = nullptr;
        }
    }
    return optionsForm;
}

void SXAudio::FillPage()
{
    if (optionsForm)
        optionsForm->Fill();
}
