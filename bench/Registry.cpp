// Settings access: an SXRegistry made and used once per read or write, as dialogs do, beside the
// same rows read and written through one bare prepared statement on a database of its own.
#include "engine/SXRegistry.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Empty until main has made the temporary folder, so no RawDb may be constructed before then: its
// constructor builds the database path from this.
std::string g_dir;

void SXRead(benchmark::State& state)
{
    // Stores the value before timing starts, so the loop reads a stored setting, not the default
    // 0.
    SXRegistry("Options").WriteInteger("UndoLevels", 15);
    for (auto _ : state) {
        // Made inside the loop so that its construction and destruction are timed with the one
        // access.
        SXRegistry reg("Options");
        benchmark::DoNotOptimize(reg.ReadInteger("UndoLevels", 0));
    }
}
BENCHMARK(SXRead)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void SXWrite(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        SXRegistry reg("Options");
        // The value differs on every pass, 1 to 1000, so no write repeats the one before.
        reg.WriteInteger("UndoLevels", ++i);
    }
}
BENCHMARK(SXWrite)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The same table shape and connection settings, without any layer above SQLite.
struct RawDb {
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    RawDb()
    {
        sqlite3_open((g_dir + "/raw.db").c_str(), &db);
        sqlite3_exec(
            db,
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL,"
            " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, name));",
            nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2", -1, &read, nullptr);
        // The conflict target relies on the table's UNIQUE(key, name): the first Write inserts the
        // row, later ones replace only its data.
        sqlite3_prepare_v2(db,
                           "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, 4, ?3)"
                           " ON CONFLICT(key, name) DO UPDATE SET data = excluded.data",
                           -1, &write, nullptr);
    }
    ~RawDb()
    {
        // Both statements go before the connection, since sqlite3_close refuses to close while one
        // is unfinalized.
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        sqlite3_close(db);
    }
    void Write(int32_t v)
    {
        sqlite3_bind_int64(write, 1, 5);
        sqlite3_bind_text(write, 2, "UndoLevels", -1, SQLITE_STATIC);
        sqlite3_bind_blob(write, 3, &v, 4, SQLITE_TRANSIENT);
        // No transaction is opened around this, so each call commits on its own.
        sqlite3_step(write);
        sqlite3_reset(write);
    }
};

void RawRead(benchmark::State& state)
{
    RawDb raw;
    raw.Write(15);
    for (auto _ : state) {
        sqlite3_bind_int64(raw.read, 1, 5);
        sqlite3_bind_text(raw.read, 2, "UndoLevels", -1, SQLITE_STATIC);
        // The blob pointer is valid only until the statement is stepped or reset, so it is used
        // before the reset below.
        if (sqlite3_step(raw.read) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_blob(raw.read, 1));
        sqlite3_reset(raw.read);
    }
}
BENCHMARK(RawRead)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void RawWrite(benchmark::State& state)
{
    RawDb raw;
    int i = 0;
    for (auto _ : state)
        raw.Write(++i);
}
BENCHMARK(RawWrite)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Never the user's own settings.
    std::string pattern = (std::filesystem::temp_directory_path() / "sxbench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!mkdtemp(pattern.data()))
        return 1;
    g_dir = pattern;
    // Set before any benchmark constructs an SXRegistry.
    setenv("SONATRIX_REGISTRY", (g_dir + "/registry.db").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // With the error code a failed removal does not throw, and the exit status stays 0.
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
