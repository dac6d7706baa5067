#include "tests/support/TestContext.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QObject>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

std::unique_ptr<QObject> context;

// Every test gets a context object of its own for the timers it arms; deleting it at the test's end stops those that
// have not fired.
class TestContexts : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { context = std::make_unique<QObject>(); }
    void OnTestEnd(const testing::TestInfo&) override { context.reset(); }
};

} // namespace

QObject* SxTest::TestContext()
{
    return context.get();
}

int main(int argc, char** argv)
{
    // Test discovery runs the program without the test environment, so default the platform here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    if (!SxTest::SelectFile(&argc, argv))
        return 1;
    SxTest::PrepareEnvironment();
    QApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TestContexts);
    const int result = RUN_ALL_TESTS();
    context.reset();
    return SxTest::ExitStatus(result);
}
