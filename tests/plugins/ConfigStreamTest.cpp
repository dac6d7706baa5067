// Settings streams: the exact bytes of a block, its growth, and reading it back from a real settings store.
#include "plugins/ConfigStream.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Copies Used() bytes rather than Capacity(), so the spare room of a grown buffer never enters a
// comparison.
std::vector<uint8_t> Bytes(const SXWriteConfig& stream)
{
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Used());
}

TEST(ConfigStream, BlockIsExactlyWhatWasWritten)
{
    SXWriteConfig out;
    EXPECT_EQ(out.Used(), 0);
    EXPECT_EQ(out.Capacity(), 0);
    ASSERT_TRUE(out.WriteString("ab"));
    const uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_TRUE(out.Write(four, 4));
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{'a', 'b', 0, 1, 2, 3, 4}));

    // This adds one byte, the terminating 0. The two refused writes after it must add nothing,
    // which the single comparison below proves for all three calls.
    ASSERT_TRUE(out.WriteString(nullptr)) << "a null text is the empty text";
    EXPECT_FALSE(out.Write(nullptr, 1));
    EXPECT_FALSE(out.Write(four, -1));
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{'a', 'b', 0, 1, 2, 3, 4, 0}));
}

TEST(ConfigStream, GrowsByTheRequestPlus128AndKeepsItsBytesWhenGrowingFails)
{
    // One-byte writes show each growth step: the first needs 0 + 1 + 128 = 129 bytes. The buffer
    // is next full at 129, giving 129 + 1 + 128 = 258, then 387 and 516, which holds all 400.
    SXWriteConfig out;
    std::vector<int> capacities;
    for (int i = 0; i < 400; ++i) {
        const uint8_t b = static_cast<uint8_t>(i);
        ASSERT_TRUE(out.Write(&b, 1));
        if (capacities.empty() || capacities.back() != out.Capacity())
            capacities.push_back(out.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{129, 258, 387, 516}));
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(out.Data()[i], static_cast<uint8_t>(i));

    // A request the buffer can never hold answers false and changes nothing.
    const uint8_t b = 0;
    // Only one source byte exists, so the refusal has to come before any copying. With 400 bytes
    // used, adding INT_MAX would also overflow an int.
    EXPECT_FALSE(out.Write(&b, INT_MAX));
    EXPECT_EQ(out.Used(), 400);
    EXPECT_EQ(out.Capacity(), 516);
    EXPECT_EQ(out.Data()[399], static_cast<uint8_t>(399));
}

TEST(ConfigStream, ReadsBackFromTheStore)
{
    SXWriteConfig out;
    ASSERT_TRUE(out.WriteString("ab"));
    const uint8_t four[4] = {9, 8, 7, 6};
    ASSERT_TRUE(out.Write(four, 4));
    out.SaveToKey("Presets\\Effect\\Mod\\Item", "block");

    SXReadConfig in("Presets\\Effect\\Mod\\Item", "BLOCK"); // value names ignore ASCII case
    // The seven bytes are 'a', 'b', the NUL and the four raw bytes.
    EXPECT_EQ(in.BytesLeft(), 7);
    // The filler makes a written terminator visible, while the array's own last byte keeps the
    // string comparison within bounds.
    char text[8] = "xxxxxxx";
    ASSERT_TRUE(in.ReadString(text, 8));
    EXPECT_STREQ(text, "abxxxxx") << "the reader writes no terminator";
    EXPECT_EQ(in.BytesLeft(), 5) << "the NUL stays in the stream";

    uint8_t eight[8] = {};
    EXPECT_FALSE(in.Read(eight, 8));
    EXPECT_EQ(in.BytesLeft(), 5) << "a short read consumes nothing";
    uint8_t nul = 0xFF;
    // The caller has to take the NUL itself before the raw bytes, or the next read would start one
    // byte early.
    ASSERT_TRUE(in.Read(&nul, 1));
    EXPECT_EQ(nul, 0);
    ASSERT_TRUE(in.Read(eight, 4));
    EXPECT_EQ(std::memcmp(eight, four, 4), 0);
    EXPECT_EQ(in.BytesLeft(), 0);
    // At the end of the block a string read fails, yet a read of zero bytes still succeeds.
    EXPECT_FALSE(in.ReadString(text, 8));
    EXPECT_TRUE(in.Read(eight, 0));

    // A string stops at max bytes too.
    SXWriteConfig longer;
    ASSERT_TRUE(longer.WriteString("abcdef"));
    SXRegistry key("Presets\\Other", std::string_view());
    longer.SaveToRegistry(key, "long");
    SXReadConfig part(key, "long");
    // There is no room for a terminator here, so the result is compared by length. Of the seven
    // stored bytes, "def" and its NUL remain.
    char three[3];
    ASSERT_TRUE(part.ReadString(three, 3));
    EXPECT_EQ(std::string(three, 3), "abc");
    EXPECT_EQ(part.BytesLeft(), 4);
}

TEST(ConfigStream, EmptyBlockAndReplacement)
{
    SXWriteConfig empty;
    empty.SaveToKey("Presets\\Empty", "v");
    // A stored block of zero bytes opens normally; only a missing value or one of another type
    // makes the constructor throw.
    SXReadConfig in("Presets\\Empty", "v");
    EXPECT_EQ(in.BytesLeft(), 0);
    char c;
    EXPECT_FALSE(in.ReadString(&c, 1));

    SXWriteConfig one;
    const uint8_t b = 5;
    ASSERT_TRUE(one.Write(&b, 1));
    one.SaveToKey("Presets\\Empty", "v");
    EXPECT_EQ(SXReadConfig("Presets\\Empty", "v").BytesLeft(), 1) << "saving replaces the older block";
}

TEST(ConfigStream, AbsentOrForeignValuesAreNoBlock)
{
    EXPECT_THROW(SXReadConfig("Presets\\Nothing", "absent"), Sbase::ConfigException);
    SXRegistry key("Presets\\Typed", std::string_view());
    key.WriteString("text", "hello");
    key.WriteInteger("number", 5);
    EXPECT_THROW(SXReadConfig(key, "text"), Sbase::ConfigException);
    EXPECT_THROW(SXReadConfig(key, "number"), Sbase::ConfigException);
}

TEST(ConfigStream, TypedFieldsAreLittleEndian)
{
    SXWriteConfig out;
    WriteConfigField(&out, int32_t{0x01020304});
    WriteConfigField(&out, uint16_t{0xA1B2});
    WriteConfigField(&out, 1.0f);
    WriteConfigField(&out, -2.0);
    WriteConfigField(&out, int8_t{-1});
    // The fields take 4 + 2 + 4 + 8 + 1 = 19 bytes with no padding or type marks. 1.0f is
    // 0x3F800000 and so ends in 0x80, 0x3F; -2.0 has only its top byte set, 0xC0.
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xB2, 0xA1, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0,
                                                0, 0, 0x00, 0xC0, 0xFF}));
    out.SaveToKey("Presets\\Typed", "fields");

    SXReadConfig in("Presets\\Typed", "fields");
    int32_t i = 0;
    uint16_t u = 0;
    float f = 0;
    double d = 0;
    int8_t s = 0;
    // Nothing in the block tells the fields apart, so they must be read in the order and with the
    // types they were written.
    ReadConfigField(&in, i);
    ReadConfigField(&in, u);
    ReadConfigField(&in, f);
    ReadConfigField(&in, d);
    ReadConfigField(&in, s);
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(u, 0xA1B2);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -2.0);
    EXPECT_EQ(s, -1);
    EXPECT_THROW(ReadConfigField(&in, i), Sbase::ConfigException) << "past the end of the block";
}

} // namespace
