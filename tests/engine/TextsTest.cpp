/*
 * Pins the interface and status texts to exact strings, and the names of entries to their numbers.
 * Lookups go through InterfaceText by entry and StatusText by code, and both are compared by
 * characters, not by pointer. The remaining tests cover the edges: numbers with no entry, codes
 * with no text of their own, and gaps inside the ordinary range.
 */
#include "engine/Texts.h"
#include "engine/Serr.h"

#include <gtest/gtest.h>
#include <string>

TEST(Texts, EntriesKeepTheirExactText)
{
    // The trailing blank of undo and redo is part of the text: names are appended to it.
    EXPECT_STREQ(InterfaceText(Text::Undo), "撤消 ");
    EXPECT_STREQ(InterfaceText(Text::Redo), "重复 ");
    EXPECT_STREQ(InterfaceText(Text::Cut), "剪切");
    EXPECT_STREQ(InterfaceText(Text::DefaultPreset), "默认");
    EXPECT_STREQ(InterfaceText(Text::SettingsUnchanged), "效果设置没有发生改变。\n无需进行处理。");
    // A printf format: it takes a string, then an int, and the doubled percent prints one sign, so
    // 45 shows as (45%).
    EXPECT_STREQ(InterfaceText(Text::TimeRemaining), "剩余时间：%s (%d%%)");
    EXPECT_STREQ(InterfaceText(Text::StageDone), "完成");
}

// Names stand for the table's entry numbers: the lists that are walked by index (edit commands, trim modes,
// position units) must keep their order.
TEST(Texts, NamesKeepTheTableNumbers)
{
    // Numbers are spelled out because text alone can't tell entries apart: 33 and 250 both read
    // 自动剪裁.
    const struct {
        Text name;
        int entry;
        const char* text;
    } cases[] = {
        {Text::Undo, 10, "撤消 "},
        {Text::Decompress, 30, "音频解压"},
        {Text::Defragment, 32, "碎片整理"},
        {Text::AutoTrimEffect, 33, "自动剪裁"},
        {Text::AutoTrimScan, 75, "自动剪裁扫描"},
        {Text::Off, 121, "关"},
        {Text::CannotSetRate, 180,
         "无法设置输出文件的采样速率。请尝试使用重新采样或回放速率效果来选择一个标准的采样速率，或者使用“文件|另存为”"
         "来保存为不同的文件格式。"},
        {Text::PluginException, 190,
         "在效果插件中发生一个例外。\r\n联系插件开发者来修正这个问题，或查看 Sonatrix 帮助索引中“Setup”来了解详情。"},
        {Text::UnitBytes, 233, "字节"},
        {Text::CommandSetMarkers, 239, "设置 标记/选区"},
        {Text::CommandAutoTrim, 250, "自动剪裁"},
        {Text::TrimBoth, 254, "两者"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.name), c.entry);
        EXPECT_STREQ(InterfaceText(c.name), c.text) << c.entry;
    }
}

TEST(Texts, OutsideTheTableIsEmptyNeverNull)
{
    // 9 lies just below Undo, which is entry 10; the sum follows FileReadRefused if that entry
    // moves.
    for (int n : {-1, 0, 9, 224, static_cast<int>(Text::FileReadRefused) + 1, 288, 100000}) {
        ASSERT_NE(InterfaceText(static_cast<Text>(n)), nullptr);
        EXPECT_STREQ(InterfaceText(static_cast<Text>(n)), "") << n;
    }
}

TEST(Texts, StatusTextsByCode)
{
    EXPECT_STREQ(StatusText(Serr::StatusOk), "成功");
    EXPECT_STREQ(StatusText(Serr::StatusCancelled), "处理进程已被用户取消或被一个错误所中断。");
    EXPECT_STREQ(StatusText(Serr::StatusUnknown), "不明原因的错误。");
    // Catches a code below StatusUnknown that falls back to the unknown text; two codes sharing
    // another text would still pass.
    for (int code = Serr::StatusOk; code < Serr::StatusUnknown; ++code)
        EXPECT_STRNE(StatusText(code), StatusText(Serr::StatusUnknown)) << code;
    for (int code : {-1, 24, 1000})
        EXPECT_STREQ(StatusText(code), "不明原因的错误。") << code;
}

TEST(Texts, OrdinaryEntriesHaveTextSaveTheEmptyOnes)
{
    for (int n = static_cast<int>(Text::Undo); n <= static_cast<int>(Text::StageDone); ++n) {
        const auto name = static_cast<Text>(n);
        // These two are skipped, not checked to be empty.
        if (name == Text::Empty || name == Text::Unassigned)
            continue;
        EXPECT_FALSE(std::string(InterfaceText(name)).empty()) << n;
    }
}
