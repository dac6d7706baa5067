// The effect bases: which channels a stereo effect processes, the streams no built-in effect takes, and the page
// an effect gets from the installed page maker.
#include "EffectFixtures.h"

#include "effects/EffectBase.h"
#include "effects/EffectInvert.h"
#include "effects/EffectMath.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace EffectTest;

namespace {

// The mask is -1 for both channels, 1 for left and 2 for right. A mono stream counts as left, so
// mask 2 on one channel leaves both flags clear and the sound unchanged.
TEST(EffectStereo, ProcessFlagsFollowTheMaskAndTheChannels)
{
    struct Case {
        int channels;
        int mask;
        bool left;
        bool right;
    } cases[] = {
        {2, -1, true, true},  {2, 1, true, false}, {2, 2, false, true},
        {1, -1, true, false}, {1, 1, true, false}, {1, 2, false, false}, // process-right needs two channels
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Invert);
        // The samples run from 0.25 to 1 on the left and from 1.25 to 2 on the right. None is
        // zero, so an inverted sample always differs from an untouched one.
        auto source =
            Source(Frames(4, c.channels, [](int64_t i, int ch) { return 0.25 * (i + 1) + ch; }), c.channels, c.mask);
        const std::vector<float> in = source->data;
        const std::vector<float> out = Through(*effect, *source);
        auto& invert = As<InvertEffect>(effect);
        EXPECT_EQ(invert.processLeft != 0, c.left) << c.channels << " " << c.mask;
        EXPECT_EQ(invert.processRight != 0, c.right) << c.channels << " " << c.mask;
        ASSERT_EQ(out.size(), in.size());
        for (size_t k = 0; k < in.size(); ++k) {
            // Samples are interleaved: with two channels the even k are left and the odd k right,
            // while with one channel k % 1 is always 0 and every sample is left.
            const bool processed = (k % c.channels == 0) ? c.left : c.right;
            EXPECT_EQ(out[k], processed ? -in[k] : in[k]) << c.channels << " " << c.mask << " sample " << k;
        }
    }
}

// A stage of a given stream and nothing else.
struct Stream : Sfx::Transform {
    Stream(int ch, int hz)
    {
        channels = ch;
        rate = hz;
    }
    int Read(float*, int) override { return 0; }
};

TEST(EffectBase, EveryBuiltinEffectRefusesAStreamItCannotProcess)
{
    for (const BuiltinEffect& entry : BuiltinEffects()) {
        // Each pair has one bad value beside an acceptable one, so a refusal can be put down to
        // that value. The first element spells out std::pair because the braced ones after it take
        // their type from it.
        for (auto [channels, rate] : {std::pair{0, 44100}, {2, 0}, {3, 44100}, {-1, 44100}, {1, -8000}}) {
            EffectPtr effect = Make(entry.name);
            Stream stream(channels, rate);
            EXPECT_FALSE(effect->SetSource(&stream))
                << InterfaceText(entry.name) << " took " << channels << " channels at " << rate;
        }
    }
}

// Conversion drops the fraction towards zero (-2.9 gives -2), turns NaN into 0 and holds anything
// beyond int64_t at the nearer limit, since a plain cast of such values is undefined in C++.
TEST(EffectMath, ConversionsToIntegersAreDefinedForEveryValue)
{
    constexpr long double inf = std::numeric_limits<long double>::infinity();
    const struct {
        long double x;
        int64_t expected;
    } cases[] = {
        {0.0L, 0},
        {2.9L, 2},
        {-2.9L, -2},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
        {inf, INT64_MAX},
        {-inf, INT64_MIN},
        {1e30L, INT64_MAX},
        {-1e30L, INT64_MIN},
        {9223372036854775807.0L, INT64_MAX}, // rounds to 2^63, one past the largest
        {-9223372036854775808.0L, INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TruncToInt64(c.x), c.expected) << static_cast<double>(c.x);
    EXPECT_EQ(FramesOf(1.0L, 44100), 44100);
    EXPECT_EQ(FramesOf(0.49999L / 44100, 44100), 0);
    // NaN fails every ordered comparison, so it has to count as outside. The line after shows that
    // the lower bound itself belongs to the range.
    EXPECT_FALSE(InRange(std::numeric_limits<double>::quiet_NaN(), -1, 1));
    EXPECT_TRUE(InRange(-1, -1, 1));
}

// A stage whose times are whatever a broken source might report.
struct OddTimes : Sfx::Transform {
    explicit OddTimes(long double t) : end(t) {}
    int Read(float* frames, int count) override
    {
        // Two floats are written per frame, so the buffer must hold 2 * count of them.
        std::fill_n(frames, 2 * count, 0.5f);
        // Three full blocks, then the end of the stream, whatever EndTime claims. Rewind starts
        // the three again.
        return delivered++ < 3 ? count : 0;
    }
    void Rewind() override { delivered = 0; }
    long double StartTime() override { return 0.0L; }
    long double EndTime() override { return end; }
    long double Position() override { return 0.0L; }
    bool Seek(double) override { return true; }
    long double end;
    int delivered = 0;
};

TEST(EffectBase, SourcesWithTimesBeyondAnyFrameCountAreHandledWithoutUndefinedConversions)
{
    // 1e300 is finite, yet as a frame count it is far beyond int64_t, so a check for infinity and
    // NaN alone would not cover it.
    for (long double end : {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
                            -std::numeric_limits<long double>::infinity(), 1e300L}) {
        for (const BuiltinEffect& entry : BuiltinEffects()) {
            EffectPtr effect = Make(entry.name);
            OddTimes source(end);
            if (!effect->SetSource(&source))
                continue; // refusing such a source is an answer too
            effect->Rewind();
            std::vector<float> block(Sfx::BlockFloats);
            // The cap of five reads also ends the loop for an effect that goes on after its source
            // is done. 64 frames of two channels make the 128 samples checked; the vector starts
            // at zero, so a short read leaves no undefined values among them.
            for (int i = 0; i < 5 && effect->Read(block.data(), 64) > 0; ++i)
                for (int k = 0; k < 128; ++k)
                    EXPECT_FALSE(std::isnan(block[k])) << InterfaceText(entry.name);
        }
    }
}

// A page that counts what is asked of it.
struct CountingPage : EffectPageLink {
    SXEffect* effect;
    int* released;
    int fills = 0;
    CountingPage(SXEffect* e, int* r) : effect(e), released(r) {}
    // The effect's pointer is cleared first, so that the effect can make a new page and never
    // reaches this one again. The counter belongs to the maker, which must therefore outlive its
    // pages, and deletion comes last because both earlier steps read members.
    void Release() override
    {
        effect->page = nullptr;
        ++*released;
        delete this;
    }
    QWidget* CreateWindow(QWidget*) override { return nullptr; }
    void Show() override {}
    void Hide() override {}
    int GetWidth() override { return 0; }
    int GetHeight() override { return 0; }
    void Fill() override { ++fills; }
};

struct CountingMaker : EffectPageMaker {
    int made = 0;
    int released = 0;
    EffectPageLink* MakePage(SXEffect& effect) override
    {
        ++made;
        // The page must come from new, as Release deletes it.
        return new CountingPage(&effect, &released);
    }
};

TEST(EffectBase, WithoutAPageMakerNoEffectHasAPage)
{
    EffectPtr effect = Make(Text::ChangeVolume);
    EXPECT_EQ(effect->CreatePage(), nullptr);
}

TEST(EffectBase, TheFirstPageIsKeptUntilReleasedAndGoesWithTheEffect)
{
    // Declared outside the inner block so that the counters are still there when the effect's
    // destruction releases the second page.
    CountingMaker maker;
    SetEffectPageMaker(&maker);
    {
        EffectPtr effect = Make(Text::ChangeVolume);
        Sbase::Page* page = effect->CreatePage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(effect->CreatePage(), page);
        EXPECT_EQ(maker.made, 1);
        page->Release();
        EXPECT_EQ(maker.released, 1);
        // The page field belongs to SXEffect, hence the cast; on a reference it throws if the
        // effect is of another type.
        EXPECT_EQ(dynamic_cast<SXEffect&>(*effect).page, nullptr);
        EXPECT_NE(effect->CreatePage(), nullptr); // a new one after the release
        EXPECT_EQ(maker.made, 2);
    }
    // The host left the second page: it went with the effect.
    EXPECT_EQ(maker.released, 2);
    // The installed maker is a local of this test, so it is taken out before it goes out of scope;
    // effects made afterwards are again without a page.
    SetEffectPageMaker(nullptr);
    EffectPtr later = Make(Text::ChangeVolume);
    EXPECT_EQ(later->CreatePage(), nullptr);
}

} // namespace
