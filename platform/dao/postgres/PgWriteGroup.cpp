// Held-back updates and grouped commits on PostgreSQL, through up to three
// writing sessions, and writing a group again after the server rolled it back.
#include "platform/dao/postgres/PgWriteGroup.h"

#include <algorithm>

#include <poll.h>

#include "platform/dao/postgres/PgRowIndex.h"
#include "platform/dao/postgres/PgValues.h"

namespace tavrolin::dao::postgres {

namespace {

// Rows sent per statement: few round trips and few statements (each costs
// the server its own start, hash of ctids and answer, and this side its
// parameters), statements of bounded size (some 100 kB), and a batch
// written by the server while the run fills the next.
constexpr std::size_t BATCH_ROWS = 3000;

// The sessions a group writes through at most: the server writes a batch in
// about twice the time the run takes to fill one.
constexpr std::size_t WRITE_SESSIONS = 3;

// While a group closes, its sessions' answers are looked for every this
// many rows added: a look costs each session a read of its socket.
constexpr unsigned CLOSING_LOOK_ROWS = 128;

// Whether reading the answer on its way on `conn` would not wait: it is in,
// or the session cannot wait for one (reading tells its failure).
bool answerIn(PGconn* conn) { return PQconsumeInput(conn) == 0 || PQisBusy(conn) == 0; }

std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

[[noreturn]] void conflictFailure(const std::string& conflict) {
    fail(DAO_ERR_WRITE_CONFLICT, ENGINE,
         "Failure during 'update " + conflict +
             "': another session changed or removed the row after it was read; it was left as that session "
             "wrote it, and the other updates are kept and will be committed");
}

// The answer on its way on `session`: the result, or the failure.
std::pair<Result, std::optional<Failure>> answerOf(Session& session) {
    Result result;
    std::optional<Failure> failure;
    for (;;) {
        Result next(PQgetResult(session.handle()));
        if (!next) break;
        const ExecStatusType status = PQresultStatus(next.get());
        if (!failure && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) failure = session.failureOf(next.get());
        if (!result) result = std::move(next);
    }
    if (!result && !failure) failure = session.failureOf(nullptr);
    return {std::move(result), std::move(failure)};
}

}  // namespace

WriteGroup::WriteGroup(Session& writer, bool neverCommit, std::function<Session()> connectWriter)
    : m_writer(writer), m_neverCommit(neverCommit), m_connectWriter(std::move(connectWriter)) {
    m_lanes.emplace_back();
    m_lanes[0].session = &m_writer;
}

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
    if (!m_open && !m_closing) return 0;
    std::size_t count = m_heldRows;
    for (const Lane& lane : m_lanes) count += lane.rows();
    return count;
}

bool WriteGroup::busy() const {
    return m_closing || std::any_of(m_lanes.begin(), m_lanes.end(), [](const Lane& lane) { return lane.sent; });
}

void WriteGroup::begin() {
    if (m_open && groupRows() >= SERVER_WRITE_GROUP_SIZE) {
        if (m_neverCommit)
            commitGroup();
        else
            closeGroup();
    }
    if (m_open) return;
    m_open = true;
    ++m_groupSerial;
    // While one closes, its sessions begin the next when a statement of it
    // goes through them; else the connection's at once (a script may run in
    // the group), the others when a statement first goes through them.
    if (m_closing) return;
    m_writer.exec("BEGIN", "begin a group of updates");
    m_lanes[0].open = true;
}

void WriteGroup::closeGroup() {
    finishClose();
    sendHeld();
    m_closing = true;
    m_closingSerial = m_groupSerial;
    m_open = false;
    for (Lane& lane : m_lanes) lane.closing = lane.open;
    advanceClose(false);
}

bool WriteGroup::advanceClose(bool wait) {
    if (!m_closing) return true;
    bool closed = true;
    for (std::size_t l = 0; l < m_lanes.size(); ++l) {
        Lane& lane = m_lanes[l];
        if (!lane.closing) continue;
        const auto answered = [&] { return wait || answerIn(lane.session->handle()); };
        if (lane.sent) {
            if (!answered()) {
                closed = false;
                continue;
            }
            receive(l);
        }
        if (!lane.committing) {
            if (PQsendQuery(lane.session->handle(), "COMMIT") == 0)
                failed(lane.session->failureOf(nullptr), "commit the grouped updates", {});
            lane.committing = true;
        }
        if (!answered()) {
            closed = false;
            continue;
        }
        lane.committing = false;
        auto [result, failure] = answerOf(*lane.session);
        // A COMMIT that failed ended the transaction: its rows are still the
        // session's, to be written again.
        if (failure) failed(*failure, "commit the grouped updates", {});
        lane.closing = false;
        lane.open = false;
        m_committed += lane.loggedCount;
        lane.logged.clear();
        lane.loggedCount = 0;
    }
    if (closed) m_closing = false;
    return closed;
}

void WriteGroup::abandon() {
    m_open = false;
    m_now = false;
    m_closing = false;
    m_held.clear();
    m_heldRows = 0;
    m_conflict.clear();
    ++m_groupSerial;
    for (std::size_t i = m_lanes.size(); i-- > 0;) {
        Lane& lane = m_lanes[i];
        lane.open = false;
        lane.inFlight.clear();
        lane.sent = false;
        lane.closing = false;
        lane.committing = false;
        lane.logged.clear();
        lane.loggedCount = 0;
        // A session of the group's own that is gone is not used again.
        if (i > 0 && !lane.session->alive()) m_lanes.erase(m_lanes.begin() + static_cast<std::ptrdiff_t>(i));
    }
    m_nextLane = 0;
}

std::size_t WriteGroup::loseDeadSessions() {
    if (!m_open && !m_closing) return 0;
    bool gone = false;
    for (Lane& lane : m_lanes) gone = gone || (lane.open && !lane.committing && lane.session->tryExec("SELECT 1", {}));
    if (!gone) return 0;
    // The group is one: what the other sessions hold goes with it.
    const std::size_t lost = pending();
    for (Lane& lane : m_lanes) {
        if (lane.open && lane.session->alive()) lane.session->tryExec("ROLLBACK", {});
    }
    abandon();
    return lost;
}

void WriteGroup::forget(const void* owner) {
    const auto forgetIn = [&](Batch& batch) {
        std::replace(batch.owners.begin(), batch.owners.end(), owner, static_cast<const void*>(nullptr));
    };
    for (Batch& batch : m_held) forgetIn(batch);
    for (Lane& lane : m_lanes) {
        forgetIn(lane.inFlight);
        for (Batch& batch : lane.logged) forgetIn(batch);
    }
}

bool WriteGroup::inFlight(std::size_t table, RowId row) const {
    const auto holds = [&](const Batch& batch) {
        return batch.table == table && batch.mayHold(row) &&
               std::find(batch.rows.begin(), batch.rows.end(), row) != batch.rows.end();
    };
    return std::any_of(m_lanes.begin(), m_lanes.end(), [&](const Lane& l) { return l.sent && holds(l.inFlight); }) ||
           std::any_of(m_held.begin(), m_held.end(), holds);
}

Result WriteGroup::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        const std::string& doing) {
    finishClose();
    receive(0);
    Result result;
    if (m_open && !m_lanes[0].open) {
        if (auto failure = m_writer.tryExec("BEGIN", {})) failed(*failure, doing, {});
        m_lanes[0].open = true;
    }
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
                     const std::vector<Value>& values, const void* owner, std::uint64_t tag, std::uint64_t renamedIn) {
    // A full group is committed, and a full batch sent, before this row
    // joins: a failure is told by an update that was not made.
    const bool now = !m_neverCommit && refuses(table, columns);
    // A row the closing group wrote is written again once that version is
    // committed; one the open group wrote, once that is (another session
    // may hold it). A group that an update made at once joins is committed
    // before it: a deferred check refuses the COMMIT before that update.
    if (m_closing && renamedIn == m_closingSerial) finishClose();
    if ((renamedIn == m_groupSerial && m_lanes.size() > 1) || (now && m_open && groupRows() >= SERVER_WRITE_GROUP_SIZE))
        commitGroup();
    // While a group closes, the next one's rows are held, its answers
    // looked for now and then; its first batch waits for the close.
    if (m_closing && m_heldRows % CLOSING_LOOK_ROWS == 0) advanceClose(false);
    if (m_heldRows >= BATCH_ROWS) sendHeld();
    begin();
    heldBatch(table, columns).add(row, owner, tag, values.data());
    ++m_heldRows;
    if (now) {
        // An update the schema may refuse is answered before it returns: a
        // refusal is told by the update it refuses.
        m_now = true;
        sendHeld();
        receiveAll();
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

const WriteGroup::Prepared* WriteGroup::preparedFor(Lane& lane, const Batch& batch, bool dense,
                                                    std::optional<Failure>& failure) {
    const std::vector<Oid> wires = wiresOf(batch, m_tables[batch.table]);
    for (const Prepared& p : lane.prepared) {
        if (p.table == batch.table && p.columns == batch.columns && p.wires == wires && p.dense == dense) return &p;
    }
    // A statement of a new shape is prepared once for the session: later
    // batches of it are neither parsed nor planned again.
    Prepared p{batch.table, batch.columns, wires, dense, "tavrolin_update_" + std::to_string(lane.prepared.size() + 1)};
    const std::string sql = batchStatement(batch, m_tables[batch.table], wires, dense, m_neverCommit);
    Result result(PQprepare(lane.session->handle(), p.name.c_str(), sql.c_str(), 0, nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        failure = lane.session->failureOf(result.get());
        return nullptr;
    }
    lane.prepared.push_back(std::move(p));
    return &lane.prepared.back();
}

std::size_t WriteGroup::laneForNext() {
    if (m_now) {
        // An update made at once goes, with what is held before it, through
        // the connection's session only: its group is committed as one, and
        // a refused COMMIT leaves no row after the refused one committed.
        receive(0);
        return 0;
    }
    for (std::size_t k = 0; k < m_lanes.size(); ++k) {
        const std::size_t l = (m_nextLane + k) % m_lanes.size();
        if (!m_lanes[l].sent) {
            m_nextLane = (l + 1) % m_lanes.size();
            return l;
        }
    }
    if (m_lanes.size() < WRITE_SESSIONS && !m_neverCommit && m_connectWriter && !m_moreRefused) {
        // Another session is opened when every one is busy: a group of a
        // few rows never needs one.
        try {
            Lane extra;
            extra.own = std::make_unique<Session>(m_connectWriter());
            extra.session = extra.own.get();
            m_lanes.push_back(std::move(extra));
            m_nextLane = 0;
            return m_lanes.size() - 1;
        } catch (const CDaoException&) {
            // The server takes no more sessions, say: those open do it all.
            m_moreRefused = true;
        }
    }
    // Every session busy: the first to answer takes the statement.
    for (;;) {
        std::vector<pollfd> sockets;
        for (std::size_t l = 0; l < m_lanes.size(); ++l) {
            if (answerIn(m_lanes[l].session->handle())) {
                receive(l);
                m_nextLane = (l + 1) % m_lanes.size();
                return l;
            }
            sockets.push_back({PQsocket(m_lanes[l].session->handle()), POLLIN, 0});
        }
        poll(sockets.data(), sockets.size(), -1);
    }
}

void WriteGroup::sendHeld() {
    // The next group's statements wait for the closing group's COMMITs.
    if (!m_held.empty()) finishClose();
    while (!m_held.empty()) {
        Batch batch = std::move(m_held.front());
        m_held.erase(m_held.begin());
        m_heldRows -= batch.live;
        if (batch.live == 0) continue;
        batch.seq = m_nextSeq++;
        // A session takes one statement at a time: a failure accounts for
        // every row sent.
        const std::size_t l = laneForNext();
        Lane& lane = m_lanes[l];
        std::optional<Failure> failure;
        if (!lane.open) {
            failure = lane.session->tryExec("BEGIN", {});
            lane.open = !failure;
        }
        // A dry run finds each row by itself.
        const std::optional<std::pair<RowId, RowId>> range = m_neverCommit ? std::nullopt : denseRange(batch);
        const Prepared* statement = failure ? nullptr : preparedFor(lane, batch, range.has_value(), failure);
        if (statement == nullptr) failed(*failure, doingFor(batch), std::move(batch));
        batchParameters(batch, statement->wires, range, m_parameters);
        if (PQsendQueryPrepared(lane.session->handle(), statement->name.c_str(),
                                static_cast<int>(m_parameters.values.size()), m_parameters.values.data(),
                                m_parameters.lengths.data(), m_parameters.formats.data(), 1) == 0)
            failed(lane.session->failureOf(nullptr), doingFor(batch), std::move(batch));
        lane.inFlight = std::move(batch);
        lane.sent = true;
    }
}


void WriteGroup::receive(std::size_t l) {
    Lane& lane = m_lanes[l];
    if (!lane.sent) return;
    Batch answered = std::move(lane.inFlight);
    lane.inFlight.clear();
    lane.sent = false;
    auto [result, failure] = answerOf(*lane.session);
    if (failure) failed(*failure, doingFor(answered), std::move(answered));
    takeAnswer(result.get(), lane, answered, !m_neverCommit);
}

void WriteGroup::receiveAll() {
    for (std::size_t l = 0; l < m_lanes.size(); ++l) receive(l);
}

void WriteGroup::takeAnswer(const PGresult* result, Lane& lane, Batch& batch, bool keep) {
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
            ++lane.loggedCount;
            continue;
        }
        if (m_conflict.empty()) m_conflict = "row " + rowName(batch.rows[i]) + " of " + m_tables[batch.table].source;
        // Not written: the log keeps only what a rollback undoes.
        batch.rows[i] = Batch::DEAD;
        --batch.live;
    }
    if (keep) lane.logged.push_back(std::move(batch));
}

std::string WriteGroup::doingFor(const Batch& batch) const {
    return "update " + updates(batch.live) + " of " + m_tables[batch.table].source;
}

void WriteGroup::settle() {
    finishClose();
    sendHeld();
    receiveAll();
    tellConflict();
}

void WriteGroup::commitGroup() {
    finishClose();
    if (!m_open) return;
    sendHeld();
    receiveAll();
    if (m_neverCommit) {
        // A dry run's commit is into its own view of the database: the rows
        // count as written there, and the transaction stays open.
        m_committed += m_lanes[0].loggedCount;
        m_lanes[0].loggedCount = 0;
        return;
    }
    // Every session's COMMIT goes at once, and the server syncs them
    // together; a share committed counts, and a failure leaves the others'
    // to be written again.
    for (Lane& lane : m_lanes) {
        if (lane.open && PQsendQuery(lane.session->handle(), "COMMIT") == 0)
            failed(lane.session->failureOf(nullptr), "commit the grouped updates", {});
    }
    std::optional<Failure> refused;
    for (Lane& lane : m_lanes) {
        if (!lane.open) continue;
        lane.open = false;
        auto [result, failure] = answerOf(*lane.session);
        if (failure) {
            if (!refused) refused = std::move(failure);
            continue;
        }
        m_committed += lane.loggedCount;
        lane.logged.clear();
        lane.loggedCount = 0;
    }
    if (refused) failed(*refused, "commit the grouped updates", {});
    m_open = false;
    ++m_groupSerial;
}

void WriteGroup::commit() {
    // A conflict leaves the transaction as it was: the other rows are
    // committed before it is told.
    commitGroup();
    tellConflict();
}

void WriteGroup::failed(const Failure& failure, const std::string& doing, Batch failing) {
    // The statement that failed first, in the order they were sent, is the
    // one told: the other sessions' answers are read, and what was sent
    // after it is not written again.
    // A COMMIT on its way may have been made: its answer says. One that
    // failed leaves its session's share to be written again.
    for (Lane& lane : m_lanes) {
        if (!lane.committing) continue;
        lane.committing = false;
        lane.closing = false;
        if (answerOf(*lane.session).second) continue;
        lane.open = false;
        m_committed += lane.loggedCount;
        lane.logged.clear();
        lane.loggedCount = 0;
    }
    Failure told = failure;
    std::string toldDoing = doing;
    std::uint64_t failingSeq = failing.live > 0 ? failing.seq : UINT64_MAX;
    std::size_t later = m_heldRows;  // not sent, or sent after the failing statement
    std::vector<Batch> answered;
    for (Lane& lane : m_lanes) {
        if (!lane.sent) continue;
        lane.sent = false;
        Batch batch = std::move(lane.inFlight);
        lane.inFlight.clear();
        auto [result, other] = answerOf(*lane.session);
        if (!other) {
            takeAnswer(result.get(), lane, batch, true);
        } else if (batch.seq < failingSeq) {
            later += failing.live;
            told = *other;
            toldDoing = doingFor(batch);
            failingSeq = batch.seq;
            failing = std::move(batch);
        } else {
            later += batch.live;
        }
    }
    std::vector<Batch> earlier;
    std::size_t all = later + failing.live;
    bool lostConnection = false;
    // A session gone, even one that held nothing yet, is the server ending
    // them: the group goes with it.
    for (Lane& lane : m_lanes) {
        all += lane.loggedCount;
        if (!lane.session->alive()) lostConnection = true;
    }
    const std::string table = failing.live == 0 ? std::string() : m_tables[failing.table].table;
    const auto loseGroup = [&] {
        // The server ends a transaction with its connection: nothing of the
        // group was committed, and every row is as it was before the group.
        for (Lane& lane : m_lanes) {
            if (lane.open && lane.session->alive()) lane.session->tryExec("ROLLBACK", {});
        }
        abandon();
        raise(told, toldDoing,
              all == 0 ? "the connection is lost"
                       : "the connection is lost, and with it the " + updates(all) +
                             " since the last commit (the server rolled them back)");
    };
    if (lostConnection) loseGroup();
    for (Lane& lane : m_lanes) {
        if (lane.open) lane.session->tryExec("ROLLBACK", {});
        lane.open = false;
        for (Batch& batch : lane.logged) {
            if (batch.seq < failingSeq)
                earlier.push_back(std::move(batch));
            else
                later += batch.live;
        }
        lane.logged.clear();
        lane.loggedCount = 0;
    }
    if (m_neverCommit) {
        abandon();
        raise(told, toldDoing, "PostgreSQL rolled the transaction back: the dry run's updates are gone");
    }
    std::sort(earlier.begin(), earlier.end(), [](const Batch& a, const Batch& b) { return a.seq < b.seq; });
    std::optional<Failure> first;
    const std::string what = writeAgain(std::move(earlier), std::move(failing), later, first);
    // A session that only writing again found gone committed nothing.
    if (!m_writer.alive()) loseGroup();
    if (first) told = *first;
    told.message += m_writer.lockHolders(told, table, true);
    abandon();
    raise(told, toldDoing, what);
}

std::optional<Failure> WriteGroup::sendNow(Batch& batch) {
    if (batch.live == 0) return std::nullopt;
    std::optional<Failure> failure;
    const std::optional<std::pair<RowId, RowId>> range = denseRange(batch);
    Lane& lane = m_lanes[0];
    const Prepared* statement = preparedFor(lane, batch, range.has_value(), failure);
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
    takeAnswer(result.get(), lane, copy, false);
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
        m_lanes[0].loggedCount = 0;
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
    const std::size_t total = m_lanes[0].loggedCount;
    if (auto f = m_writer.tryExec("COMMIT", {})) return lost(*f);
    m_committed += total;
    m_lanes[0].loggedCount = 0;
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
