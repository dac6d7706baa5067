/*
 * Drives progress objects through the current factory, first the headless default, then a counting
 * one installed for a single test. Both tests work on one process-wide factory setting, so each
 * puts back what it changed before it ends.
 */
#include "engine/ProgressFactory.h"

#include "engine/Holders.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using ProgressPtr = PluginPtr<Sfx::Progress>;

TEST(ProgressFactory, HeadlessDefaultNeverShowsAndCanBeCancelled)
{
    auto& factory = dynamic_cast<HeadlessProgressFactory&>(CurrentProgressFactory());
    factory.cancelAfterUpdates = 2;
    ProgressPtr progress(StartProgress("Mix", 0.0, 10.0));
    // The progress took its limit of 2 when it was made, so this reset spares later tests yet
    // Update(3) is still refused.
    factory.cancelAfterUpdates = -1;
    auto* headless = dynamic_cast<HeadlessProgress*>(progress.get());
    ASSERT_NE(headless, nullptr);
    EXPECT_EQ(headless->caption, "Mix");
    EXPECT_EQ(headless->to, 10.0);
    progress->Show();
    EXPECT_TRUE(progress->Update(1));
    EXPECT_TRUE(progress->Update(2));
    EXPECT_FALSE(progress->Update(3));
    EXPECT_FALSE(progress->Update(4)); // the latch holds until the next Show
    progress->Finish();
    progress->Show();
    // With the progress's own limit lifted, only Cancel can explain the refusal of Update(6).
    headless->cancelAfterUpdates = -1;
    EXPECT_TRUE(progress->Update(5));
    headless->Cancel();
    EXPECT_FALSE(progress->Update(6));
    EXPECT_EQ(headless->starts, 1);
    EXPECT_EQ(headless->shows, 2);
    EXPECT_EQ(headless->finishes, 1);
}

TEST(ProgressFactory, InstalledFactoryIsUsedUntilUninstalled)
{
    struct Counting : ProgressFactory {
        int made = 0;
        Sfx::Progress* NewProgress() override
        {
            ++made;
            return new HeadlessProgress;
        }
    } counting;
    SetProgressFactory(&counting);
    ProgressPtr a(NewProgress());
    ProgressPtr b(StartProgress(nullptr, 0, 1));
    EXPECT_EQ(counting.made, 2);
    EXPECT_EQ(dynamic_cast<HeadlessProgress*>(b.get())->caption, ""); // no caption given: none stored
    // The installed factory lives on this stack frame, so it must be uninstalled before the test
    // returns.
    SetProgressFactory(nullptr);
    EXPECT_NE(dynamic_cast<HeadlessProgressFactory*>(&CurrentProgressFactory()), nullptr);
}

} // namespace
