// What a program that writes a few settings and ends waits for on the disk: each run is a process of its own (the
// store's connection is the process's, closed at its exit) on a store of the test's own.
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What a probe run printed: its read values, one line each, then its flushes line.
struct StoreRun {
    std::vector<std::string> lines;
    int flushes = -1;
};

StoreRun RunStoreProbe(const std::string& store, const std::string& arguments)
{
    const std::string command = "env SONATRIX_REGISTRY='" + store + "' '" SX_REGISTRY_PROBE "' " + arguments;
    StoreRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (std::sscanf(text.c_str(), "flushes %d", &run.flushes) != 1)
                run.lines.push_back(text);
        }
        if (pclose(pipe) != 0)
            run.flushes = -1;
    }
    return run;
}

} // namespace

// A start that writes a setting or two and ends flushes the store once at most: not the new log, its folder, the
// copy into the file and the file each time. What it wrote is there for the next process all the same, and for the
// sqlite3 program (the README's recipe edits the store with it).
TEST(RegistryFlush, AProcessThatWritesSettingsFlushesOnceAndTheNextReadsThem)
{
    const std::string store = SxTest::ScratchPath("flush.db");
    // The first process makes the store and its log, whose creation SQLite flushes itself.
    ASSERT_GE(RunStoreProbe(store, "a=1").flushes, 0);
    struct Case {
        const char* what;
        const char* arguments;
        std::vector<std::string> read;
        int mostFlushes;
    };
    const Case cases[] = {
        {"a new value", "b=2", {}, 1},
        {"a value written again unchanged", "a=1", {}, 0},
        {"a changed value and a new one", "a=3 c=4", {}, 1},
        {"reads alone", "a b c d", {"3", "2", "4", "-"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoreRun run = RunStoreProbe(store, c.arguments);
        ASSERT_GE(run.flushes, 0) << "the probe failed";
        EXPECT_EQ(run.lines, c.read);
        EXPECT_LE(run.flushes, c.mostFlushes);
    }
    // Many settings written one by one: the log is copied into the file as it grows, so that it stays small for the
    // next start to read (2 MiB written, the log below half of that).
    ASSERT_GE(RunStoreProbe(store, "+500").flushes, 0);
    EXPECT_LT(std::filesystem::file_size(store + "-wal"), 1u << 20);
    EXPECT_EQ(RunStoreProbe(store, "a").lines, std::vector<std::string>{"3"});
    if (!SxTest::HaveTool("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    const std::string read =
        SxTest::Output("sqlite3 '" + store + "' \"SELECT CAST(data AS TEXT) FROM vals WHERE name = 'c'\"");
    EXPECT_EQ(read.substr(0, 1), "4") << read;
    // After the sqlite3 program has closed the store its own way, a run reads and writes it as before.
    EXPECT_EQ(RunStoreProbe(store, "d=5 a").lines, std::vector<std::string>{"3"});
    EXPECT_EQ(RunStoreProbe(store, "d").lines, std::vector<std::string>{"5"});
}

// A start only reads the store it finds whole: it reads its settings while another process writes the store (the
// running program saving its settings, the sqlite3 program in a transaction), as any reader of a logged store does,
// instead of waiting for that writer and then reading nothing.
TEST(RegistryStart, AStartReadsItsSettingsWhileAnotherProcessWritesTheStore)
{
    const std::string store = SxTest::ScratchPath("busy.db");
    ASSERT_GE(RunStoreProbe(store, "a=1").flushes, 0);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const StoreRun reading = RunStoreProbe(store, "a");
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(reading.lines, std::vector<std::string>{"1"});
    EXPECT_EQ(reading.flushes, 0);
    // Once the writer has gone, a start writes as before.
    EXPECT_EQ(RunStoreProbe(store, "b=2 b").lines, std::vector<std::string>{"2"});
}

// A start reads a handful of pages of the store: the library holds about what those need, not a block of page cache
// set up (each of its pages touched) at the first read, which was four times as much.
TEST(RegistryStart, AStartThatReadsASettingHoldsLittleMemory)
{
    const std::string store = SxTest::ScratchPath("small.db");
    ASSERT_GE(RunStoreProbe(store, "a=1").flushes, 0);
    const StoreRun reading = RunStoreProbe(store, "a '#'");
    ASSERT_EQ(reading.lines.size(), 2u);
    EXPECT_EQ(reading.lines[0], "1");
    long long bytes = -1;
    ASSERT_EQ(std::sscanf(reading.lines[1].c_str(), "memory %lld", &bytes), 1) << reading.lines[1];
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 64 * 1024);
}

// Settings are saved whole and mostly as they stand (a batch saves its preset at every run): a value written again
// unchanged is not a write, so it neither waits for another process's writer nor fails when that one keeps the store.
TEST(RegistryStart, AValueWrittenAgainUnchangedDoesNotWaitForAnotherWriter)
{
    const std::string store = SxTest::ScratchPath("unchanged.db");
    ASSERT_GE(RunStoreProbe(store, "a=1").flushes, 0);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const StoreRun writing = RunStoreProbe(store, "a=1 a");
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(writing.lines, std::vector<std::string>{"1"});
    EXPECT_EQ(writing.flushes, 0);
    // A changed value is written as before.
    EXPECT_EQ(RunStoreProbe(store, "a=2 a").lines, std::vector<std::string>{"2"});
    EXPECT_EQ(RunStoreProbe(store, "a").lines, std::vector<std::string>{"2"});
}
