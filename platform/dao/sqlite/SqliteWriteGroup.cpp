// The SQLite engine's write group: updates gathered into transactions of up
// to WRITE_GROUP_SIZE rows, their log, commits, and writing a group again
// after SQLite rolled it back.
#include <sqlite3.h>

#include <cstring>
#include <optional>

#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteHandles.h"
#include "platform/dao/sqlite/SqliteTransaction.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

const std::string ROLLED_BACK = "SQLite rolled the transaction back";

}  // namespace

void SqliteConnection::commitPending() {
    endRead();
    if (!m_group) return;
    sqlite3* db = m_db.get();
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
        raise(failure, "commit the grouped updates", writeAgain("its " + rows, ROLLED_BACK));
    raise(failure, "commit the grouped updates", "its " + rows + " stay pending and a later commit tries again");
}

std::size_t SqliteConnection::shapeOf(const std::string& sql, TableWrites* table,
                                      const std::vector<std::string>& columns) {
    auto it = m_shapeIds.find(sql);
    if (it != m_shapeIds.end()) return it->second;
    m_shapes.push_back({sql, table, columns, nullptr});
    return m_shapeIds.emplace(sql, m_shapes.size() - 1).first->second;
}

void SqliteConnection::forgetPending() {
    for (TableWrites* table : m_pendingTables) table->pending = false;
    m_pendingTables.clear();
}

void SqliteConnection::dropGroup() {
    if (m_group) m_group->abandon();
    m_group.reset();
    forgetPending();
    m_log.clear();
    m_applied = 0;
    // What was read inside the group may be gone with it.
    ++m_view;
    ++m_dataEpoch;
}

void SqliteConnection::groupCommitted() {
    m_committed += m_log.size();
    m_group.reset();
    forgetPending();
    m_log.clear();
    m_applied = 0;
    // Rows read inside the group are stale once others may write.
    ++m_view;
}

void SqliteConnection::beforeWrite() {
    // A full group is committed before it takes another row, so that it stays
    // within WRITE_GROUP_SIZE.
    if (m_group && m_log.size() >= WRITE_GROUP_SIZE) commitPending();
    if (m_group) return;
    // A read held during a run ends: the group takes the write lock afresh,
    // waiting for other writers, rather than upgrading a read that a waiting
    // writer would deadlock.
    endRead();
    // With a transaction of someone else's open (a script's), the rows join it
    // and it stays theirs to commit.
    if (sqlite3_get_autocommit(m_db.get()) == 0) return;
    Transaction& group = m_group.emplace(m_db.get());
    const int rc = group.begin();
    if (rc != SQLITE_OK) {
        m_group.reset();
        raise(m_db.get(), rc, "begin a group of updates");
    }
    m_log.clear();
    m_applied = 0;
    ++m_view;
    try {
        checkDataVersion();
        readSchemaVersion();
    } catch (...) {
        m_group.reset();
        throw;
    }
}

void SqliteConnection::afterWrite(std::size_t shape, RowId row, const std::vector<Value>& values) {
    if (!m_group) return;
    m_log.append(static_cast<std::uint32_t>(shape), row, values);
    m_applied = m_log.size();
    // A full group is committed before the next row is written, not here:
    // a failing commit is then told by the update that was not made, never
    // by the one that was.
}

void SqliteConnection::writeFailed(const Failure& failure, std::string_view doing) {
    sqlite3* db = m_db.get();
    if (!m_group) raise(failure, doing);
    const std::string rows = updates(m_log.size());
    if (sqlite3_get_autocommit(db) != 0)
        raise(failure, doing, writeAgain("the " + rows + " since the last commit", ROLLED_BACK));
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
        if (sqlite3_get_autocommit(db) != 0) raise(failure, doing, writeAgain(which, ROLLED_BACK));
        raise(failure, doing,
              which + " are not in the file and stay pending, as committing them failed too (" +
                  describe(commitFailed, "commit the grouped updates") + ")");
    }
    raise(failure, doing, "the " + rows + " since the last commit are kept and will be committed");
}

std::string SqliteConnection::writeAgain(const std::string& which, const std::string& rolledBack) {
    sqlite3* db = m_db.get();
    m_group->abandon();
    m_group.reset();
    forgetPending();
    m_applied = 0;
    ++m_view;
    ++m_dataEpoch;
    if (m_log.empty()) return rolledBack + "; it held no earlier updates";

    const std::string doing = "write " + updates(m_log.size()) + " again";
    std::optional<Failure> failed;
    Transaction& group = m_group.emplace(db);
    if (const int rc = group.begin(); rc != SQLITE_OK) {
        failed = failureOf(db, rc);
        m_group.reset();
    }
    for (std::size_t i = 0; !failed && i < m_log.size(); ++i) {
        Shape& shape = m_shapes[m_log.tag(i)];
        if (!shape.stmt) {
            sqlite3_stmt* raw = nullptr;
            const int rc = sqlite3_prepare_v3(db, shape.sql.data(), static_cast<int>(shape.sql.size()),
                                              SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
            shape.stmt.reset(raw);
            if (rc != SQLITE_OK) {
                failed = failureOf(db, rc);
                break;
            }
        }
        ResetOnExit reset(shape.stmt.get());
        bindLogged(shape.stmt.get(), m_log, i);
        const int rc = sqlite3_step(shape.stmt.get());
        if (rc != SQLITE_DONE) failed = failureOf(db, rc);
    }
    if (failed) {
        // Whatever of the log was applied again goes too; the transaction is
        // rolled back (unless SQLite did so already) when the group is reset.
        const std::string lost = rolledBack + ": " + which + " are lost, as writing them again failed: " + describe(*failed, doing);
        m_group.reset();
        m_log.clear();
        return lost;
    }
    m_applied = m_log.size();
    const int rc = m_group->commit();
    if (rc == SQLITE_OK) {
        groupCommitted();
        return rolledBack + ": " + which + " were written again and committed";
    }
    const Failure commitFailed = failureOf(db, rc);
    if (sqlite3_get_autocommit(db) == 0)
        return rolledBack + ": " + which + " were written again and stay pending, as committing them failed (" + describe(commitFailed, doing) + "); a later commit tries again";
    dropGroup();
    return rolledBack + ": " + which + " are lost, as committing them again failed: " +
           describe(commitFailed, doing);
}

}  // namespace tavrolin::dao::sqlite
