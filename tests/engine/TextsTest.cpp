#include "engine/Serr.h"
#include "engine/Texts.h"

#include <gtest/gtest.h>
#include <string>

TEST(Texts, EntriesKeepTheirExactText)
{
    // The trailing blank of undo and redo is part of the text: names are appended to it.
    EXPECT_STREQ(InterfaceText(10), "撤消 ");
    EXPECT_STREQ(InterfaceText(11), "重复 ");
    EXPECT_STREQ(InterfaceText(12), "剪切");
    EXPECT_STREQ(InterfaceText(113), "默认");
    EXPECT_STREQ(InterfaceText(81), "效果设置没有发生改变。\n无需进行处理。");
}

TEST(Texts, OutsideTheTableIsEmptyNeverNull)
{
    for (int n : {-1, 0, 9, 224, 288, 100000}) {
        ASSERT_NE(InterfaceText(n), nullptr);
        EXPECT_STREQ(InterfaceText(n), "") << n;
    }
}

TEST(Texts, StatusTextsAreEntries264On)
{
    for (int code = 0; code < kStatusCount; ++code)
        EXPECT_EQ(StatusText(code), InterfaceText(kTextStatusBase + code));
    EXPECT_STREQ(StatusText(Serr::StatusOk), "成功");
    EXPECT_STREQ(StatusText(Serr::StatusCancelled), "处理进程已被用户取消或被一个错误所中断。");
    for (int code : {-1, 24, 1000})
        EXPECT_STREQ(StatusText(code), "不明原因的错误。") << code;
}

TEST(Texts, OrdinaryEntriesHaveTextSave147And224)
{
    for (int n = kTextFirst; n < kTextStatusBase; ++n) {
        if (n == 224 || n == 147)
            continue;
        EXPECT_FALSE(std::string(InterfaceText(n)).empty()) << n;
    }
}
