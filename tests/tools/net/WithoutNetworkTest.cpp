// Where the network module cannot be loaded the program does without connections instead of failing: every request
// ends as one that found no server, and the missing module is said once.
#include "tools/net/FormHTTP.h"
#include "tools/net/TcpLink.h"

#include "tests/support/ProcessLibraries.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(Network, WithoutTheModuleEveryRequestFindsNoServerAndNothingFails)
{
    UseNetworkModule(SxTest::ScratchPath("no-module") + "/libsonatrix-net.so");
    SxTest::CapturedStandardError error;
    for (int twice = 0; twice < 2; ++twice) {
        THTTPForm form(nullptr, "http://127.0.0.1:9/version.php", "");
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.ModalResult() != mrNone; }, 20000));
        EXPECT_EQ(form.ModalResult(), mrCancel);
        EXPECT_TRUE(form.ConnectFailed());
        EXPECT_EQ(form.GetReplyLines(), nullptr);
    }
    EXPECT_EQ(error.Count("libsonatrix-net.so cannot be loaded"), 1);
    EXPECT_FALSE(NetworkLoaded());
    EXPECT_FALSE(SxTest::Mapped("libQt6Network.so"));
}
