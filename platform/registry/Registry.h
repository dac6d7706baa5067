// The settings hive of the current user, kept in one SQLite file.
//
// Keys are paths below HKEY_CURRENT_USER whose components are separated by '\'. Key names and
// value names compare without regard to ASCII case (the first spelling is kept). Values carry the
// Windows type numbers and are enumerated, like subkeys, in their order of creation; replacing a
// value keeps its place. The file is $XDG_CONFIG_HOME/sonatrix/registry.db (~/.config when the
// variable is unset) unless SONATRIX_REGISTRY names another file.
//
// Every operation is safe to call from any thread: one connection serves the whole process and a
// mutex guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Registry {

enum Type : uint32_t {
    TypeNone = 0,
    TypeString = 1,
    TypeExpandString = 2,
    TypeBinary = 3,
    TypeDword = 4,
    TypeDwordBigEndian = 5,
    TypeLink = 6,
    TypeMultiString = 7,
    TypeQword = 11,
};

// The registry layer's failure: a store that cannot be opened or written, a key that no longer
// exists, a value read with the wrong type.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Handle of a key: its row in the store. 0 is no key. A handle stays valid until the key is
// deleted; afterwards reads find nothing and writes raise Error.
using Key = int64_t;

struct Value {
    std::string name;
    uint32_t type = TypeNone;
    std::vector<uint8_t> data;
};

// The file the store lives in (resolved once, at the first use of the store).
std::string DatabasePath();

// Whether two key or value names are the same name to the store: equal but for ASCII case.
bool SameName(std::string_view a, std::string_view b) noexcept;

// Opens the key at path; with create, missing keys along the path are made. Empty path
// components are skipped, so "" is HKEY_CURRENT_USER itself. 0 when the key does not exist or
// the store cannot be opened or written.
Key OpenKey(std::string_view path, bool create);

bool KeyExists(std::string_view path);
bool KeyAlive(Key key);

// Opens (creating when asked) a direct subkey of key; name must hold no '\'.
Key OpenSubkey(Key key, std::string_view name, bool create);

// Deletes key with all its subkeys and values. False when it did not exist.
bool DeleteKey(Key key);

std::vector<std::string> SubkeyNames(Key key);
std::vector<std::string> ValueNames(Key key);
std::vector<Value> Values(Key key); // names, types and data, in creation order

std::optional<Value> QueryValue(Key key, std::string_view name);
// Size of a value's data in bytes, -1 when the value does not exist.
int64_t ValueSize(Key key, std::string_view name);

// Creates or replaces a value; raises Error when the key is gone or the store cannot be written.
void SetValue(Key key, std::string_view name, uint32_t type, const void* data, size_t size);
bool DeleteValue(Key key, std::string_view name);

// All registry calls of this thread between construction and Commit form one transaction; other
// threads wait for it. Destruction without Commit rolls every change back. Transactions nest.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    bool done_ = false;
};

// While one lives, this thread's reads of the store form one read transaction, begun at the first of them: a reader
// of many values asks the file's locks once instead of once a value, and sees one state of the store, the latest
// when the first read was made. Other threads wait for the store meanwhile, as they do for a Transaction. A write
// ends the read transaction before it is made (a write never works on a stale view, and what other processes wrote
// since is seen by the reads after it, which begin a new one); so does a Transaction begun inside. Nests.
class Snapshot {
public:
    Snapshot();
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
};

} // namespace Registry
