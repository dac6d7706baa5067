// The first pass of the min/max summary over a file of every type the program writes, in every encoding its save
// list offers, mono and stereo: each column's extremes must equal those of the samples the file object decodes.
// Frames a type keeps as one plain run of 16-bit samples are folded in place from the file; any other layout (the
// sound blocks of a VOC file past its block size, big-endian samples, codecs) must go the decoding road.
#include "display/WaveSummary.h"
#include "engine/AudioEditor.h"
#include "engine/AudioFileStorage.h"
#include "engine/Holders.h"
#include "engine/Serr.h"
#include "formats/AudioManager.h"
#include "formats/SampleConvert.h"
#include "formats/SaveFormatList.h"
#include "formats/Voc.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kStep = WaveSummary::kStep;
// Ends inside a block, so the last columns take frames past the last whole block.
constexpr int64_t kShortFrames = 300 * kStep + 77;

// A signal whose channels differ (swapped channels show) and whose blocks differ: quiet stretches with loud ones.
std::vector<float> TypesSignal(int64_t frames, int channels)
{
    std::vector<float> s(static_cast<size_t>(frames * channels));
    uint32_t seed = 77u + static_cast<uint32_t>(channels);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            const double level = (i / 3000 + c) % 5 == 2 ? 0.85 : 0.1 + 0.05 * c;
            const double tone = std::sin(static_cast<double>(i) * (0.01 + 0.03 * c));
            s[static_cast<size_t>(i * channels + c)] = static_cast<float>(level * (0.6 * tone + 0.8 * noise));
        }
    return s;
}

// Writes the samples through a new file object of the format's type; the status of the first failure, else 0.
int WriteSound(AudioManager& manager, const std::string& module, const std::string& type, const std::string& path,
               Sap::Format* format, const std::vector<float>& samples, int channels)
{
    PluginPtr<Sap::AudioFile> file(manager.CreateAudioFile(module.c_str(), type.c_str()));
    if (!file)
        return Serr::StatusTypeNotSupported;
    const int open = file->OpenWrite(path.c_str(), format);
    if (open != 0)
        return open;
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    for (int64_t at = 0; at < frames; at += 65536) {
        const int n = static_cast<int>(std::min<int64_t>(65536, frames - at));
        const int status = file->Write(samples.data() + at * channels, n);
        if (status != 0) {
            file->CloseWrite();
            return status;
        }
    }
    return file->CloseWrite();
}

// The written file opened as the document opens it (in place, or decoded whole where its format says so), and the
// region the waveform folds. A type without a header is opened with the format it was written in, as when the user
// names it; such a file the document would decode whole is left out (null region).
struct OpenedSound {
    std::unique_ptr<AudioEditor> sound;
    RegionRef region;
};

OpenedSound OpenSound(AudioManager& manager, const std::string& module, const std::string& type, bool headerless,
                      const std::string& path, Sap::Format* format, int channels)
{
    OpenedSound opened;
    if (!headerless) {
        ManagerFileOpener opener(manager);
        AudioEditor::SetFileOpener(&opener);
        try {
            opened.sound = std::make_unique<AudioEditor>(path, AudioEditor::StorageFile, nullptr, true);
        } catch (const Serr::Exception& e) {
            ADD_FAILURE() << "status " << e.code << " opening " << path;
        }
        AudioEditor::SetFileOpener(nullptr);
        if (opened.sound) {
            EXPECT_EQ(opened.sound->LinkCount(), 1u);
            opened.region = opened.sound->GetLinks().begin()->Ref();
        }
        return opened;
    }
    if (format->GetFlags() & Sap::FormatDecodeWhole)
        return opened;
    Referencer<Sap::AudioFile> shared;
    shared.Reset(manager.CreateAudioFile(module.c_str(), type.c_str()));
    const int status = shared ? shared->OpenRead(path.c_str(), format) : Serr::StatusTypeNotSupported;
    EXPECT_EQ(status, 0) << "opening " << path;
    if (status == 0)
        opened.region = MakeRegion<AudioFileStorage>(path, shared, channels);
    return opened;
}

struct Extremes {
    float minimum[2] = {FLT_MAX, FLT_MAX};
    float maximum[2] = {-FLT_MAX, -FLT_MAX};
};

// Columns of `width` frames (a whole number of blocks, the last one short) folded through the storage's summary.
std::vector<Extremes> SummaryColumns(Region& region, int64_t width)
{
    std::vector<Extremes> out;
    const int64_t frames = region.Length();
    for (int64_t from = 0; from < frames; from += width) {
        Extremes& e = out.emplace_back();
        const int64_t to = std::min(frames, from + width);
        EXPECT_EQ(FoldRegion(region, from, to, e.minimum, e.maximum, nullptr), to - from);
    }
    return out;
}

// The same columns from the decoded samples.
std::vector<Extremes> DecodedColumns(const std::vector<float>& decoded, int channels, int64_t width)
{
    std::vector<Extremes> out;
    const auto frames = static_cast<int64_t>(decoded.size()) / channels;
    for (int64_t from = 0; from < frames; from += width) {
        Extremes& e = out.emplace_back();
        for (int64_t i = from; i < std::min(frames, from + width); ++i)
            for (int c = 0; c < channels; ++c) {
                const float v = decoded[static_cast<size_t>(i * channels + c)];
                e.minimum[c] = std::min(e.minimum[c], v);
                e.maximum[c] = std::max(e.maximum[c], v);
            }
    }
    return out;
}

std::vector<float> DecodeAll(Region& region)
{
    const int channels = region.Channels();
    std::vector<float> out(static_cast<size_t>(region.Length() * channels));
    for (int64_t at = 0; at < region.Length();) {
        const int n = region.Read(out.data() + at * channels, at, 65536);
        if (n <= 0) {
            ADD_FAILURE() << "the storage ends at " << at;
            break;
        }
        at += n;
    }
    return out;
}

// Columns that differ, and by how much at most.
struct Mismatch {
    int columns = 0;
    double worst = 0;
};

Mismatch Compare(const std::vector<Extremes>& got, const std::vector<Extremes>& want, int channels)
{
    if (got.size() != want.size())
        return {1 << 30, 1e9};
    Mismatch m;
    for (size_t i = 0; i < got.size(); ++i) {
        double worst = 0;
        for (int c = 0; c < channels; ++c) {
            worst = std::max<double>(worst, std::fabs(got[i].minimum[c] - want[i].minimum[c]));
            worst = std::max<double>(worst, std::fabs(got[i].maximum[c] - want[i].maximum[c]));
        }
        m.columns += worst > 0 ? 1 : 0;
        m.worst = std::max(m.worst, worst);
    }
    return m;
}

// Whether the file object claims its frames lie in its file as plain 16-bit samples; where it does, the claimed
// run must hold exactly the decoded samples, every one of them.
bool ClaimHoldsTheSamples(Region& region, const std::vector<float>& decoded)
{
    auto* storage = dynamic_cast<AudioFileStorage*>(&region);
    Pcm16Frames where;
    if (storage == nullptr || !storage->Pcm16FramesOf(where))
        return false;
    std::vector<int16_t> stored(decoded.size());
    const auto bytes = static_cast<int>(stored.size() * 2);
    EXPECT_GE(where.bytes, bytes);
    EXPECT_EQ(where.source->ReadAt(stored.data(), bytes, where.offset), bytes);
    size_t differ = 0;
    for (size_t i = 0; i < stored.size(); ++i)
        differ += Int16SampleValue(stored[i]) != decoded[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "of " << stored.size() << " samples at " << where.offset;
    return true;
}

// A format's description without its rates: the formats of one encoding and channel count at other rates or bit
// rates read the same way.
std::string Encoding(const std::string& description, int channels)
{
    static const std::regex rates("[0-9]+ (Hz|kbps)");
    return std::regex_replace(description, rates, "") + std::to_string(channels);
}

struct Tally {
    int checked = 0;
    int inPlace = 0; // sounds whose file object claimed plain 16-bit frames
    int longVoc = 0; // VOC files of several sound blocks
};

// The first pass over the sound in narrow columns, a second one in wide columns (from the built summary, with the
// blocks at each end taken whole), both against the decoded samples.
void CheckSound(Region& region, int channels, Tally& tally)
{
    const std::vector<Extremes> narrow = SummaryColumns(region, kStep);
    const std::vector<Extremes> wide = SummaryColumns(region, 70 * kStep);
    const std::vector<float> decoded = DecodeAll(region);
    for (const auto& [folded, width] : {std::pair{&narrow, kStep}, std::pair{&wide, 70 * kStep}}) {
        const Mismatch m = Compare(*folded, DecodedColumns(decoded, channels, width), channels);
        EXPECT_EQ(m.columns, 0) << "of " << folded->size() << " columns " << width << " frames wide, by up to "
                                << m.worst;
    }
    tally.inPlace += ClaimHoldsTheSamples(region, decoded) ? 1 : 0;
    ++tally.checked;
}

TEST(WaveSummaryTypes, EveryColumnOfEverySavedTypeHasTheExtremesOfItsDecodedSamples)
{
    AudioManager manager(false);
    SaveFormatList list(&manager);
    ASSERT_GT(list.Count(), 0);
    Tally tally;
    for (int type = 0; type < list.Count(); ++type) {
        Sap::FormatList* formats = list.GetFormatList(type);
        if (formats == nullptr)
            continue;
        const std::string module = list.GetModuleName(type), name = list.GetTypeName(type);
        const std::string extension = list.GetExtension(type);
        PluginPtr<Sap::AudioFile> probe(manager.CreateAudioFile(module.c_str(), name.c_str()));
        ASSERT_TRUE(probe) << name;
        const bool headerless = (probe->GetAbilities() & Sap::FileHeaderless) != 0;
        std::set<std::string> seen;
        for (int i = 0; i < formats->count; ++i) {
            PluginPtr<Sap::Format> format(formats->Get(i)->Clone());
            const int channels = format->GetChannels();
            if (format->GetFlags() & Sap::FormatAnyRate)
                format->SetRate(22050);
            const std::string what = name + " / " + format->GetDescription();
            if (channels < 1 || channels > 2 || !seen.insert(Encoding(what, channels)).second)
                continue;
            // A VOC file also past the size of one sound block, where its samples continue in a block of their own.
            std::vector<int64_t> lengths{kShortFrames};
            if (extension == "voc")
                lengths.push_back(VocWriter::kMaxBlock * 8 * format->GetRate() / format->GetBitRate() + 40 * kStep +
                                  77);
            for (const int64_t frames : lengths) {
                SCOPED_TRACE(what + ", " + std::to_string(frames) + " frames");
                const std::string path = SxTest::ScratchPath("t" + std::to_string(type) + "f" + std::to_string(i) +
                                                             "n" + std::to_string(frames) + "." + extension);
                ASSERT_EQ(
                    WriteSound(manager, module, name, path, format.get(), TypesSignal(frames, channels), channels), 0);
                const OpenedSound opened = OpenSound(manager, module, name, headerless, path, format.get(), channels);
                if (!opened.region)
                    continue;
                ASSERT_EQ(opened.region->Channels(), channels);
                ASSERT_EQ(opened.region->Length(), frames);
                CheckSound(*opened.region, channels, tally);
                tally.longVoc += frames > kShortFrames ? 1 : 0;
            }
        }
    }
    // Every writable type in each of its encodings; both VOC lengths for each VOC encoding, mono and stereo.
    EXPECT_GE(tally.checked, 100);
    EXPECT_EQ(tally.longVoc, 8);
    // WAV, little-endian AIFF-C and one-block VOC files at least, mono and stereo, are read in place.
    EXPECT_GE(tally.inPlace, 6);
}

} // namespace
