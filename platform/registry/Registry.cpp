#include "platform/registry/Registry.h"

#include "platform/system/AsciiCase.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace Registry {

namespace {

constexpr Key kRootKey = 1; // HKEY_CURRENT_USER
// The pages the log holds before a commit copies it into the file.
constexpr int kLogPages = 100;

// NOCASE folds ASCII letters only, which is exactly how names compare. AUTOINCREMENT keeps the
// number of a deleted key from being handed to a new one, so a stale handle never reaches a
// stranger's key. Values cascade with their key; subkeys are deleted explicitly as a tree.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id),
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, name));
INSERT OR IGNORE INTO keys(id, parent, name) VALUES(1, NULL, '');
)sql";
// Whether the store holds both tables and the root key; fails to prepare where the keys table is missing.
constexpr const char* kSchemaPresent =
    "SELECT EXISTS(SELECT 1 FROM keys WHERE id = 1)"
    " AND EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vals')";

// A store that already holds its schema is only read at the open. Making the schema writes (its INSERT takes the
// store's write lock even when it changes nothing), and a start would wait there for another process's transaction
// to end, then fail, where a reader of the log reads at once.
bool SchemaPresent(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, kSchemaPresent, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    const bool present = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
    sqlite3_finalize(stmt);
    return present;
}

std::string ResolvePath()
{
    if (const char* p = std::getenv("SONATRIX_REGISTRY"); p && *p)
        return p;
    std::string dir;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        dir = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        dir = std::string(h) + "/.config";
    else
        dir = ".config";
    mkdir(dir.c_str(), 0700);
    dir += "/sonatrix";
    mkdir(dir.c_str(), 0700);
    return dir + "/registry.db";
}

class Store {
public:
    std::recursive_mutex mutex;
    int transactionDepth = 0;
    // Keys opened by path, by their case-folded path. Settings objects open the same few keys
    // over and over, and each lookup would otherwise be a statement per path component. Only
    // this process writes the store while it runs (the program is single-instance), so the
    // entries go stale only through our own deletes and rollbacks, which clear them.
    std::unordered_map<std::string, Key> keyCache;
    // Snapshots alive on the thread that holds the mutex, and whether their read transaction is open.
    int snapshotDepth = 0;
    bool reading = false;
    // Whether a commit of this connection reached the log, which its close then flushes.
    bool logged = false;

    ~Store()
    {
        for (auto& [sql, stmt] : statements_)
            sqlite3_finalize(stmt);
        if (db_) {
            SyncLog();
            sqlite3_close(db_);
        }
    }

    const std::string& Path()
    {
        std::lock_guard lock(mutex);
        if (path_.empty())
            path_ = ResolvePath();
        return path_;
    }

    // The connection, opened at the first use. Raises Error when the file cannot be used; a
    // later call tries again.
    sqlite3* Db()
    {
        if (db_)
            return db_;
        ConfigureLibrary();
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = std::string("cannot open the settings store ") + path_ + ": " +
                              (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close(db);
            throw Error(msg);
        }
        sqlite3_busy_timeout(db, 5000);
        sqlite3_extended_result_codes(db, 1);
        char* err = nullptr;
        // The log outlives the connection: closing copies nothing into the file and deletes no log, so a start
        // and an end that write a few settings wait for one flush to the disk (the log's, at the end), not for
        // four (the new log and its folder, then the copy and the file). A log kept small by the automatic
        // checkpoints is cheap for the next start to read.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_wal_hook(db, &Store::Logged, this);
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr,
                          nullptr, &err);
        if (rc == SQLITE_OK && !SchemaPresent(db))
            rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = std::string("cannot prepare the settings store ") + path_ + ": " + (err ? err : "");
            sqlite3_free(err);
            sqlite3_close(db);
            throw Error(msg);
        }
        db_ = db;
        return db_;
    }

    // Before the library's first use in the process (later it refuses, and its defaults stay): the page cache takes a
    // page at a time as a connection reads one, not a block of twenty pages at the first read, which the block's set-up
    // writes through; a start reads a handful of pages of this store, and every page it touches costs it a fault.
    static void ConfigureLibrary()
    {
        static const bool configured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
        (void)configured;
    }

    // After each commit that reached the log: notes it, and keeps the log small for the next start to read, copying
    // it into the file past a few hundred kilobytes (SQLite's own automatic checkpoint, which a hook replaces).
    static int Logged(void* self, sqlite3* db, const char* name, int pages)
    {
        static_cast<Store*>(self)->logged = true;
        if (pages >= kLogPages)
            sqlite3_wal_checkpoint(db, name);
        return SQLITE_OK;
    }

    // What this connection committed reaches the disk before the program ends, as the checkpoint that closing no
    // longer makes used to see to: the log is flushed once (the log exists already, so its folder needs no flush).
    // Nothing logged (settings written again unchanged log nothing), nothing to flush.
    void SyncLog()
    {
        if (!logged)
            return;
        const int log = open((path_ + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
        if (log < 0)
            return;
        fdatasync(log);
        close(log);
    }

    // A cached prepared statement; the SQL texts are string literals, so their addresses are keys.
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3* db = Db();
        auto it = statements_.find(sql);
        if (it != statements_.end())
            return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw Error(std::string("settings store: ") + sqlite3_errmsg(db));
        statements_.emplace(sql, stmt);
        return stmt;
    }

    // Within a snapshot and outside a transaction: a read begins the snapshot's read transaction, a write ends it.
    void Enter(sqlite3_stmt* stmt)
    {
        if (snapshotDepth == 0 || transactionDepth > 0)
            return;
        if (sqlite3_stmt_readonly(stmt) == 0) {
            EndReading();
        } else if (!reading) {
            Exec("BEGIN");
            reading = true;
        }
    }

    void EndReading()
    {
        if (!reading)
            return;
        reading = false;
        try {
            Exec("COMMIT");
        } catch (const Error&) {
            // A read transaction left open would hold every later statement in it.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    void Exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(Db(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = std::string("settings store: ") + (err ? err : "");
            sqlite3_free(err);
            throw Error(msg);
        }
    }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

Store& TheStore()
{
    static Store store;
    return store;
}

// One use of a cached statement: bound, stepped, and reset with its bindings cleared on exit.
class Statement {
public:
    explicit Statement(const char* sql) : stmt_(TheStore().Prepare(sql)) { TheStore().Enter(stmt_); }
    ~Statement()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, int64_t v)
    {
        Check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& Bind(int i, std::string_view text)
    {
        // An empty view may have no data pointer, which would bind NULL instead of the empty name.
        Check(
            sqlite3_bind_text(stmt_, i, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_STATIC));
        return *this;
    }
    Statement& BindBlob(int i, const void* data, size_t size)
    {
        // A zero-length blob still has to be a blob, not NULL.
        if (size == 0)
            Check(sqlite3_bind_zeroblob(stmt_, i, 0));
        else
            Check(sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_STATIC));
        return *this;
    }

    // True while a row is available; raises Error on failure.
    bool Step()
    {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw Error(std::string("settings store: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    }

    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const
    {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
    }
    std::vector<uint8_t> Blob(int col) const
    {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
        int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            throw Error(std::string("settings store: ") + sqlite3_errstr(rc));
    }
    sqlite3_stmt* stmt_;
};

using Lock = std::lock_guard<std::recursive_mutex>;

Key FindChild(Key parent, std::string_view name)
{
    Statement s("SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    s.Bind(1, parent).Bind(2, name);
    return s.Step() ? s.Int(0) : 0;
}

Key MakeChild(Key parent, std::string_view name)
{
    {
        // A deleted parent makes the insert fail through its foreign key.
        Statement s("INSERT INTO keys(parent, name) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
        s.Bind(1, parent).Bind(2, name);
        s.Step();
    }
    return FindChild(parent, name);
}

Key Walk(std::string_view path, bool create)
{
    Key key = kRootKey;
    while (!path.empty()) {
        size_t cut = path.find('\\');
        std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
        if (part.empty())
            continue;
        Key next = FindChild(key, part);
        if (!next && create)
            next = MakeChild(key, part);
        if (!next)
            return 0;
        key = next;
    }
    return key;
}

} // namespace

std::string DatabasePath()
{
    return TheStore().Path();
}

bool SameName(std::string_view a, std::string_view b) noexcept
{
    return SxSys::EqualsNoCase(a, b);
}

Key OpenKey(std::string_view path, bool create)
{
    Store& store = TheStore();
    Lock lock(store.mutex);
    std::string folded = SxSys::ToLowerAscii(std::string(path));
    if (auto it = store.keyCache.find(folded); it != store.keyCache.end())
        return it->second;
    try {
        Key key = Walk(path, create);
        if (key) {
            if (store.keyCache.size() >= 4096)
                store.keyCache.clear();
            store.keyCache.emplace(std::move(folded), key);
        }
        return key;
    } catch (const Error&) {
        return 0;
    }
}

bool KeyExists(std::string_view path)
{
    return OpenKey(path, false) != 0;
}

bool KeyAlive(Key key)
{
    if (key <= 0)
        return false;
    Lock lock(TheStore().mutex);
    Statement s("SELECT 1 FROM keys WHERE id = ?1");
    s.Bind(1, key);
    return s.Step();
}

Key OpenSubkey(Key key, std::string_view name, bool create)
{
    if (key <= 0 || name.empty() || name.find('\\') != std::string_view::npos)
        return 0;
    Lock lock(TheStore().mutex);
    try {
        Key child = FindChild(key, name);
        return child || !create ? child : MakeChild(key, name);
    } catch (const Error&) {
        return 0;
    }
}

bool DeleteKey(Key key)
{
    // HKEY_CURRENT_USER itself stays.
    if (key <= kRootKey)
        return false;
    Store& store = TheStore();
    Lock lock(store.mutex);
    Transaction tx;
    Statement s(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree ON k.parent = tree.id)"
        " DELETE FROM keys WHERE id IN tree");
    s.Bind(1, key);
    s.Step();
    bool deleted = sqlite3_changes(store.Db()) > 0;
    store.keyCache.clear();
    tx.Commit();
    return deleted;
}

std::vector<std::string> SubkeyNames(Key key)
{
    Lock lock(TheStore().mutex);
    std::vector<std::string> names;
    Statement s("SELECT name FROM keys WHERE parent = ?1 ORDER BY id");
    s.Bind(1, key);
    while (s.Step())
        names.push_back(s.Text(0));
    return names;
}

std::vector<std::string> ValueNames(Key key)
{
    Lock lock(TheStore().mutex);
    std::vector<std::string> names;
    Statement s("SELECT name FROM vals WHERE key = ?1 ORDER BY id");
    s.Bind(1, key);
    while (s.Step())
        names.push_back(s.Text(0));
    return names;
}

std::vector<Value> Values(Key key)
{
    Lock lock(TheStore().mutex);
    std::vector<Value> values;
    Statement s("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
    s.Bind(1, key);
    while (s.Step())
        values.push_back(Value{s.Text(0), static_cast<uint32_t>(s.Int(1)), s.Blob(2)});
    return values;
}

std::optional<Value> QueryValue(Key key, std::string_view name)
{
    Lock lock(TheStore().mutex);
    Statement s("SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2");
    s.Bind(1, key).Bind(2, name);
    if (!s.Step())
        return std::nullopt;
    return Value{s.Text(0), static_cast<uint32_t>(s.Int(1)), s.Blob(2)};
}

int64_t ValueSize(Key key, std::string_view name)
{
    Lock lock(TheStore().mutex);
    Statement s("SELECT length(data) FROM vals WHERE key = ?1 AND name = ?2");
    s.Bind(1, key).Bind(2, name);
    return s.Step() ? s.Int(0) : -1;
}

void SetValue(Key key, std::string_view name, uint32_t type, const void* data, size_t size)
{
    if (key <= 0)
        throw Error("failed to set data for '" + std::string(name) + "': no key is open");
    Store& store = TheStore();
    Lock lock(store.mutex);
    try {
        // A value written again as it stands is only read: settings are saved whole (a preset, the options at exit)
        // and mostly unchanged, and a write takes the store's write lock, waiting for any other process's writer.
        // A snapshot's read transaction ends first, as before any write: the value is compared with the latest
        // state, not with the snapshot's, which another process may have changed since.
        store.EndReading();
        {
            Statement same("SELECT 1 FROM vals WHERE key = ?1 AND name = ?2 AND type = ?3 AND data = ?4");
            same.Bind(1, key).Bind(2, name).Bind(3, static_cast<int64_t>(type)).BindBlob(4, data, size);
            if (same.Step())
                return;
        }
        // Replacing keeps the row, hence the value's place and its first spelling.
        Statement s("INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                    " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
        s.Bind(1, key).Bind(2, name).Bind(3, static_cast<int64_t>(type)).BindBlob(4, data, size);
        s.Step();
    } catch (const Error& e) {
        throw Error("failed to set data for '" + std::string(name) + "': " + e.what());
    }
}

bool DeleteValue(Key key, std::string_view name)
{
    Store& store = TheStore();
    Lock lock(store.mutex);
    Statement s("DELETE FROM vals WHERE key = ?1 AND name = ?2");
    s.Bind(1, key).Bind(2, name);
    s.Step();
    return sqlite3_changes(store.Db()) > 0;
}

Transaction::Transaction()
{
    Store& store = TheStore();
    store.mutex.lock();
    try {
        store.EndReading();
        // The outermost level takes the write lock at once, so another process cannot make an
        // upgrade fail halfway; inner levels are savepoints.
        store.Exec(store.transactionDepth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT nested");
    } catch (...) {
        store.mutex.unlock();
        throw;
    }
    ++store.transactionDepth;
}

void Transaction::Commit()
{
    if (done_)
        return;
    Store& store = TheStore();
    store.Exec(store.transactionDepth == 1 ? "COMMIT" : "RELEASE nested");
    done_ = true;
}

Transaction::~Transaction()
{
    Store& store = TheStore();
    if (!done_) {
        // Keys made inside the transaction are gone again.
        store.keyCache.clear();
        try {
            if (store.transactionDepth == 1)
                store.Exec("ROLLBACK");
            else
                store.Exec("ROLLBACK TO nested; RELEASE nested");
        } catch (const Error&) {
            // A failed rollback leaves SQLite to roll back on its own; nothing more can be done here.
        }
    }
    --store.transactionDepth;
    store.mutex.unlock();
}

Snapshot::Snapshot()
{
    Store& store = TheStore();
    store.mutex.lock();
    ++store.snapshotDepth;
}

Snapshot::~Snapshot()
{
    Store& store = TheStore();
    if (store.snapshotDepth == 1) {
        try {
            store.EndReading();
        } catch (const Error&) {
            // Ending a read changes nothing; SQLite ends it with the connection at the latest.
        }
    }
    --store.snapshotDepth;
    store.mutex.unlock();
}

} // namespace Registry
