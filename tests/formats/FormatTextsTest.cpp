/*
 * Spot-checks the text table: plain names, UTF-8 entries, and an empty text rather than null for
 * the end marker Count.
 */
#include "formats/FormatTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatTexts, TableEntries)
{
    EXPECT_STREQ(GetFormatText(FormatText::TypeWave), "Wave");
    EXPECT_STREQ(GetFormatText(FormatText::TypeExtendedAudio), "Extended Audio");
    EXPECT_STREQ(GetFormatText(FormatText::MuLaw), "\xC2\xB5-Law");
    EXPECT_STREQ(GetFormatText(FormatText::ModeMono), "单声");
    EXPECT_STREQ(GetFormatText(FormatText::Count), "");
}

} // namespace
