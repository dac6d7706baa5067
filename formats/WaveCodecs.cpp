// The compressed formats of the Wave type, converted through the codec manager.
#include "formats/AcmCodec.h"
#include "formats/FormatTexts.h"
#include "formats/Wave.h"

#include "engine/Serr.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const SxAcm::WaveFormatEx* AsRecord(const WaveFormatBlock& block)
{
    return reinterpret_cast<const SxAcm::WaveFormatEx*>(block.Data());
}

// Format tags whose codecs the list leaves out: the built-in encodings and codecs that only duplicate another
// entry or cannot write a usable file.
bool LeftOut(uint32_t tag)
{
    static constexpr uint32_t kTags[] = {0x1, 0x6, 0x7, 0x32, 0x42, 0x62, 0x130, 0x160, 0x161, 0x402};
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Every floating-point exception masked while the codecs run; the previous state comes back afterwards.
class FloatingPointHold {
public:
    FloatingPointHold() { std::feholdexcept(&saved_); }
    ~FloatingPointHold() { std::fesetenv(&saved_); }
    FloatingPointHold(const FloatingPointHold&) = delete;
    FloatingPointHold& operator=(const FloatingPointHold&) = delete;

private:
    std::fenv_t saved_;
};

} // namespace

int Wave::OpenCodecDecoder(int64_t dataSize, uint32_t factCount, std::unique_ptr<CodecFileReader>& reader,
                           std::unique_ptr<AudioDecoder>& fresh, int64_t& frames)
{
    const WaveFormatBlock& block = readFormat.block;
    const SxAcm::WaveFormatEx* record = AsRecord(block);
    if (!AcmCanDecode(record))
        return Serr::StatusNoCodec;
    readFormat.flags |= Sap::FormatDecodeWhole | Sap::FormatLengthEstimate;

    // What the codec makes of the data: whole blocks times the frames of one block, and what a partial last block
    // gives. A stream without blocks (block align 1) only has the codec's estimate for all of it.
    const int64_t frameBytes = int64_t{2} * block.Channels();
    const int64_t blockAlign = block.BlockAlign();
    int64_t decodes = 0;
    if (blockAlign >= 2) {
        const int64_t perBlock = AcmPcmSize(record, blockAlign) / frameBytes;
        const int64_t rest = dataSize % blockAlign;
        decodes = dataSize / blockAlign * perBlock + (rest > 0 ? AcmPcmSize(record, rest) / frameBytes : 0);
    } else {
        decodes = AcmPcmSize(record, dataSize) / frameBytes;
    }

    bool trusted = blockAlign >= 2; // whether the decoder may be told to end exactly there
    frames = factCount;
    if (frames == 0 && dataSize != 0) {
        if (Ask(GetFormatText(FormatText::NoDataQuestion), Sap::AskNo | Sap::AskYes, Sap::AskYes) != Sap::AskYes)
            return Serr::StatusCancelled;
        // Only an estimate (a stream of frames is sized by its bit rate, which may be wrong): the decoder is not
        // held to it, or the rest of the sound would be cut off. It ends where the data ends.
        frames = decodes;
        trusted = false;
    } else if (frames != 0 && decodes > 0) {
        // The "fact" count trims the codec's padding of the last block. One that disagrees with the data by more
        // than two seconds is put to the user; Yes takes what the data decodes to. The default (and a quiet
        // opening) keeps the count: it is what the writer stated, where the other is only an estimate from a
        // header field that may claim far more than the data holds.
        const double rate = static_cast<double>(block.Rate());
        const double byCount = static_cast<double>(frames) / rate;
        const double bySize = static_cast<double>(decodes) / rate;
        if ((byCount > 1.0 || bySize > 1.0) && std::fabs(byCount - bySize) > 2.0 &&
            Ask(GetFormatText(FormatText::LengthQuestion), Sap::AskNo | Sap::AskYes, Sap::AskNo) == Sap::AskYes) {
            frames = decodes;
            trusted = false; // the estimate again: the data decides where the sound ends
        } else
            trusted = true; // a count that agrees with the data ends the stream where the writer ended it
    }

    std::unique_ptr<SequentialDecoder> decoder(CreateAcmDecoder(reader.release(), record));
    if (!decoder)
        return Serr::StatusNoMemory;
    if (auto* acm = dynamic_cast<AcmDecoder*>(decoder.get()); acm != nullptr && trusted)
        acm->SetTotal(frames);
    fresh = std::move(decoder);
    return Serr::StatusOk;
}

std::unique_ptr<AudioEncoder> Wave::OpenCodecEncoder(std::unique_ptr<CodecFileWriter>& writer)
{
    const WaveFormatBlock& block = writeFormat.block;
    if (block.Size() < 18)
        return nullptr;
    return std::unique_ptr<AudioEncoder>(CreateAcmEncoder(writer.release(), AsRecord(block), nullptr));
}

void Wave::AppendCodecFormats(WaveFormatList& list)
{
    FloatingPointHold hold;
    std::vector<uint32_t> tags;
    SxAcm::FormatTagDetails tagDetails;
    SxAcm::FormatTagEnum(
        nullptr, tagDetails,
        [&](const SxAcm::FormatTagDetails& d) {
            if ((d.support & SxAcm::kSupportCodec) && !LeftOut(d.formatTag))
                tags.push_back(d.formatTag);
            return true;
        },
        0);
    const uint32_t largest = std::max<uint32_t>(SxAcm::MaxFormatSize(), 18);
    std::vector<uint8_t> buffer(largest);
    for (uint32_t tag : tags) {
        SxAcm::FormatDetails details;
        details.formatTag = tag;
        details.format = reinterpret_cast<SxAcm::WaveFormatEx*>(buffer.data());
        details.formatSize = largest;
        SxAcm::FormatEnum(
            nullptr, details,
            [&](const SxAcm::FormatDetails& d) {
                auto format = std::make_unique<WaveFormat>();
                format->block.Assign(reinterpret_cast<const uint8_t*>(d.format),
                                     std::min<size_t>(SxAcm::FormatSize(d.format), largest));
                format->flags = BuiltinEncodingName(format->block) != nullptr
                                    ? uint32_t{Sap::FormatAnyRate}
                                    : uint32_t{Sap::FormatDecodeWhole | Sap::FormatLengthEstimate};
                list.Append(format.release());
                return true;
            },
            SxAcm::kEnumFormatTag);
    }
}

void DescribeCodecFormat(const WaveFormatBlock& block, char* text, size_t size)
{
    if (size == 0 || !block.Present())
        return;
    FloatingPointHold hold;
    SxAcm::FormatTagDetails tag;
    tag.formatTag = block.Tag();
    if (SxAcm::GetFormatTagDetails(nullptr, tag, SxAcm::kDetailsFormatTag) != SxAcm::kOk)
        return;
    std::snprintf(text, size, "%.*s", static_cast<int>(sizeof tag.name), tag.name);
    SxAcm::FormatDetails details;
    std::vector<uint8_t> copy(block.Data(), block.Data() + std::max<size_t>(block.Size(), 18));
    details.formatTag = block.Tag();
    details.format = reinterpret_cast<SxAcm::WaveFormatEx*>(copy.data());
    details.formatSize = static_cast<uint32_t>(block.Size());
    const size_t length = std::strlen(text);
    if (SxAcm::GetFormatDetails(nullptr, details, SxAcm::kDetailsFormat) == SxAcm::kOk && length + 3 < size)
        std::snprintf(text + length, size - length, " %.*s", static_cast<int>(sizeof details.text), details.text);
}
