// The SQLite engine's write group: updates gathered into transactions of up
// to WRITE_GROUP_SIZE rows, their log, commits, and writing a group again
// after SQLite rolled it back.
//
// How this engine keeps the layer's promises on grouped writes, rows
// already updated, a failing disk and the counts (platform/README.md): each
// update of the open group is logged, packed, as the UPDATE that made it
// and its values. When SQLite rolls the whole transaction back (at an
// update, at the apply of the rows held back, at the commit) the log is
// written again row by row in a new group and committed (GroupRewrite.h),
// and the failure says whether that happened, or that the rows stay
// pending, or are lost and why. A full disk, an I/O or memory error with the transaction
// kept commits the earlier rows at once. A full group is committed before
// the next row is written, never after the row that filled it. The count of
// committed updates grows only by a COMMIT that SQLite answered SQLITE_OK.
#include "platform/dao/sqlite/SqliteWriteGroup.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "platform/dao/GroupRewrite.h"
#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteHandles.h"
#include "platform/dao/sqlite/SqliteTransaction.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

const std::string ROLLED_BACK = "SQLite rolled the transaction back";

// A batch's rows are spread over the rowids between its first and last; an
// UPDATE over that range reads every row of it, so a batch thinner than
// this is written row by row instead.
constexpr std::size_t RANGE_ROWS_PER_UPDATE = 16;

// applyBatch's answer when a row of the batch was not there to update.
constexpr int ROW_GONE = -1;

// Prepares `sql` into `stmt`, kept for the connection's life, unless it is
// prepared already: SQLite's result code.
int prepared(sqlite3* db, Stmt& stmt, const std::string& sql) {
    if (stmt) return SQLITE_OK;
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    stmt.reset(raw);
    return rc;
}

// "1 update", "2 updates".
std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

}  // namespace

void SqliteWriteGroup::commit() {
    if (!m_group) return;
    sqlite3* db = m_connection.handle();
    if (sqlite3_get_autocommit(db) != 0) {
        // The transaction ended without us; the failure that ended it was
        // reported when it happened.
        dropGroup();
        return;
    }
    applyPending("write the grouped updates");
    const int rc = m_group->commit();
    if (rc == SQLITE_OK) {
        groupCommitted();
        return;
    }
    const Failure failure = failureOf(db, rc);
    const std::string rows = updates(m_log.size());
    if (sqlite3_get_autocommit(db) != 0)
        raise(failure, "commit the grouped updates", rewrite(ROLLED_BACK, "its ", ""));
    raise(failure, "commit the grouped updates", "its " + rows + " stay pending and a later commit tries again");
}

void SqliteWriteGroup::close() {
    m_group.reset();
    m_shapes.clear();
    m_applyStmts.clear();
    m_schemaStmt.reset();
}

std::size_t SqliteWriteGroup::shapeOf(const std::string& sql, TableWrites* table,
                                      const std::vector<std::string>& columns) {
    auto it = m_shapeIds.find(sql);
    if (it != m_shapeIds.end()) return it->second;
    m_shapes.push_back({sql, table, columns, nullptr});
    return m_shapeIds.emplace(sql, m_shapes.size() - 1).first->second;
}

void SqliteWriteGroup::forgetPending() {
    for (TableWrites* table : m_pendingTables) table->pending = false;
    m_pendingTables.clear();
}

void SqliteWriteGroup::dropGroup() {
    if (m_group) m_group->abandon();
    m_group.reset();
    forgetPending();
    m_log.clear();
    m_applied = 0;
    // What was read inside the group may be gone with it.
    m_connection.tablesChanged();
}

void SqliteWriteGroup::groupCommitted() {
    m_committed += m_log.size();
    m_group.reset();
    forgetPending();
    m_log.clear();
    m_applied = 0;
    // Rows read inside the group are stale once others may write.
    m_connection.viewChanged();
}

void SqliteWriteGroup::beforeWrite() {
    // A full group is committed before it takes another row, so that it stays
    // within WRITE_GROUP_SIZE.
    if (m_group && m_log.size() >= WRITE_GROUP_SIZE) m_connection.commitPending();
    if (m_group) return;
    // A read held during a run ends: the group takes the write lock afresh,
    // waiting for other writers, rather than upgrading a read that a waiting
    // writer would deadlock.
    m_connection.endRead();
    // With a transaction of someone else's open (a script's), the rows join it
    // and it stays theirs to commit.
    if (sqlite3_get_autocommit(m_connection.handle()) == 0) return;
    Transaction& group = m_group.emplace(m_connection.handle());
    const int rc = group.begin();
    if (rc != SQLITE_OK) {
        m_group.reset();
        raise(m_connection.handle(), rc, "begin a group of updates");
    }
    m_log.clear();
    m_applied = 0;
    m_connection.viewChanged();
    try {
        m_connection.checkDataVersion();
        readSchemaVersion();
    } catch (...) {
        m_group.reset();
        throw;
    }
}

void SqliteWriteGroup::afterWrite(std::size_t shape, RowId row, const std::vector<Value>& values) {
    if (!m_group) return;
    m_log.append(static_cast<std::uint32_t>(shape), row, values);
    m_applied = m_log.size();
    // A full group is committed before the next row is written, not here:
    // a failing commit is then told by the update that was not made, never
    // by the one that was.
}

void SqliteWriteGroup::writeFailed(const Failure& failure, std::string_view doing) {
    sqlite3* db = m_connection.handle();
    if (!m_group) raise(failure, doing);
    const std::string rows = updates(m_log.size());
    if (sqlite3_get_autocommit(db) != 0)
        raise(failure, doing, rewrite(ROLLED_BACK));
    const int primary = failure.rc & 0xFF;
    if (!m_log.empty() && (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_NOMEM)) {
        // The file or the machine is failing: whether a later commit could
        // keep the earlier rows is no promise to make, so they are committed
        // now and the failure says what became of them.
        const std::string which = "the " + rows + " since the last commit";
        const int rc = m_group->commit();
        if (rc == SQLITE_OK) {
            groupCommitted();
            raise(failure, doing, which + " were committed");
        }
        const Failure commitFailed = failureOf(db, rc);
        if (sqlite3_get_autocommit(db) != 0) raise(failure, doing, rewrite(ROLLED_BACK));
        raise(failure, doing,
              which + " are not in the file and stay pending, as committing them failed too (" +
                  describe(commitFailed, "commit the grouped updates") + ")");
    }
    raise(failure, doing, "the " + rows + " since the last commit are kept and will be committed");
}

class SqliteWriteGroup::Rewrite final : public RewriteSteps<Failure> {
public:
    explicit Rewrite(SqliteWriteGroup& group)
         : m_owner(group), m_db(group.m_connection.handle()), m_doing("write " + updates(group.m_log.size()) + " again") {}

    // Each logged update is a unit of its own, the held-back ones among them.
    std::size_t units() const override { return m_owner.m_log.size(); }
    std::size_t rowsOf(std::size_t) const override { return 1; }
    // An update is logged only once it was made (or held back).
    std::size_t failingRows() const override { return 0; }
    // The group is written again whole or not at all: a disk or memory that
    // fails part way through promises nothing of the rows before the failure.
    bool hasSavepoints() const override { return false; }

    std::optional<Failure> begin() override {
        Transaction& transaction = m_owner.m_group.emplace(m_db);
        if (const int rc = transaction.begin(); rc != SQLITE_OK) {
            const Failure failure = failureOf(m_db, rc);
            m_owner.m_group.reset();
            return failure;
        }
        return std::nullopt;
    }
    std::optional<Failure> writeUnit(std::size_t i) override {
        const PackedRows& log = m_owner.m_log;
        Shape& shape = m_owner.m_shapes[log.tag(i)];
        if (const int rc = prepared(m_db, shape.stmt, shape.sql); rc != SQLITE_OK) return failureOf(m_db, rc);
        ResetOnExit reset(shape.stmt.get());
        bindLogged(shape.stmt.get(), log, i);
        const int rc = sqlite3_step(shape.stmt.get());
        if (rc != SQLITE_DONE) return failureOf(m_db, rc);
        return std::nullopt;
    }
    std::optional<Failure> commit() override {
        m_owner.m_applied = m_owner.m_log.size();
        const int rc = m_owner.m_group->commit();
        if (rc != SQLITE_OK) return failureOf(m_db, rc);
        return std::nullopt;
    }
    bool stillOpen() const override { return sqlite3_get_autocommit(m_db) == 0; }
    // Whatever of the log was applied again goes too, unless SQLite rolled
    // the transaction back already.
    void rollback() override { m_owner.m_group.reset(); }
    std::string describe(const Failure& failure) const override { return sqlite::describe(failure, m_doing); }

private:
    SqliteWriteGroup& m_owner;
    sqlite3* m_db;
    std::string m_doing;
};

std::string SqliteWriteGroup::rewrite(const std::string& rolledBack, const std::string& before,
                                      const std::string& after) {
    m_group->abandon();
    m_group.reset();
    forgetPending();
    m_applied = 0;
    m_connection.tablesChanged();
    Rewrite steps(*this);
    const RewriteOutcome<Failure> outcome = rewriteGroup(steps, {.rolledBack = rolledBack, .before = before, .after = after});
    switch (outcome.end) {
    case RewriteEnd::Committed:
        groupCommitted();
        break;
    case RewriteEnd::Lost:
        dropGroup();
        break;
    case RewriteEnd::Pending:  // the group stays open with its log, for a later commit
    case RewriteEnd::Empty:
        break;
    }
    return outcome.said;
}

void SqliteWriteGroup::readSchemaVersion() {
    m_schema = pragmaValue(m_connection.handle(), m_schemaStmt, "PRAGMA schema_version", "read the schema version");
}

bool SqliteWriteGroup::defers(TableWrites& table) {
    // A connection that cannot write refuses every row, and tells it at the
    // row.
    if (!m_group || m_connection.isReadOnly()) return false;
    // The schema cannot change while the group is open: no other connection
    // writes meanwhile, and a script of ours commits the group first.
    if (table.schema == m_schema) return table.deferrable;
    const std::string doing = "read the schema of [" + table.name + "]";
    Stmt stmt = prepare(m_connection.handle(),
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
    if (rc != SQLITE_ROW) raise(m_connection.handle(), rc, doing);
    table.triggers = sqlite3_column_int64(stmt.get(), 0) != 0;
    table.deferrable = sqlite3_column_int64(stmt.get(), 1) == 0;
    table.schema = m_schema;
    return table.deferrable;
}

void SqliteWriteGroup::deferWrite(TableWrites& table, std::size_t shape, RowId row, const std::vector<Value>& values,
                                  std::string_view doing) {
    if (table.pending && row <= table.lastPending) applyPending(doing);
    m_log.append(static_cast<std::uint32_t>(shape), row, values);
    if (!table.pending) m_pendingTables.push_back(&table);
    table.pending = true;
    table.lastPending = row;
}

int SqliteWriteGroup::applyBatch(TableWrites& table, ApplyBatch& batch) {
    sqlite3* db = m_connection.handle();
    const RowId first = m_log.row(batch.entries.front());
    const RowId last = m_log.row(batch.entries.back());
    const auto span = static_cast<unsigned __int128>(static_cast<__int128>(last) - first + 1);
    if (span > static_cast<unsigned __int128>(batch.entries.size()) * RANGE_ROWS_PER_UPDATE) {
        // Few rows far apart: each by its own UPDATE.
        for (const std::uint32_t entry : batch.entries) {
            Shape& shape = m_shapes[m_log.tag(entry)];
            if (const int rc = prepared(db, shape.stmt, shape.sql); rc != SQLITE_OK) return rc;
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
    if (const int rc = prepared(db, apply, sql); rc != SQLITE_OK) return rc;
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

void SqliteWriteGroup::applyPending(std::string_view doing) {
    if (m_applied >= m_log.size()) return;
    sqlite3* db = m_connection.handle();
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
    if (sqlite3_get_autocommit(db) != 0) raise(failure, doing, rewrite(ROLLED_BACK));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    raise(failure, doing, rewrite("the group was rolled back"));
}

}  // namespace tavrolin::dao::sqlite
