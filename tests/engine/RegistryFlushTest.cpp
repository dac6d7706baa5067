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

// A probe run while another process, the test with a connection of its own, holds the store's write lock.
StoreRun RunWhileAnotherProcessWrites(const std::string& store, const std::string& arguments)
{
    sqlite3* writer = nullptr;
    if (sqlite3_open_v2(store.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(writer);
        ADD_FAILURE() << "the writer could not take the store";
        return {};
    }
    StoreRun run = RunStoreProbe(store, arguments);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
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

// Another process writes the store (the running program saving its settings, the sqlite3 program in a transaction):
// a start reads its settings meanwhile, as any reader of a logged store does, and writes them again as they stand
// (settings are saved whole, a batch's preset at every run), which is no write, instead of waiting for that writer and
// then failing. Once the writer has gone, changes are written as before.
TEST(RegistryStart, AStartReadsAndWritesUnchangedSettingsWhileAnotherProcessWritesTheStore)
{
    const std::string store = SxTest::ScratchPath("busy.db");
    ASSERT_GE(RunStoreProbe(store, "a=1").flushes, 0);
    struct Case {
        const char* what;
        const char* arguments;
    };
    const Case cases[] = {
        {"a start that reads", "a"},
        {"a start that writes a value again unchanged", "a=1 a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoreRun run = RunWhileAnotherProcessWrites(store, c.arguments);
        EXPECT_EQ(run.lines, std::vector<std::string>{"1"});
        EXPECT_EQ(run.flushes, 0);
    }
    EXPECT_EQ(RunStoreProbe(store, "a=2 b=3 b").lines, std::vector<std::string>{"3"});
    EXPECT_EQ(RunStoreProbe(store, "a").lines, std::vector<std::string>{"2"});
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
