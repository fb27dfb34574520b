// Held-back updates and grouped commits on PostgreSQL, on one writing
// session, and writing a group again after the server rolled it back.
#include "platform/dao/postgres/PgWriteGroup.h"

#include <algorithm>

#include "platform/dao/postgres/PgRowIndex.h"
#include "platform/dao/postgres/PgValues.h"

namespace tavrolin::dao::postgres {

namespace {

// Rows sent per statement: few round trips and few statements (each costs
// the server its own start, hash of ctids and answer, and this side its
// parameters), statements of bounded size (some 100 kB), and a batch
// written by the server while the run fills the next.
constexpr std::size_t BATCH_ROWS = 3000;

std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

[[noreturn]] void conflictFailure(const std::string& conflict) {
    fail(DAO_ERR_WRITE_CONFLICT, ENGINE,
         "Failure during 'update " + conflict +
             "': another session changed or removed the row after it was read; it was left as that session "
             "wrote it, and the other updates are kept and will be committed");
}

}  // namespace

WriteGroup::WriteGroup(Session& writer, bool neverCommit) : m_writer(writer), m_neverCommit(neverCommit) {}

std::size_t WriteGroup::tableOf(const WriteTable& table) {
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        if (m_tables[i].table == table.table && m_tables[i].columns == table.columns &&
            m_tables[i].types == table.types && m_tables[i].oids == table.oids)
            return i;
    }
    m_tables.push_back(table);
    return m_tables.size() - 1;
}

bool WriteGroup::refuses(std::size_t table, const std::vector<std::size_t>& columns) const {
    const WriteTable& t = m_tables[table];
    if (t.refusesAny) return true;
    return std::any_of(columns.begin(), columns.end(),
                       [&](std::size_t c) { return c < t.refuses.size() && t.refuses[c] != 0; });
}

std::size_t WriteGroup::pending() const {
    if (!m_open) return 0;
    return m_loggedCount + m_heldRows + (m_sent ? m_inFlight.live : 0);
}

void WriteGroup::clearLog() {
    m_logged.clear();
    m_loggedCount = 0;
}

void WriteGroup::begin() {
    if (m_open && pending() >= SERVER_WRITE_GROUP_SIZE) commitGroup();
    if (m_open) return;
    m_writer.exec("BEGIN", "begin a group of updates");
    m_open = true;
    ++m_groupSerial;
    clearLog();
}

void WriteGroup::abandon() {
    m_open = false;
    m_now = false;
    m_held.clear();
    m_heldRows = 0;
    m_inFlight.clear();
    m_sent = false;
    m_conflict.clear();
    ++m_groupSerial;
    clearLog();
}

std::size_t WriteGroup::loseDeadSessions() {
    if (!m_open || !m_writer.tryExec("SELECT 1", {})) return 0;
    const std::size_t lost = pending();
    abandon();
    return lost;
}

void WriteGroup::forget(const void* owner) {
    const auto forgetIn = [&](Batch& batch) { std::replace(batch.owners.begin(), batch.owners.end(), owner, static_cast<const void*>(nullptr)); };
    for (Batch& batch : m_held) forgetIn(batch);
    forgetIn(m_inFlight);
    for (Batch& batch : m_logged) forgetIn(batch);
}

bool WriteGroup::inFlight(std::size_t table, RowId row) const {
    const auto holds = [&](const Batch& batch) {
        return batch.table == table && batch.mayHold(row) &&
               std::find(batch.rows.begin(), batch.rows.end(), row) != batch.rows.end();
    };
    return (m_sent && holds(m_inFlight)) || std::any_of(m_held.begin(), m_held.end(), holds);
}

Result WriteGroup::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        const std::string& doing) {
    receive();
    Result result;
    if (auto failure = m_writer.tryExec(sql, params, &result)) failed(*failure, doing, {});
    return result;
}

Batch& WriteGroup::heldBatch(std::size_t table, const std::vector<std::size_t>& columns) {
    for (Batch& batch : m_held) {
        if (batch.table == table && batch.columns == columns) return batch;
    }
    m_held.emplace_back();
    m_held.back().table = table;
    m_held.back().columns = columns;
    return m_held.back();
}

void WriteGroup::add(std::size_t table, RowId row, const std::vector<std::size_t>& columns,
                     const std::vector<Value>& values, const void* owner, std::uint64_t tag, std::uint64_t) {
    // A full group is committed, and a full batch sent, before this row
    // joins: a failure is told by an update that was not made.
    if (m_heldRows >= BATCH_ROWS) sendHeld();
    begin();
    heldBatch(table, columns).add(row, owner, tag, values.data());
    ++m_heldRows;
    if (!m_neverCommit && refuses(table, columns)) {
        // An update the schema may refuse is answered before it returns: a
        // refusal is told by the update it refuses.
        m_now = true;
        sendHeld();
        receive();
        m_now = false;
    }
    tellConflict();
}

void WriteGroup::tellConflict() {
    if (m_conflict.empty()) return;
    const std::string conflict = std::move(m_conflict);
    m_conflict.clear();
    conflictFailure(conflict);
}

const WriteGroup::Prepared* WriteGroup::preparedFor(const Batch& batch, bool dense, std::optional<Failure>& failure) {
    const std::vector<Oid> wires = wiresOf(batch, m_tables[batch.table]);
    for (const Prepared& p : m_prepared) {
        if (p.table == batch.table && p.columns == batch.columns && p.wires == wires && p.dense == dense) return &p;
    }
    // A statement of a new shape is prepared once for the session: later
    // batches of it are neither parsed nor planned again.
    Prepared p{batch.table, batch.columns, wires, dense, "tavrolin_update_" + std::to_string(m_prepared.size() + 1)};
    const std::string sql = batchStatement(batch, m_tables[batch.table], wires, dense, m_neverCommit);
    Result result(PQprepare(m_writer.handle(), p.name.c_str(), sql.c_str(), 0, nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        failure = m_writer.failureOf(result.get());
        return nullptr;
    }
    m_prepared.push_back(std::move(p));
    return &m_prepared.back();
}

void WriteGroup::sendHeld() {
    while (!m_held.empty()) {
        Batch batch = std::move(m_held.front());
        m_held.erase(m_held.begin());
        m_heldRows -= batch.live;
        if (batch.live == 0) continue;
        // The statement before is answered first: the session takes one at
        // a time, and a failure accounts for every row sent.
        receive();
        // A dry run finds each row by itself.
        const std::optional<std::pair<RowId, RowId>> range =
            m_neverCommit ? std::nullopt : denseRange(batch);
        std::optional<Failure> failure;
        const Prepared* statement = preparedFor(batch, range.has_value(), failure);
        if (statement == nullptr) failed(*failure, doingFor(batch), std::move(batch));
        batchParameters(batch, statement->wires, range, m_parameters);
        if (PQsendQueryPrepared(m_writer.handle(), statement->name.c_str(),
                                static_cast<int>(m_parameters.values.size()), m_parameters.values.data(),
                                m_parameters.lengths.data(), m_parameters.formats.data(), 1) == 0)
            failed(m_writer.failureOf(nullptr), doingFor(batch), std::move(batch));
        m_inFlight = std::move(batch);
        m_sent = true;
    }
}

void WriteGroup::receive() {
    if (!m_sent) return;
    Batch answered = std::move(m_inFlight);
    m_inFlight.clear();
    m_sent = false;
    Result result;
    std::optional<Failure> failure;
    for (;;) {
        Result next(PQgetResult(m_writer.handle()));
        if (!next) break;
        const ExecStatusType status = PQresultStatus(next.get());
        if (!failure && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) failure = m_writer.failureOf(next.get());
        if (!result) result = std::move(next);
    }
    if (!result && !failure) failure = m_writer.failureOf(nullptr);
    if (failure) failed(*failure, doingFor(answered), std::move(answered));
    takeAnswer(result.get(), answered, !m_neverCommit);
}

void WriteGroup::takeAnswer(const PGresult* result, Batch& batch, bool keep) {
    m_seen.assign(batch.rows.size(), 0);
    // The rows come back in the order they were sent, mostly: each is
    // looked for where the last one found was followed, then everywhere.
    std::size_t next = 0;
    RowIndex places;
    bool indexed = false;
    for (int r = 0; r < PQntuples(result); ++r) {
        const RowId before = rowIdOfBinaryTid(PQgetvalue(result, r, 0));
        const RowId after = rowIdOfBinaryTid(PQgetvalue(result, r, 1));
        while (next < batch.rows.size() && batch.rows[next] == Batch::DEAD) ++next;
        std::size_t at = next;
        if (at >= batch.rows.size() || batch.rows[at] != before) {
            if (!indexed) {
                for (std::size_t i = 0; i < batch.rows.size(); ++i) {
                    if (batch.rows[i] != Batch::DEAD)
                        places.set(static_cast<std::uint64_t>(batch.rows[i]), static_cast<std::uint32_t>(i));
                }
                indexed = true;
            }
            const auto found = places.find(static_cast<std::uint64_t>(before));
            if (!found) continue;
            at = *found;
        }
        next = at + 1;
        if (m_seen[at] != 0) continue;
        m_seen[at] = 1;
        if (batch.owners[at] != nullptr && renamed) renamed(batch.owners[at], before, after, batch.tags[at]);
    }
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        if (batch.rows[i] == Batch::DEAD) continue;
        if (m_seen[i] != 0) {
            ++m_loggedCount;
            continue;
        }
        if (m_conflict.empty()) m_conflict = "row " + rowName(batch.rows[i]) + " of " + m_tables[batch.table].source;
        // Not written: the log keeps only what a rollback undoes.
        batch.rows[i] = Batch::DEAD;
        --batch.live;
    }
    if (keep) m_logged.push_back(std::move(batch));
}

std::string WriteGroup::doingFor(const Batch& batch) const {
    return "update " + updates(batch.live) + " of " + m_tables[batch.table].source;
}

void WriteGroup::settle() {
    sendHeld();
    receive();
    tellConflict();
}

void WriteGroup::commitGroup() {
    if (!m_open) return;
    sendHeld();
    receive();
    if (m_neverCommit) {
        // A dry run's commit is into its own view of the database: the rows
        // count as written there, and the transaction stays open.
        m_committed += m_loggedCount;
        m_loggedCount = 0;
        return;
    }
    if (auto failure = m_writer.tryExec("COMMIT", {})) failed(*failure, "commit the grouped updates", {});
    m_open = false;
    m_committed += m_loggedCount;
    ++m_groupSerial;
    clearLog();
}

void WriteGroup::commit() {
    // A conflict leaves the transaction as it was: the other rows are
    // committed before it is told.
    commitGroup();
    tellConflict();
}

void WriteGroup::failed(const Failure& failure, const std::string& doing, Batch failing) {
    // Every update the group took counts: those answered, the failing
    // statement's and those not sent yet, which come after it.
    const std::size_t later = m_heldRows;
    const std::size_t all = m_loggedCount + failing.live + later;
    const std::string table = failing.live == 0 ? std::string() : m_tables[failing.table].table;
    if (!m_writer.alive()) {
        // The server ends a transaction with its connection: nothing of the
        // group was committed, and every row is as it was before it.
        abandon();
        raise(failure, doing,
              all == 0 ? "the connection is lost"
                       : "the connection is lost, and with it the " + updates(all) +
                             " since the last commit (the server rolled them back)");
    }
    m_writer.tryExec("ROLLBACK", {});
    if (m_neverCommit) {
        abandon();
        raise(failure, doing, "PostgreSQL rolled the transaction back: the dry run's updates are gone");
    }
    std::vector<Batch> logged = std::move(m_logged);
    m_logged.clear();
    m_loggedCount = 0;
    Failure told = failure;
    std::optional<Failure> first;
    const std::string what = writeAgain(std::move(logged), std::move(failing), later, first);
    if (first) told = *first;
    told.message += m_writer.lockHolders(told, table, true);
    abandon();
    raise(told, doing, what);
}

std::optional<Failure> WriteGroup::sendNow(Batch& batch) {
    if (batch.live == 0) return std::nullopt;
    std::optional<Failure> failure;
    const std::optional<std::pair<RowId, RowId>> range = denseRange(batch);
    const Prepared* statement = preparedFor(batch, range.has_value(), failure);
    if (statement == nullptr) return failure;
    batchParameters(batch, statement->wires, range, m_parameters);
    Result result(PQexecPrepared(m_writer.handle(), statement->name.c_str(),
                                 static_cast<int>(m_parameters.values.size()), m_parameters.values.data(),
                                 m_parameters.lengths.data(), m_parameters.formats.data(), 1));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return m_writer.failureOf(result.get());
    Batch copy;
    copy.table = batch.table;
    copy.columns = batch.columns;
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        if (batch.rows[i] != Batch::DEAD) copy.add(batch.rows[i], batch.owners[i], batch.tags[i], batch.valuesOf(i));
    }
    // A row another session changed meanwhile stays as it is, as before.
    const std::string conflict = std::move(m_conflict);
    takeAnswer(result.get(), copy, false);
    m_conflict = conflict;
    return std::nullopt;
}

std::string WriteGroup::writeAgain(std::vector<Batch> logged, Batch failing, std::size_t notSent,
                                   std::optional<Failure>& firstFailure) {
    const std::string rolledBack = "PostgreSQL rolled the transaction back";
    std::size_t earlier = 0;
    for (const Batch& batch : logged) earlier += batch.live;
    const std::size_t taken = earlier + failing.live + notSent;
    if (taken == 0) return rolledBack + "; it held no earlier updates";
    const auto lost = [&](const Failure& f) {
        m_writer.tryExec("ROLLBACK", {});
        m_loggedCount = 0;
        return rolledBack + ": the " + updates(taken) +
               " since the last commit are lost, as writing them again failed: " + f.message + " (SQLSTATE " +
               f.sqlstate + ")";
    };
    if (auto f = m_writer.tryExec("BEGIN", {})) return lost(*f);
    // Deferred checks are made at each statement, so that one that refused
    // the COMMIT refuses the statement of its row: the rows before it are
    // kept. Each statement goes behind a savepoint, and the first that
    // fails again ends the writing: the rows from it on stay as they were.
    if (auto f = m_writer.tryExec("SET CONSTRAINTS ALL IMMEDIATE", {})) return lost(*f);
    const std::size_t failingRows = failing.live;
    std::size_t writtenAgain = 0, alsoWritten = 0;
    const auto sendBehindSavepoint = [&](Batch& batch) -> std::optional<bool> {
        if (m_writer.tryExec("SAVEPOINT tavrolin_again", {})) return std::nullopt;
        if (auto f = sendNow(batch)) {
            firstFailure = *f;
            if (m_writer.tryExec("ROLLBACK TO SAVEPOINT tavrolin_again", {})) return std::nullopt;
            return false;
        }
        m_writer.tryExec("RELEASE SAVEPOINT tavrolin_again", {});
        return true;
    };
    bool stopped = false;
    for (Batch& batch : logged) {
        const std::optional<bool> sent = sendBehindSavepoint(batch);
        if (!sent) return lost(m_writer.failureOf(nullptr));
        if (!*sent) {
            stopped = true;
            break;
        }
        writtenAgain += batch.live;
    }
    // The rows of the statement that failed, one at a time: those before
    // the one that fails again are written, as one statement each would.
    Batch one;
    one.table = failing.table;
    one.columns = failing.columns;
    for (std::size_t i = 0; !stopped && i < failing.rows.size(); ++i) {
        if (failing.rows[i] == Batch::DEAD) continue;
        one.clear();
        one.add(failing.rows[i], failing.owners[i], failing.tags[i], failing.valuesOf(i));
        const std::optional<bool> sent = sendBehindSavepoint(one);
        if (!sent) return lost(m_writer.failureOf(nullptr));
        if (!*sent) {
            firstFailure->message += " [row " + rowName(failing.rows[i]) + " of " + m_tables[one.table].source + "]";
            break;
        }
        ++alsoWritten;
    }
    const std::size_t total = m_loggedCount;
    if (auto f = m_writer.tryExec("COMMIT", {})) return lost(*f);
    m_committed += total;
    m_loggedCount = 0;
    std::string text = rolledBack + ": the " + updates(writtenAgain) + " since the last commit were written again";
    if (alsoWritten > 0) text += ", with the " + updates(alsoWritten) + " sent with the failing one before it";
    text += ", and committed";
    // The rows of the failing update on, and those never sent, stay as they
    // were; an update refused as it was made is not one of them, since its
    // caller is told it failed.
    std::size_t unwritten = taken - writtenAgain - alsoWritten;
    if (m_now && unwritten > 0 && !(alsoWritten == failingRows && notSent == 0)) --unwritten;
    if (unwritten > 0)
        text += std::string("; the ") + updates(unwritten) + (firstFailure ? " from the failing one on" : " not yet sent") +
                (unwritten == 1 ? " is" : " are") + " lost";
    return text;
}

}  // namespace tavrolin::dao::postgres
