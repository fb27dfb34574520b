// A SQLite connection with the extension libtavrolin_sqlite.so loaded as any
// program loads it (sqlite3_load_extension), for the tests of its functions
// and of the views over them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/ProjectFile.h"

struct sqlite3;

namespace tavrolin::test {

// The extension as built.
std::string extensionPath();

class ExtensionDb {
public:
    explicit ExtensionDb(const std::string& path = ":memory:");
    ~ExtensionDb();
    ExtensionDb(const ExtensionDb&) = delete;
    ExtensionDb& operator=(const ExtensionDb&) = delete;

    // Every row of `sql`, each value with its type; a failure is a test failure.
    std::vector<std::vector<SqlValue>> query(const std::string& sql);
    // The one value of `sql`.
    SqlValue value(const std::string& sql);
    // The error message of `sql`, or nothing when it succeeds.
    std::optional<std::string> error(const std::string& sql);
    sqlite3* handle() { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// Two values the same in type and, for reals, in every bit.
bool sameBits(const SqlValue& a, const SqlValue& b);

}  // namespace tavrolin::test
