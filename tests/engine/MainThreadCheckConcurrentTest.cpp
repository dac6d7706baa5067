// The installed engine hooks answer only on the main thread: a call from another thread stops the program in
// every build that keeps assertions (the ThreadSanitizer build among them), so such a call is caught by the
// tests instead of racing with the window that the hook stands for.
#include "engine/EngineMessages.h"
#include "engine/ProgressFactory.h"
#include "engine/TransportServices.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Hook {
    const char* name;
    void (*call)();
};

const Hook kHooks[] = {
    {"transport services", [] { Transport(); }},
    {"progress factory", [] { CurrentProgressFactory(); }},
    {"engine messages", [] { Messages(); }},
};

void CallFromWorker(void (*call)())
{
    std::thread worker(call);
    worker.join();
}

} // namespace

TEST(MainThreadCheckDeathTest, EachHookAnswersOnTheMainThreadAndStopsAWorker)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#endif
    // A re-run child starts from main() again, so its main thread is the one that ran the static initialisers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Hook& hook : kHooks) {
        SCOPED_TRACE(hook.name);
        hook.call();
        EXPECT_DEATH(CallFromWorker(hook.call), "");
    }
}
