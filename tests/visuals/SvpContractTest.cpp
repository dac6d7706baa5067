// The visual contract is binary: separately built modules call the visual through its virtual table and read the
// record, state and frame fields at fixed places. These tests pin the slots, the field order and the base
// behaviours a module inherits.
#include "sdk/Svp.h"
#include "tests/support/VirtualSlots.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

using SxTest::Entry;
using SxTest::Slot;

namespace {

// Compiled modules call these methods by position, so a virtual added, removed or moved ahead of
// another shifts the later ones and a module would then run the wrong method. Release is at slot 1
// and the rest follow without a gap to Input at 9, so a new virtual fits only after Input.
TEST(SvpContract, VisualContinuesTheObjectSlots)
{
    EXPECT_EQ(Entry(&Svp::Visual::Release), Slot(1));
    EXPECT_EQ(Entry(&Svp::Visual::GetName), Slot(2));
    EXPECT_EQ(Entry(&Svp::Visual::GetAbilities), Slot(3));
    EXPECT_EQ(Entry(&Svp::Visual::CreatePage), Slot(4));
    EXPECT_EQ(Entry(&Svp::Visual::WriteConfig), Slot(5));
    EXPECT_EQ(Entry(&Svp::Visual::ReadConfig), Slot(6));
    EXPECT_EQ(Entry(&Svp::Visual::Draw), Slot(7));
    EXPECT_EQ(Entry(&Svp::Visual::SetState), Slot(8));
    EXPECT_EQ(Entry(&Svp::Visual::Input), Slot(9));
    // No destructor entries: the host owns the context.
    EXPECT_EQ(Entry(&Svp::GlContext::MakeCurrent), 0);
    EXPECT_EQ(Entry(&Svp::GlContext::DoneCurrent), 1);
}

// Byte offsets are pinned where pointer size cannot change them or is part of the formula, as with
// flags behind one pointer. Fields further behind pointers move between 32-bit and 64-bit builds,
// so for those only the order is compared.
TEST(SvpContract, FieldsInTheirOrder)
{
    EXPECT_EQ(offsetof(Svp::Interface, version), 0u);
    EXPECT_EQ(offsetof(Svp::Interface, count), 4u);
    EXPECT_LT(offsetof(Svp::Interface, count), offsetof(Svp::Interface, entries));
    EXPECT_LT(offsetof(Svp::Interface, entries), offsetof(Svp::Interface, create));
    EXPECT_LT(offsetof(Svp::Interface, create), offsetof(Svp::Interface, configure));
    EXPECT_EQ(offsetof(Svp::Entry, flags), sizeof(void*));

    // State: the virtual table, then the ten fields in mask order.
    Svp::State s;
    // State has virtual methods and so is not a standard-layout type, for which offsetof is not
    // guaranteed. The distances are measured on a live object instead.
    const char* base = reinterpret_cast<const char*>(&s);
    const std::ptrdiff_t at[] = {
        reinterpret_cast<const char*>(&s.width) - base,       reinterpret_cast<const char*>(&s.height) - base,
        reinterpret_cast<const char*>(&s.channels) - base,    reinterpret_cast<const char*>(&s.channelSelector) - base,
        reinterpret_cast<const char*>(&s.rate) - base,        reinterpret_cast<const char*>(&s.playState) - base,
        reinterpret_cast<const char*>(&s.recordState) - base, reinterpret_cast<const char*>(&s.framesPerSecond) - base,
        reinterpret_cast<const char*>(&s.info) - base,        reinterpret_cast<const char*>(&s.cues) - base};
    // Exactly one pointer precedes width. A second virtual table or a field put in front of it
    // would fail here.
    EXPECT_EQ(at[0], static_cast<std::ptrdiff_t>(sizeof(void*)));
    for (int i = 1; i < 10; ++i)
        EXPECT_GT(at[i], at[i - 1]) << "field " << i;

    EXPECT_EQ(offsetof(Svp::DrawInfo, dc), 0u);
    EXPECT_LT(offsetof(Svp::DrawInfo, dc), offsetof(Svp::DrawInfo, gl));
    EXPECT_LT(offsetof(Svp::DrawInfo, gl), offsetof(Svp::DrawInfo, pixels));
    EXPECT_LT(offsetof(Svp::DrawInfo, pixels), offsetof(Svp::DrawInfo, dataState));
    EXPECT_LT(offsetof(Svp::DrawInfo, dataState), offsetof(Svp::DrawInfo, time));
    EXPECT_LT(offsetof(Svp::DrawInfo, time), offsetof(Svp::DrawInfo, samples));
    EXPECT_LT(offsetof(Svp::DrawInfo, samples), offsetof(Svp::DrawInfo, spectrum));
    EXPECT_EQ(offsetof(Svp::Event, x), 4u);
    EXPECT_EQ(offsetof(Svp::Event, y), 8u);
    EXPECT_EQ(offsetof(Svp::Event, button), 12u);
}

// Overrides the name alone, so every other call in the tests below reaches the base class's own
// implementation.
struct Plain final : Svp::Visual {
    const char* GetName() override { return "Plain"; }
};

TEST(SvpContract, BaseBehaviours)
{
    Plain v;
    // The defaults a visual starts with.
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.height, 0);
    EXPECT_EQ(v.channels, 2);
    EXPECT_EQ(v.channelSelector, 3);
    EXPECT_EQ(v.rate, 44100);
    EXPECT_EQ(v.playState, 0);
    EXPECT_EQ(v.recordState, 0);
    EXPECT_EQ(v.framesPerSecond, 60);
    EXPECT_EQ(v.info, nullptr);
    EXPECT_EQ(v.cues, nullptr);
    EXPECT_EQ(v.dirty, 1);
    // The base versions must answer without reading their argument, because null is passed to each
    // of them.
    EXPECT_FALSE(v.Draw(nullptr));
    EXPECT_EQ(v.Input(nullptr), 0);
    EXPECT_EQ(v.GetAbilities(), 0u);
    EXPECT_EQ(v.CreatePage(), nullptr);
    EXPECT_FALSE(v.WriteConfig(nullptr));
    EXPECT_FALSE(v.ReadConfig(nullptr));

    // Each value differs from the default checked above, so a field that was copied can be told
    // from one left alone. The two pointers are invented addresses: SetState may copy them but
    // must not follow them.
    Svp::State from;
    from.width = 263;
    from.height = 60;
    from.channels = 1;
    from.channelSelector = 2;
    from.rate = 8000;
    from.playState = Svp::Playing;
    from.recordState = Svp::Recording;
    from.framesPerSecond = 25;
    from.info = reinterpret_cast<Sap::InfoList*>(uintptr_t{0x100});
    from.cues = reinterpret_cast<Sap::CueList*>(uintptr_t{0x200});

    // Each mask bit copies its own field and nothing else; every call marks the visual dirty, mask 0 included.
    for (int bit = 0; bit <= 10; ++bit) {
        Plain target;
        // A new visual starts dirty, so the flag has to be cleared before SetState can be seen to
        // set it.
        target.dirty = 0;
        // Bits 0 to 9 give the masks 1 to 512, one for each field. The extra round, bit 10, gives
        // mask 0, which must copy nothing and still mark the visual dirty.
        const int mask = bit < 10 ? 1 << bit : 0;
        target.SetState(&from, mask);
        EXPECT_EQ(target.dirty, 1) << "mask " << mask;
        const Plain untouched;
        EXPECT_EQ(target.width, mask == Svp::StateWidth ? 263 : untouched.width);
        EXPECT_EQ(target.height, mask == Svp::StateHeight ? 60 : untouched.height);
        EXPECT_EQ(target.channels, mask == Svp::StateChannels ? 1 : untouched.channels);
        EXPECT_EQ(target.channelSelector, mask == Svp::StateChannelSelector ? 2 : untouched.channelSelector);
        EXPECT_EQ(target.rate, mask == Svp::StateRate ? 8000 : untouched.rate);
        EXPECT_EQ(target.playState, mask == Svp::StatePlay ? Svp::Playing : untouched.playState);
        EXPECT_EQ(target.recordState, mask == Svp::StateRecord ? Svp::Recording : untouched.recordState);
        EXPECT_EQ(target.framesPerSecond, mask == Svp::StateFrameRate ? 25 : untouched.framesPerSecond);
        EXPECT_EQ(target.info, mask == Svp::StateInfo ? from.info : nullptr);
        EXPECT_EQ(target.cues, mask == Svp::StateCues ? from.cues : nullptr);
    }

    // Checks the first and the last field of the mask order, so a StateAll that lacks either end
    // bit is noticed.
    Plain all;
    all.SetState(&from, Svp::StateAll);
    EXPECT_EQ(all.width, 263);
    EXPECT_EQ(all.cues, from.cues);
}

TEST(SvpContract, SurfaceRowsRunBottomUp)
{
    uint16_t pixels[6 * 3] = {}; // width 5: rows of 12 bytes
    // Row 0 is the top of the picture but lies last in memory: two rows of 12 bytes, or 6 pixels
    // each, come before it, hence 12 pixels in. Row 2, the bottom one, starts the buffer.
    EXPECT_EQ(Svp::SurfaceRow(pixels, 5, 3, 0), pixels + 12);
    EXPECT_EQ(Svp::SurfaceRow(pixels, 5, 3, 2), pixels);
    // Four pixels fill 8 bytes with no padding, so the middle row of three starts 4 pixels in.
    EXPECT_EQ(Svp::SurfaceRow(pixels, 4, 3, 1), pixels + 4);
}

} // namespace
