// A transaction of the SQLite engine's own, rolled back unless committed.
#pragma once

#include <sqlite3.h>

namespace tavrolin::dao::sqlite {

// A transaction of the engine's own: rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db) {}
    ~Transaction() {
        if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Returns the result code of BEGIN IMMEDIATE (or BEGIN); on failure no
    // transaction is open and the object owns none.
    int begin(bool write = true) {
        const int rc = sqlite3_exec(m_db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) m_db = nullptr;
        return rc;
    }
    // Returns the result code of COMMIT; on failure the transaction is still
    // open unless SQLite rolled it back itself.
    int commit() {
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) m_db = nullptr;
        return rc;
    }
    // SQLite ended the transaction itself (rolled it back); nothing is left to undo.
    void abandon() { m_db = nullptr; }

private:
    sqlite3* m_db;
};

}  // namespace tavrolin::dao::sqlite
