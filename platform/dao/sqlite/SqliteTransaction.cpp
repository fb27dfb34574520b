// The SQLite engine's transactions of whole rows: read, added and removed
// inside one write transaction of the connection, committed together or not
// at all.
#include <sqlite3.h>

#include "platform/dao/Engine.h"
#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

// " WHERE "column" = ?1", or nothing without a filter.
std::string whereClause(const TableLayout& layout) {
    // The filter's value is left as parameter 1, so a statement built with this needs bindFilter
    // before its first step. Without a filter the statement covers the whole table, which for
    // deleteRows means every row goes.
    if (!layout.filter) return {};
    return " WHERE " + quoted(layout.filter->column) + " = ?1";
}

void bindFilter(sqlite3_stmt* stmt, const TableLayout& layout) {
    if (layout.filter) sqlite3_bind_int64(stmt, 1, layout.filter->value);
}

std::string columnList(const TableLayout& layout) {
    std::string list;
    for (const ColumnLayout& column : layout.columns) list += (list.empty() ? "" : ", ") + quoted(column.name);
    return list;
}

}  // namespace

// Runs one statement's work and passes its result through, if it has one. A CDaoException from it
// rolls back the whole transaction, earlier statements included, and is thrown on with the same
// code and source and a longer description. The caller then has to begin a new transaction.
template <class Work>
auto SqliteConnection::inTransaction(const char* operation, Work&& work) {
    if (!m_transaction)
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, std::string(operation) + " outside a transaction; begin one first");
    try {
        return work();
    } catch (const CDaoException& error) {
        // As on a server, a statement that fails ends the transaction: the
        // caller never commits half of what it meant.
        m_transaction.reset();
        tablesChanged();
        const CDaoErrorInfo& info = *error.m_pErrorInfo;
        throw CDaoException(info.m_lErrorCode, info.m_strSource,
                            info.m_strDescription + L"; the transaction was rolled back: nothing of it was written");
    }
}

void SqliteConnection::beginTransaction() {
    if (m_transaction) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "A transaction is open already; end it first");
    // Grouped writes, and a read held for a run, end first: the
    // transaction takes the write lock afresh, waiting up to the busy
    // timeout for other writers, so that what it reads stays as read.
    commitPending();
    Transaction& transaction = m_transaction.emplace(m_db.get());
    // A failed begin leaves the object owning nothing, so the reset sends no ROLLBACK, and the
    // handle's last error is still that of BEGIN.
    if (const int rc = transaction.begin(); rc != SQLITE_OK) {
        m_transaction.reset();
        raise(m_db.get(), rc, "begin a transaction");
    }
    tablesChanged();
}

// A failed commit has two outcomes. If SQLite rolled the transaction back, it is over and a new
// one can begin; otherwise, as when another connection's lock is in the way, it stays open, and
// the caller can commit again or roll back.
void SqliteConnection::commitTransaction() {
    if (!m_transaction)
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Commit outside a transaction; begin one first");
    const int rc = m_transaction->commit();
    tablesChanged();
    if (rc == SQLITE_OK) {
        m_transaction.reset();
        return;
    }
    const Failure failure = failureOf(m_db.get(), rc);
    // Autocommit is back on only when no transaction is open, which after a failed COMMIT means
    // that SQLite undid it.
    if (sqlite3_get_autocommit(m_db.get()) != 0) {
        m_transaction->abandon();
        m_transaction.reset();
        raise(failure, "commit the transaction", "SQLite rolled it back: nothing of it was written");
    }
    raise(failure, "commit the transaction", "nothing of it is written yet");
}

// Does nothing without a transaction, so it may follow a statement whose failure has already ended
// it.
void SqliteConnection::rollbackTransaction() {
    if (!m_transaction) return;
    m_transaction.reset();
    tablesChanged();
}

std::vector<std::vector<Value>> SqliteConnection::selectRows(const TableLayout& layout) {
    return inTransaction("A read of whole rows", [&] {
        const std::string doing = "read " + layout.source;
        // Rowid order is the order a cursor walks.
        Stmt stmt = prepare(m_db.get(),
                            "SELECT " + columnList(layout) + " FROM " + quoted(layout.table) + whereClause(layout) +
                                " ORDER BY rowid",
                            doing);
        bindFilter(stmt.get(), layout);
        std::vector<std::vector<Value>> rows;
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) raise(m_db.get(), rc, doing);
            // The row is made at full width first, and each value is then read into its place; a
            // Text column is asked for as text whatever type is stored.
            std::vector<Value>& row = rows.emplace_back(layout.columns.size());
            for (std::size_t i = 0; i < layout.columns.size(); ++i)
                readValue(stmt.get(), static_cast<int>(i), layout.columns[i].kind == ColumnKind::Text, row[i]);
        }
        return rows;
    });
}

// Parameters are numbered by the layout's columns, so values must come in that order. With three
// columns and two values, ?3 stays unbound and SQLite stores NULL there, not the column's default;
// values beyond the columns are ignored.
void SqliteConnection::insertRow(const TableLayout& layout, const std::vector<Value>& values) {
    inTransaction("An insert", [&] {
        const std::string doing = "add a row to " + layout.source;
        std::string parameters;
        for (std::size_t i = 0; i < layout.columns.size(); ++i)
            parameters += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
        Stmt stmt = prepare(m_db.get(),
                            "INSERT INTO " + quoted(layout.table) + " (" + columnList(layout) + ") VALUES (" +
                                parameters + ")",
                            doing);
        for (std::size_t i = 0; i < values.size() && i < layout.columns.size(); ++i)
            bindValue(stmt.get(), static_cast<int>(i) + 1, values[i]);
        // Called before the step, so it has run whether the insert succeeds or throws.
        tablesChanged();
        if (const int rc = sqlite3_step(stmt.get()); rc != SQLITE_DONE) raise(m_db.get(), rc, doing);
    });
}

long long SqliteConnection::deleteRows(const TableLayout& layout) {
    return inTransaction("A delete", [&] {
        const std::string doing = "remove rows of " + layout.source;
        Stmt stmt = prepare(m_db.get(), "DELETE FROM " + quoted(layout.table) + whereClause(layout), doing);
        bindFilter(stmt.get(), layout);
        tablesChanged();
        if (const int rc = sqlite3_step(stmt.get()); rc != SQLITE_DONE) raise(m_db.get(), rc, doing);
        // Only rows removed by the DELETE itself are counted, not those that triggers or foreign
        // key actions remove.
        return static_cast<long long>(sqlite3_changes64(m_db.get()));
    });
}

}  // namespace tavrolin::dao::sqlite
