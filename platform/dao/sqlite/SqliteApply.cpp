// Applying a write group's updates at once: rows held back in the group's
// log are written in rowid order through one UPDATE per table, which walks
// the rows once instead of searching the table for each.
#include <sqlite3.h>

#include <algorithm>

#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteApplyBatch.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteHandles.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

// A batch's rows are spread over the rowids between its first and last; an
// UPDATE over that range reads every row of it, so a batch thinner than
// this is written row by row instead.
constexpr std::size_t RANGE_ROWS_PER_UPDATE = 16;

// applyBatch's answer when a row of the batch was not there to update.
constexpr int ROW_GONE = -1;

ApplyBatch* batchOf(sqlite3_value* value) { return static_cast<ApplyBatch*>(sqlite3_value_pointer(value, APPLY_POINTER)); }

// The batch's entry for `row`, or none. The rows come in rising order as
// the UPDATE walks them, so the search goes on from where the last one
// ended; a row below that is searched for from the start.
const std::uint32_t* entryFor(ApplyBatch& batch, RowId row) {
    const PackedRows& log = *batch.log;
    const std::vector<std::uint32_t>& entries = batch.entries;
    std::size_t at = batch.at;
    if (at < entries.size() && log.row(entries[at]) < row) {
        while (at < entries.size() && log.row(entries[at]) < row) ++at;
    } else if (at > 0 && log.row(entries[at - 1]) >= row) {
        at = static_cast<std::size_t>(
            std::lower_bound(entries.begin(), entries.end(), row,
                             [&](std::uint32_t entry, RowId r) { return log.row(entry) < r; }) -
            entries.begin());
    }
    batch.at = at;
    if (at < entries.size() && log.row(entries[at]) == row) return &entries[at];
    return nullptr;
}

void pendingRow(sqlite3_context* context, int, sqlite3_value** argv) {
    ApplyBatch* batch = batchOf(argv[0]);
    if (batch == nullptr) return sqlite3_result_int(context, 0);
    sqlite3_result_int(context, entryFor(*batch, sqlite3_value_int64(argv[1])) != nullptr ? 1 : 0);
}

void pendingValue(sqlite3_context* context, int, sqlite3_value** argv) {
    ApplyBatch* batch = batchOf(argv[0]);
    const std::uint32_t* entry = batch != nullptr ? entryFor(*batch, sqlite3_value_int64(argv[1])) : nullptr;
    const sqlite3_int64 k = sqlite3_value_int64(argv[2]);
    if (entry == nullptr) return sqlite3_result_error(context, "no update held for the row", -1);
    const std::vector<int>& positions = batch->positions[batch->log->tag(*entry)];
    if (k < 0 || static_cast<std::size_t>(k) >= positions.size() || positions[static_cast<std::size_t>(k)] < 0)
        return sqlite3_result_value(context, argv[3]);
    const PackedValue value = batch->log->value(*entry, static_cast<std::uint32_t>(positions[static_cast<std::size_t>(k)]));
    switch (value.type) {
        case Value::Type::Null: sqlite3_result_null(context); break;
        case Value::Type::Integer: sqlite3_result_int64(context, value.integer); break;
        case Value::Type::Real: sqlite3_result_double(context, value.real); break;
        // The log outlives the statement that reads it.
        case Value::Type::Text:
            sqlite3_result_text64(context, value.bytes.data(), value.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        case Value::Type::Blob:
            sqlite3_result_blob64(context, value.bytes.data(), value.bytes.size(), SQLITE_STATIC);
            break;
    }
}

}  // namespace

void addApplyFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "tavrolin_pending_row", 2, flags, nullptr, pendingRow, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tavrolin_pending_value", 4, flags, nullptr, pendingValue, nullptr, nullptr,
                               nullptr);
}

void SqliteConnection::readSchemaVersion() {
    if (!m_schemaStmt) m_schemaStmt = prepare(m_db.get(), "PRAGMA schema_version", "read the schema version");
    sqlite3_stmt* stmt = m_schemaStmt.get();
    ResetOnExit reset(stmt);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) raise(m_db.get(), rc, "read the schema version");
    m_schema = sqlite3_column_int64(stmt, 0);
}

bool SqliteConnection::defers(TableWrites& table) {
    // A connection that cannot write refuses every row, and tells it at the
    // row.
    if (!m_group || isReadOnly()) return false;
    // The schema cannot change while the group is open: no other connection
    // writes meanwhile, and a script of ours commits the group first.
    if (table.schema == m_schema) return table.deferrable;
    const std::string doing = "read the schema of [" + table.name + "]";
    Stmt stmt = prepare(m_db.get(),
                        "SELECT (SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE)"
                        " + (SELECT count(*) FROM sqlite_temp_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE),"
                        " (SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE)"
                        " + (SELECT count(*) FROM sqlite_temp_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE)"
                        " + (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND (sql LIKE '%REFERENCES%'"
                        "    OR (name = ?1 COLLATE NOCASE AND sql LIKE '%CHECK%')))"
                        " + (SELECT count(*) FROM pragma_index_list(?1) WHERE \"unique\")"
                        " + (SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden <> 0)"
                        " + (SELECT count(*) FROM pragma_table_list(?1) WHERE type <> 'table' OR strict)",
                        doing);
    sqlite3_bind_text(stmt.get(), 1, table.name.c_str(), -1, SQLITE_STATIC);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) raise(m_db.get(), rc, doing);
    table.triggers = sqlite3_column_int64(stmt.get(), 0) != 0;
    table.deferrable = sqlite3_column_int64(stmt.get(), 1) == 0;
    table.schema = m_schema;
    return table.deferrable;
}

void SqliteConnection::deferWrite(TableWrites& table, std::size_t shape, RowId row, const std::vector<Value>& values,
                                  std::string_view doing) {
    if (table.pending && row <= table.lastPending) applyPending(doing);
    m_log.append(static_cast<std::uint32_t>(shape), row, values);
    if (!table.pending) m_pendingTables.push_back(&table);
    table.pending = true;
    table.lastPending = row;
}

int SqliteConnection::applyBatch(TableWrites& table, ApplyBatch& batch) {
    sqlite3* db = m_db.get();
    const auto prepared = [&](Stmt& stmt, const std::string& sql) {
        if (stmt) return SQLITE_OK;
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &raw, nullptr);
        stmt.reset(raw);
        return rc;
    };
    const RowId first = m_log.row(batch.entries.front());
    const RowId last = m_log.row(batch.entries.back());
    const auto span = static_cast<unsigned __int128>(static_cast<__int128>(last) - first + 1);
    if (span > static_cast<unsigned __int128>(batch.entries.size()) * RANGE_ROWS_PER_UPDATE) {
        // Few rows far apart: each by its own UPDATE.
        for (const std::uint32_t entry : batch.entries) {
            Shape& shape = m_shapes[m_log.tag(entry)];
            if (const int rc = prepared(shape.stmt, shape.sql); rc != SQLITE_OK) return rc;
            sqlite3_stmt* stmt = shape.stmt.get();
            ResetOnExit reset(stmt);
            bindLogged(stmt, m_log, entry);
            const int rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE) return rc;
            if (sqlite3_changes(db) != 1) return ROW_GONE;
        }
        return SQLITE_DONE;
    }
    // The columns any of the updates write, each once; where each update's
    // values hold them.
    std::vector<std::string> columns;
    batch.positions.assign(m_shapes.size(), {});
    for (const std::uint32_t entry : batch.entries) {
        const std::uint32_t tag = m_log.tag(entry);
        if (!batch.positions[tag].empty()) continue;
        const Shape& shape = m_shapes[tag];
        for (const std::string& name : shape.columns) {
            const auto same = [&](const std::string& c) { return sqlite3_stricmp(c.c_str(), name.c_str()) == 0; };
            if (std::find_if(columns.begin(), columns.end(), same) == columns.end()) columns.push_back(name);
        }
        batch.positions[tag].assign(1, -1);  // marks the shape as seen until its positions are known
    }
    for (std::size_t tag = 0; tag < batch.positions.size(); ++tag) {
        if (batch.positions[tag].empty()) continue;
        std::vector<int>& positions = batch.positions[tag];
        positions.assign(columns.size(), -1);
        const std::vector<std::string>& written = m_shapes[tag].columns;
        for (std::size_t k = 0; k < columns.size(); ++k)
            for (std::size_t p = 0; p < written.size(); ++p)
                if (sqlite3_stricmp(written[p].c_str(), columns[k].c_str()) == 0) positions[k] = static_cast<int>(p);
    }
    std::string sql = "UPDATE " + quoted(table.name) + " SET ";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::string column = quoted(columns[k]);
        sql += (k > 0 ? ", " : "") + column + " = tavrolin_pending_value(?1, rowid, " + std::to_string(k) + ", " +
               column + ")";
    }
    sql += " WHERE rowid BETWEEN ?2 AND ?3 AND tavrolin_pending_row(?1, rowid)";
    Stmt& apply = m_applyStmts[sql];
    if (const int rc = prepared(apply, sql); rc != SQLITE_OK) return rc;
    sqlite3_stmt* stmt = apply.get();
    ResetOnExit reset(stmt);
    batch.at = 0;
    sqlite3_bind_pointer(stmt, 1, &batch, APPLY_POINTER, nullptr);
    sqlite3_bind_int64(stmt, 2, first);
    sqlite3_bind_int64(stmt, 3, last);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return rc;
    if (static_cast<std::size_t>(sqlite3_changes64(db)) != batch.entries.size()) return ROW_GONE;
    return SQLITE_DONE;
}

void SqliteConnection::applyPending(std::string_view doing) {
    if (m_applied >= m_log.size()) return;
    sqlite3* db = m_db.get();
    // Each table's held-back updates in log order, which is their rowid
    // order, and within a table each row once (see deferWrite).
    int rc = SQLITE_DONE;
    m_batch.log = &m_log;
    for (TableWrites* table : m_pendingTables) {
        if (rc != SQLITE_DONE) break;
        m_batch.entries.clear();
        for (std::size_t i = m_applied; i < m_log.size(); ++i)
            if (m_shapes[m_log.tag(i)].table == table) m_batch.entries.push_back(static_cast<std::uint32_t>(i));
        if (!m_batch.entries.empty()) rc = applyBatch(*table, m_batch);
    }
    if (rc == SQLITE_DONE) {
        m_applied = m_log.size();
        forgetPending();
        return;
    }
    // A row that is gone (no other connection can remove one while the group
    // is open) or a failing disk or memory: nothing else can refuse these
    // rows. The group is begun again and its rows written one by one.
    const Failure failure = rc == ROW_GONE
                                ? Failure{SQLITE_CORRUPT, "a row the group updates is no longer in the table"}
                                : failureOf(db, rc);
    const std::string which = "the " + updates(m_log.size()) + " since the last commit";
    if (sqlite3_get_autocommit(db) != 0) raise(failure, doing, writeAgain(which, "SQLite rolled the transaction back"));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    raise(failure, doing, writeAgain(which, "the group was rolled back"));
}

}  // namespace tavrolin::dao::sqlite
