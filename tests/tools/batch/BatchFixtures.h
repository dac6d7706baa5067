// What the batch tests share: a report that keeps every line it was given, values planted in and read from the
// settings file with SQLite itself, and Python's struct as the oracle of stored records.
#pragma once

#include "platform/registry/Registry.h"
#include "tests/support/ToolOracle.h"
#include "tools/batch/BatchReport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace BatchTest {

struct Line {
    std::string text;
    int level;
};

// A report without a window: composes and logs as the progress window does and keeps the lines.
class RecordingReport : public BatchReport {
public:
    void AddMessage(const std::string& text, int level) override
    {
        lines.push_back({messages.Compose(text, level), level});
    }
    void SetFile(const std::string& name, bool advance) override
    {
        messages.SetFileName(name);
        started += advance ? 1 : 0;
    }
    void SetCaptionSuffix(const std::string& text) override { suffixes.push_back(text); }
    void SetStep(int step) override { messages.SetStep(step); }
    Sfx::Progress* Progress() override { return progress; }
    bool Cancelled() override { return cancelled; }
    void CancelRun() override { cancelled = true; }

    int Count(int level) const
    {
        int n = 0;
        for (const Line& line : lines)
            n += line.level == level ? 1 : 0;
        return n;
    }
    std::string Text() const
    {
        std::string all;
        for (const Line& line : lines)
            all += line.text + "\n";
        return all;
    }

    BatchMessages messages;
    std::vector<Line> lines;
    std::vector<std::string> suffixes;
    Sfx::Progress* progress = nullptr;
    bool cancelled = false;
    int started = 0;
};

// The bytes Python's struct.pack gives for each format and its arguments (written as Python literals), from one
// run of Python.
inline std::vector<std::string> StructPack(const std::vector<std::pair<std::string, std::string>>& records)
{
    std::string script = "import struct\n";
    for (const auto& [format, arguments] : records)
        script += "print(struct.pack('" + format + "', " + arguments + ").hex())\n";
    const std::string path = SxTest::ScratchPath("pack.py");
    std::ofstream(path) << script;
    std::stringstream hexes(SxTest::Output("python3 " + path));
    std::vector<std::string> packed;
    std::string hex;
    while (std::getline(hexes, hex)) {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        packed.push_back(bytes);
    }
    EXPECT_EQ(packed.size(), records.size());
    packed.resize(records.size());
    return packed;
}

// The samples of a sound file as 32-bit floats, through sox.
inline std::vector<float> Samples(const std::string& path)
{
    const std::string raw = SxTest::Output("sox " + SxTest::Quote(path) + " -t f32 -");
    std::vector<float> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    return samples;
}

// The id of a key path ("A\B\C" below the store's root), created with SQLite itself when missing.
inline sqlite3_int64 PlantKey(sqlite3* db, const std::string& path)
{
    sqlite3_int64 parent = 1;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '\\')) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO keys(parent, name) VALUES(?1, ?2)", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, parent);
        sqlite3_bind_text(st, 2, part.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, parent);
        sqlite3_bind_text(st, 2, part.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        parent = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    return parent;
}

// Types of stored values.
enum : int { StoredString = 1, StoredBinary = 3, StoredInteger = 4 };

// Writes one value below the program's settings root ("Software\Sonatrix\Sonatrix\" + key) with SQLite itself.
inline void PlantValue(const std::string& key, const std::string& name, int type, const std::string& data)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Registry::DatabasePath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const sqlite3_int64 id = PlantKey(db, "Software\\Sonatrix\\Sonatrix\\" + key);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)", -1, &st,
                       nullptr);
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, type);
    sqlite3_bind_blob(st, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The data of one value as the settings file holds it (empty when absent).
inline std::string StoredData(const std::string& key, const std::string& name)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_int64 id = 1;
    std::stringstream parts("Software\\Sonatrix\\Sonatrix\\" + key);
    std::string part, data;
    bool found = true;
    while (found && std::getline(parts, part, '\\')) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, id);
        sqlite3_bind_text(st, 2, part.c_str(), -1, SQLITE_TRANSIENT);
        found = sqlite3_step(st) == SQLITE_ROW;
        if (found)
            id = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    if (found) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE key = ?1 AND name = ?2", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, id);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, 0));
            data.assign(bytes, bytes + sqlite3_column_bytes(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return data;
}

} // namespace BatchTest
