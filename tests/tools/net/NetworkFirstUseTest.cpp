// Qt Network is loaded by the first connection, through the program's network module, not by the start: a program
// holding the HTTP client has none of it mapped until a request goes out, a request that never connects (a scheme
// the client does not speak) loads nothing, and once loaded the exchange is whole.
#include "tools/net/FormHTTP.h"
#include "tools/net/TcpLink.h"

#include "tests/support/ProcessLibraries.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/ToolOracle.h"

#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Network, LoadedByTheFirstConnectionNotByTheStart)
{
    if (!SxTest::HaveTool("python3"))
        GTEST_SKIP() << "python3 is missing";
    EXPECT_FALSE(SxTest::Mapped("libQt6Network.so"));
    EXPECT_FALSE(NetworkLoaded());
    {
        THTTPForm refused(nullptr, "https://example.org/v", "");
        EXPECT_TRUE(QTest::qWaitFor([&] { return refused.ModalResult() != mrNone; }, 20000));
        EXPECT_TRUE(refused.ConnectFailed());
    }
    EXPECT_FALSE(SxTest::Mapped("libQt6Network.so"));

    SxTest::ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\n\r\n", "1.00\n"}}});
    THTTPForm form(nullptr, "http://" + server.Address() + "/v", "");
    EXPECT_TRUE(NetworkLoaded());
    EXPECT_TRUE(SxTest::Mapped("libQt6Network.so"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ModalResult() != mrNone; }, 20000));
    EXPECT_EQ(form.ModalResult(), mrOk);
    ASSERT_NE(form.GetReplyLines(), nullptr);
    EXPECT_EQ(*form.GetReplyLines(), std::vector<std::string>{"1.00"});
}
