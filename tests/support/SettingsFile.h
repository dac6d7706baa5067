// The settings store's file read and written through a connection of SQLite's own, as another program version or a
// hand edit would: values planted below the program's settings root, and the values a key holds. Keys are given as
// their names below the root ("Colour", "Scheme", "Dusk").
#pragma once

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace SettingsFile {

inline std::vector<std::string> RootPath(const std::vector<std::string>& below)
{
    std::vector<std::string> path = {"Software", "Sonatrix", "Sonatrix"};
    path.insert(path.end(), below.begin(), below.end());
    return path;
}

// Writes one value with its registry type and raw bytes, making the keys of its path.
inline void Plant(const std::vector<std::string>& key, const std::string& name, int type, const std::string& bytes)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Registry::DatabasePath().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_int64 id = 1; // the root
    for (const std::string& part : RootPath(key)) {
        sqlite3_stmt* add = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO keys(parent, name) VALUES(?, ?)", -1, &add, nullptr);
        sqlite3_bind_int64(add, 1, id);
        sqlite3_bind_text(add, 2, part.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(add), SQLITE_DONE);
        sqlite3_finalize(add);
        sqlite3_stmt* find = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ? AND name = ?", -1, &find, nullptr);
        sqlite3_bind_int64(find, 1, id);
        sqlite3_bind_text(find, 2, part.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(find), SQLITE_ROW);
        id = sqlite3_column_int64(find, 0);
        sqlite3_finalize(find);
    }
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)", -1, &put, nullptr);
    sqlite3_bind_int64(put, 1, id);
    sqlite3_bind_text(put, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(put, 3, type);
    sqlite3_bind_blob(put, 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(put), SQLITE_DONE);
    sqlite3_finalize(put);
    sqlite3_close(db);
}

// A text value as the registry keeps it: with its terminating NUL.
inline void PlantText(const std::vector<std::string>& key, const std::string& name, const std::string& text)
{
    Plant(key, name, Registry::TypeString, text + std::string(1, '\0'));
}

// The values of a key: name -> (type, bytes); none when the key does not exist.
inline std::map<std::string, std::pair<int, std::string>> Values(const std::vector<std::string>& key)
{
    std::map<std::string, std::pair<int, std::string>> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return values;
    }
    sqlite3_int64 id = 1;
    for (const std::string& part : RootPath(key)) {
        sqlite3_stmt* find = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ? AND name = ?", -1, &find, nullptr);
        sqlite3_bind_int64(find, 1, id);
        sqlite3_bind_text(find, 2, part.c_str(), -1, SQLITE_TRANSIENT);
        id = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : -1;
        sqlite3_finalize(find);
    }
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type, data FROM vals WHERE key = ?", -1, &read, nullptr);
    sqlite3_bind_int64(read, 1, id);
    while (sqlite3_step(read) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read, 2));
        values[reinterpret_cast<const char*>(sqlite3_column_text(read, 0))] = {
            sqlite3_column_int(read, 1), std::string(bytes ? bytes : "", sqlite3_column_bytes(read, 2))};
    }
    sqlite3_finalize(read);
    sqlite3_close(db);
    return values;
}

// A text value of a key as the file holds it, without its terminating NUL; "(missing)" when there is none.
inline std::string Text(const std::vector<std::string>& key, const std::string& name)
{
    const auto values = Values(key);
    const auto it = values.find(name);
    if (it == values.end())
        return "(missing)";
    std::string text = it->second.second;
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// While it lives, the store refuses every write the way a full disk does (reads go on): triggers planted in the file
// through a connection of its own make each insert, update and delete fail with SQLite's own message.
class RefusedWrites {
public:
    RefusedWrites()
    {
        Run("CREATE TRIGGER refuse_keys BEFORE INSERT ON keys BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
            "END;"
            "CREATE TRIGGER refuse_values BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
            "END;"
            "CREATE TRIGGER refuse_changes BEFORE UPDATE ON vals BEGIN SELECT RAISE(ABORT, 'database or disk is "
            "full'); END;"
            "CREATE TRIGGER refuse_deletes BEFORE DELETE ON vals BEGIN SELECT RAISE(ABORT, 'database or disk is "
            "full'); END;");
    }
    ~RefusedWrites()
    {
        Run("DROP TRIGGER refuse_keys; DROP TRIGGER refuse_values; DROP TRIGGER refuse_changes; DROP TRIGGER "
            "refuse_deletes;");
    }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;

private:
    static void Run(const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Registry::DatabasePath().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
};

} // namespace SettingsFile
