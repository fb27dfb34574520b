// The write group of a SQLite connection: the rows a run writes, gathered
// into transactions of up to WRITE_GROUP_SIZE rows.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/sqlite/SqliteApplyBatch.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteHandles.h"
#include "platform/dao/sqlite/SqlitePackedRows.h"
#include "platform/dao/sqlite/SqliteTableWrites.h"
#include "platform/dao/sqlite/SqliteTransaction.h"

namespace tavrolin::dao::sqlite {

class SqliteConnection;

class SqliteWriteGroup {
public:
    explicit SqliteWriteGroup(SqliteConnection& connection) : m_connection(connection) {}
    SqliteWriteGroup(const SqliteWriteGroup&) = delete;
    SqliteWriteGroup& operator=(const SqliteWriteGroup&) = delete;

    // The updates of the open group, none when no group is open.
    std::size_t pendingCount() const { return m_group ? m_log.size() : 0; }
    // The updates committed by the connection's groups, for its life.
    std::size_t committedCount() const { return m_committed; }

    // Commits the open group, if any (see Connection::commitPending).
    void commit();
    // Rolls the open group back, and finalizes the group's statements: the
    // connection's handle is about to close.
    void close();

    // Applies every update the group holds back (see defers), in rowid order
    // through one statement per table, which sets the columns any of them
    // writes, each row's other columns to their own values. When that fails
    // the group's updates are written again one by one in a new transaction
    // and committed, and the failure says so (or that they are lost).
    void applyPending(std::string_view doing);
    // Whether an update of `table` may be held back in the open group and
    // applied with the group's others: the connection's own group is open,
    // it can write, and nothing in the schema can refuse one row's update or see it
    // (no trigger on the table, no CHECK or foreign key, no unique index,
    // no generated column, not STRICT), so that only a failing disk or
    // memory can fail it, at any row alike.
    bool defers(TableWrites& table);
    // Keeps the update of `row` of `table` by UPDATE `shape` in the group,
    // to be applied with the others: the group's rows of one table rise, so
    // an update of a row at or below the last one applies those first.
    void deferWrite(TableWrites& table, std::size_t shape, RowId row, const std::vector<Value>& values,
                    std::string_view doing);

    // The number by which the log knows `sql`, an UPDATE of some columns of
    // one row of one table by rowid (its parameters as bindUpdate binds them);
    // It writes `columns` (bare names) of `table`, whose rows may be held
    // back and applied with others of the table (see applyPending).
    std::size_t shapeOf(const std::string& sql, TableWrites* table, const std::vector<std::string>& columns);

    // Around each row written by a cursor: the first write with no group
    // open begins one (ending a held read first); a full group is committed
    // before the next write.
    void beforeWrite();
    // `values` were written to row `row` by the UPDATE `shape`.
    void afterWrite(std::size_t shape, RowId row, const std::vector<Value>& values);
    // Reports a failed write, saying what became of the group's earlier rows.
    [[noreturn]] void writeFailed(const Failure& failure, std::string_view doing);

private:
    // An UPDATE the log refers to: as SQL for one row (prepared when first
    // wanted), and the table and the columns it writes, for the UPDATE that
    // applies a batch of the table's rows.
    struct Shape {
        std::string sql;
        TableWrites* table = nullptr;
        std::vector<std::string> columns;
        Stmt stmt;
    };

    // The group's transaction ended without a commit: forget it and its log.
    void dropGroup();
    // The group committed: its updates count as committed.
    void groupCommitted();
    // After the group was rolled back (`rolledBack` says by whom): writes
    // the logged updates again one by one in a new group and commits them
    // (see GroupRewrite.h). Says what became of them, for the message of the
    // failure that rolled the group back; `before` and `after` name them
    // around their count ("its " + "3 updates" + "").
    std::string rewrite(const std::string& rolledBack, const std::string& before = "the ",
                        const std::string& after = " since the last commit");
    // The steps of writing the log again, lent to the layer's rewrite.
    class Rewrite;
    // The group's held-back updates are applied or gone.
    void forgetPending();
    // Applies the updates of `batch`, all of `table`: SQLITE_DONE, the code of
    // the step that failed, or -1 when a row was not there.
    int applyBatch(TableWrites& table, ApplyBatch& batch);
    // Reads the schema version the open group works with (see defers).
    void readSchemaVersion();

    SqliteConnection& m_connection;
    std::optional<Transaction> m_group;  // destroyed before the handle: rolls back what was not committed
    // The updates of the open group, the first m_applied of them applied to
    // the database, the rest held back (see defers). The log is kept and
    // reused; the group never holds more than WRITE_GROUP_SIZE updates.
    PackedRows m_log;
    std::size_t m_applied = 0;
    std::vector<TableWrites*> m_pendingTables;  // those with updates held back
    ApplyBatch m_batch;                         // reused
    std::unordered_map<std::string, Stmt> m_applyStmts;  // by SQL
    std::int64_t m_schema = -1;                 // the schema version the group began at
    Stmt m_schemaStmt;
    std::size_t m_committed = 0;
    std::vector<Shape> m_shapes;  // finalized before the handle closes
    std::unordered_map<std::string, std::size_t> m_shapeIds;  // by SQL
};

}  // namespace tavrolin::dao::sqlite
