// The extension loaded into a test's own connection.
#include "support/ExtensionDb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cstdint>

namespace tavrolin::test {

// Loads the built extension into a test's own SQLite connection and turns SQL results into typed
// values. query() and error() both go through run(), which steps one statement and hands back its
// rows, result code and message. query() makes a failure a test failure, while error() returns its
// message; value() narrows query() to a single cell. All calls share one connection, so what one
// statement creates the next can see.
std::string extensionPath() { return TAVROLIN_SQLITE_EXTENSION; }

ExtensionDb::ExtensionDb(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
    sqlite3_busy_timeout(m_db, 10000);
    // SQLite refuses sqlite3_load_extension until loading is enabled on the connection, so this
    // comes first.
    EXPECT_EQ(sqlite3_enable_load_extension(m_db, 1), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_load_extension(m_db, extensionPath().c_str(), nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
}

ExtensionDb::~ExtensionDb() { sqlite3_close(m_db); }

namespace {

// Runs `sql` to its end; the rows, or the error.
int run(sqlite3* db, const std::string& sql, std::vector<std::vector<SqlValue>>& rows, std::string& error) {
    sqlite3_stmt* st = nullptr;
    // Compiles only the first statement of `sql`; the null tail pointer drops any text after it.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return rc;
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<SqlValue> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, i))); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st, i)); break;
                case SQLITE_TEXT:
                    // The explicit byte count keeps text with embedded NULs whole.
                    row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                                 static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
                    break;
                case SQLITE_BLOB: {
                    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
                    row.emplace_back(SqlValue::Blob(p, p + sqlite3_column_bytes(st, i)));
                    break;
                }
                default: row.emplace_back(); break;
            }
        }
        rows.push_back(std::move(row));
    }
    // Read before finalizing, as later calls on the connection may replace the message. Rows
    // stepped before the failure stay in `rows`.
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    // A finished statement ends with SQLITE_DONE, mapped here so that callers test for one success
    // code.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

std::vector<std::vector<SqlValue>> ExtensionDb::query(const std::string& sql) {
    std::vector<std::vector<SqlValue>> rows;
    std::string error;
    EXPECT_EQ(run(m_db, sql, rows, error), SQLITE_OK) << sql << ": " << error;
    return rows;
}

SqlValue ExtensionDb::value(const std::string& sql) {
    const auto rows = query(sql);
    if (rows.size() != 1 || rows[0].size() != 1) {
        ADD_FAILURE() << sql << ": not one value";
        return {};
    }
    return rows[0][0];
}

std::optional<std::string> ExtensionDb::error(const std::string& sql) {
    std::vector<std::vector<SqlValue>> rows;
    std::string error;
    if (run(m_db, sql, rows, error) == SQLITE_OK) return std::nullopt;
    return error;
}

bool sameBits(const SqlValue& a, const SqlValue& b) {
    if (a.value.index() != b.value.index()) return false;
    // Bits, not ==: 0.0 and -0.0 differ here, and a NaN matches the same NaN.
    if (const double* x = std::get_if<double>(&a.value))
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b.value));
    return a == b;
}

}  // namespace tavrolin::test
