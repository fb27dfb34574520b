// Batched updates and grouped commits on PostgreSQL, and writing a group
// again after the server rolled it back (GroupRewrite.h).
#include "platform/dao/postgres/PgWriteGroup.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include <poll.h>

#include "platform/dao/GroupRewrite.h"
#include "platform/dao/postgres/PgValues.h"

namespace tavrolin::dao::postgres {

namespace {

// Rows sent per statement: few round trips and few statements (each costs
// the server its own start, hash of ctids and answer, and this side its
// parameters), statements of bounded size (some 100 kB).
constexpr std::size_t BATCH_ROWS = 3000;

// The sessions a group writes through at most: while one works on a batch
// the run fills the next, and a batch takes the server about twice as long
// as the run takes to fill it; a fourth keeps the server's processors busy
// while a session waits for its answer to travel (four against three on 15
// processors: 0.92 of the time, and the same on two; see docs/performance.md).
constexpr std::size_t WRITE_SESSIONS = 4;

// Batches kept for reuse: a group's worth, for a few sets of columns.
constexpr std::size_t SPARE_BATCHES = 4 * WRITE_GROUP_SIZE / BATCH_ROWS;

// A batch's place in the index of rows batched: its batch and its row.
constexpr unsigned PLACE_BITS = 20;
constexpr std::uint32_t PLACE_MASK = (1u << PLACE_BITS) - 1;

std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

// Whether reading the answer on its way on `conn` would not wait: it is in,
// or the session cannot wait for one (reading tells its failure).
bool answerIn(PGconn* conn) { return PQconsumeInput(conn) == 0 || PQisBusy(conn) == 0; }

}  // namespace

WriteGroup::WriteGroup(Session& writer, bool neverCommit, std::function<Session()> connectWriter, int runsAtOnce)
    : m_writer(writer),
      m_neverCommit(neverCommit),
      m_connectWriter(std::move(connectWriter)),
      m_sessions(std::max<std::size_t>(1, WRITE_SESSIONS / static_cast<std::size_t>(std::max(1, runsAtOnce)))) {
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

Batch WriteGroup::takeBatch() {
    if (m_spare.empty()) return Batch{};
    Batch batch = std::move(m_spare.back());
    m_spare.pop_back();
    return batch;
}

void WriteGroup::giveBack(Batch&& batch) {
    // A group's worth of batches is kept, and no more: what a group needs
    // comes from here, and memory does not grow from group to group.
    if (batch.rows.capacity() == 0 || m_spare.size() >= SPARE_BATCHES) return;
    batch.clear();
    m_spare.push_back(std::move(batch));
}

bool WriteGroup::inFlight(std::size_t table, RowId row) const {
    for (const Lane& lane : m_lanes) {
        if (!lane.inFlightBusy || lane.inFlight.table != table || !lane.inFlight.mayHold(row)) continue;
        if (!lane.inFlightIndexed) {
            indexRows(lane.inFlight, 0, lane.inFlightRows);
            lane.inFlightIndexed = true;
        }
        if (lane.inFlightRows.contains(key(table, row))) return true;
    }
    return false;
}

bool WriteGroup::busy() const {
    for (const Lane& lane : m_lanes) {
        if (lane.inFlightBusy) return true;
    }
    return false;
}

std::size_t WriteGroup::pending() const {
    if (!m_open) return 0;
    std::size_t count = notSent();
    for (const Lane& lane : m_lanes) count += lane.rows();
    return count;
}

void WriteGroup::makingRoom(const std::function<void()>& step) {
    try {
        step();
    } catch (const CDaoException& error) {
        if (error.m_pErrorInfo->m_lErrorCode != DAO_ERR_WRITE_CONFLICT) throw;
        if (!m_laterConflict) m_laterConflict = std::current_exception();
    }
}

void WriteGroup::tellLaterConflict() {
    if (m_laterConflict) std::rethrow_exception(std::exchange(m_laterConflict, nullptr));
}

void WriteGroup::begin() {
    if (m_open && pending() >= WRITE_GROUP_SIZE) makingRoom([&] { commit(); });
    if (m_open) return;
    m_writer.exec("BEGIN", "begin a group of updates");
    m_open = true;
    m_lanes[0].open = true;
    ++m_groupSerial;
    for (Lane& lane : m_lanes) {
        for (Batch& batch : lane.logged) giveBack(std::move(batch));
        lane.logged.clear();
        lane.loggedCount = 0;
    }
}

std::optional<Failure> WriteGroup::beginLane(Lane& lane) {
    if (lane.open) return std::nullopt;
    if (auto failure = lane.session->tryExec("BEGIN", {})) return failure;
    lane.open = true;
    return std::nullopt;
}

void WriteGroup::abandonLane(std::size_t i) {
    Lane& lane = m_lanes[i];
    lane.open = false;
    lane.inFlight.clear();
    lane.inFlightBusy = false;
    lane.inFlightRows.clear();
    lane.inFlightIndexed = false;
    for (Batch& batch : lane.logged) giveBack(std::move(batch));
    lane.logged.clear();
    lane.loggedCount = 0;
    if (i > 0 && !lane.session->alive()) {
        // A session that is gone is not used again; another may be opened.
        m_lanes.erase(m_lanes.begin() + static_cast<std::ptrdiff_t>(i));
        m_nextLane = 0;
    }
}

void WriteGroup::abandon() {
    m_now = false;
    m_laterConflict = nullptr;
    m_open = false;
    for (Batch& batch : m_building) giveBack(std::move(batch));
    m_building.clear();
    m_buildingRows = 0;
    forgetBatched();
    for (Batch& batch : m_sending) giveBack(std::move(batch));
    m_sending.clear();
    m_sendingNext = 0;
    ++m_groupSerial;
    for (std::size_t i = m_lanes.size(); i-- > 0;) abandonLane(i);
}

std::size_t WriteGroup::loseDeadSessions() {
    std::size_t lost = 0;
    for (std::size_t i = m_lanes.size(); i-- > 0;) {
        Lane& lane = m_lanes[i];
        if (!lane.open || !lane.session->tryExec("SELECT 1", {})) continue;
        lost += lane.rows();
        abandonLane(i);
    }
    // A writer that has not begun the open group holds none of it and may
    // still send it; once no session holds any of it and the writer is gone,
    // what was not sent goes too.
    if (std::none_of(m_lanes.begin(), m_lanes.end(), [](const Lane& lane) { return lane.open; }) &&
        m_writer.tryExec("SELECT 1", {})) {
        lost += notSent();
        abandon();
    }
    return lost;
}

void WriteGroup::forget(const void* owner) {
    const auto forgetIn = [&](Batch& batch) {
        for (const void*& o : batch.owners) {
            if (o == owner) o = nullptr;
        }
    };
    for (Batch& batch : m_building) forgetIn(batch);
    for (Batch& batch : m_sending) forgetIn(batch);
    for (Lane& lane : m_lanes) {
        forgetIn(lane.inFlight);
        for (Batch& batch : lane.logged) forgetIn(batch);
    }
}

Result WriteGroup::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        const std::string& doing) {
    settle();
    if (m_open && !m_lanes[0].open) {
        if (auto failure = beginLane(m_lanes[0])) failed(*failure, doing, 0, {});
    }
    Result result;
    if (auto failure = m_writer.tryExec(sql, params, &result)) failed(*failure, doing, 0, {});
    return result;
}

std::size_t WriteGroup::buildingBatch(std::size_t table, const std::vector<std::size_t>& columns) {
    for (std::size_t b = 0; b < m_building.size(); ++b) {
        if (m_building[b].table == table && m_building[b].columns == columns) return b;
    }
    Batch batch = takeBatch();
    batch.table = table;
    batch.columns = columns;
    m_building.push_back(std::move(batch));
    return m_building.size() - 1;
}

void WriteGroup::indexRows(const Batch& batch, std::uint32_t high, RowIndex& index) {
    for (std::size_t at = 0; at < batch.rows.size(); ++at) {
        if (batch.rows[at] != Batch::DEAD) index.set(key(batch.table, batch.rows[at]), high | static_cast<std::uint32_t>(at));
    }
}

void WriteGroup::forgetBatched() {
    m_batched.clear();
    m_batchedIndexed = false;
}

std::optional<std::uint32_t> WriteGroup::batchedPlace(std::size_t table, RowId row) {
    if (std::none_of(m_building.begin(), m_building.end(), [&](const Batch& b) { return b.mayHold(row); }))
        return std::nullopt;
    if (!m_batchedIndexed) {
        for (std::size_t b = 0; b < m_building.size(); ++b)
            indexRows(m_building[b], static_cast<std::uint32_t>(b << PLACE_BITS), m_batched);
        m_batchedIndexed = true;
    }
    return m_batched.find(key(table, row));
}

bool WriteGroup::refuses(std::size_t table, const std::vector<std::size_t>& columns) const {
    const WriteTable& t = m_tables[table];
    if (t.refusesAny) return true;
    return std::any_of(columns.begin(), columns.end(), [&](std::size_t c) { return c < t.refuses.size() && t.refuses[c] != 0; });
}

void WriteGroup::add(std::size_t table, RowId row, const std::vector<std::size_t>& columns,
                     const std::vector<Value>& values, const void* owner, std::uint64_t tag, std::uint64_t renamedIn) {
    if (!m_neverCommit && refuses(table, columns)) {
        // An update that the schema may refuse goes by itself and is
        // answered before it returns, and a full group is committed before
        // it joins (a deferred check refuses the COMMIT): a refusal is told
        // by the update it refuses, and no row after it is written.
        if (m_open && pending() >= WRITE_GROUP_SIZE) makingRoom([&] { commit(); });
        makingRoom([&] {
            flush();
            settle();
        });
        m_now = true;
        addBatched(table, row, columns, values, owner, tag, renamedIn);
        flush();
        settle();
        m_now = false;
    } else {
        addBatched(table, row, columns, values, owner, tag, renamedIn);
    }
    tellLaterConflict();
}

void WriteGroup::addBatched(std::size_t table, RowId row, const std::vector<std::size_t>& columns,
                            const std::vector<Value>& values, const void* owner, std::uint64_t tag,
                            std::uint64_t renamedIn) {
    const std::uint64_t k = key(table, row);
    // A full batch is sent, and a full group committed, before this row
    // joins: a failure is told by an update that was not made, and every
    // update that returned is one of the rows the failure accounts for or
    // was kept.
    if (auto place = batchedPlace(table, row)) {
        // A second update of a row still batched joins the first.
        Batch* batch = &m_building[*place >> PLACE_BITS];
        std::size_t at = *place & PLACE_MASK;
        std::vector<std::size_t> joined = batch->columns;
        for (std::size_t c : columns) {
            if (std::find(joined.begin(), joined.end(), c) == joined.end()) joined.push_back(c);
        }
        if (joined.size() != batch->columns.size()) {
            // The row now writes more columns: it moves to their batch.
            std::vector<Value> merged(batch->valuesOf(at), batch->valuesOf(at) + batch->columns.size());
            merged.resize(joined.size());
            const void* rowOwner = batch->owners[at];
            const std::uint64_t rowTag = batch->tags[at];
            batch->rows[at] = Batch::DEAD;
            --batch->live;
            const std::size_t b = buildingBatch(table, joined);
            batch = &m_building[b];
            at = batch->rows.size();
            batch->add(row, rowOwner, rowTag, merged.data());
            m_batched.set(k, static_cast<std::uint32_t>(b << PLACE_BITS | at));
        }
        Value* into = batch->valuesOf(at);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::size_t j = static_cast<std::size_t>(
                std::find(batch->columns.begin(), batch->columns.end(), columns[i]) - batch->columns.begin());
            into[j] = values[i];
        }
        return;
    }
    // A row this group wrote already, through any of its sessions, is
    // written again once that version is committed: a session sees no other
    // session's version before it is.
    if (renamedIn == m_groupSerial && m_connectWriter && !m_neverCommit) makingRoom([&] { commit(); });
    if (m_buildingRows >= BATCH_ROWS) makingRoom([&] { flush(); });
    begin();
    const std::size_t b = buildingBatch(table, columns);
    Batch& batch = m_building[b];
    if (m_batchedIndexed) m_batched.set(k, static_cast<std::uint32_t>(b << PLACE_BITS | batch.rows.size()));
    batch.add(row, owner, tag, values.data());
    ++m_buildingRows;
}

std::optional<std::pair<RowId, RowId>> WriteGroup::rangeFor(const Batch& batch) const {
    // A dry run finds each row by itself.
    if (m_neverCommit) return std::nullopt;
    return denseRange(batch);
}

bool WriteGroup::isPrepared(const Lane& lane, const Batch& batch, bool dense) const {
    const std::vector<Oid> wires = wiresOf(batch, m_tables[batch.table]);
    for (const Prepared& p : lane.prepared) {
        if (p.table == batch.table && p.columns == batch.columns && p.wires == wires && p.dense == dense) return true;
    }
    return false;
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
    Result result(PQprepare(lane.session->handle(), p.name.c_str(), batchStatement(batch, m_tables[batch.table], wires, p.dense, m_neverCommit).c_str(), 0,
                            nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        failure = lane.session->failureOf(result.get());
        return nullptr;
    }
    lane.prepared.push_back(std::move(p));
    return &lane.prepared.back();
}

void WriteGroup::takeAnswer(const PGresult* result, Lane& lane, Batch& batch, bool keep, std::string* conflict) {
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
                    if (batch.rows[i] != Batch::DEAD) places.set(static_cast<std::uint64_t>(batch.rows[i]),
                                                                 static_cast<std::uint32_t>(i));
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
        if (conflict != nullptr && conflict->empty())
            *conflict = "row " + rowName(batch.rows[i]) + " of " + m_tables[batch.table].source;
        // Not written: the log keeps only what a rollback undoes.
        batch.rows[i] = Batch::DEAD;
        --batch.live;
    }
    if (keep)
        lane.logged.push_back(std::move(batch));
    else
        giveBack(std::move(batch));
}

std::string WriteGroup::doingFor(const Batch& batch) const {
    return "update " + updates(batch.live) + " of " + m_tables[batch.table].source;
}

std::size_t WriteGroup::laneForNext() {
    const auto freeLane = [&]() -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < m_lanes.size(); ++k) {
            const std::size_t l = (m_nextLane + k) % m_lanes.size();
            if (!m_lanes[l].inFlightBusy) return l;
        }
        return std::nullopt;
    };
    std::optional<std::size_t> lane = freeLane();
    if (!lane && m_lanes.size() < m_sessions && !m_neverCommit && m_connectWriter && !m_moreRefused) {
        // Another session is opened when every one is busy: a group of a few
        // rows never needs one.
        try {
            Lane extra;
            extra.own = std::make_unique<Session>(m_connectWriter());
            extra.session = extra.own.get();
            m_lanes.push_back(std::move(extra));
            lane = m_lanes.size() - 1;
        } catch (const CDaoException&) {
            // The server takes no more sessions, say: those open do it all.
            m_moreRefused = true;
        }
    }
    // Every session busy: the first to answer takes the statement.
    while (!lane) {
        std::vector<pollfd> sockets;
        for (std::size_t l = 0; l < m_lanes.size() && !lane; ++l) {
            PGconn* conn = m_lanes[l].session->handle();
            // A session whose answer is in, or that cannot wait for one, is
            // the one: reading its answer tells what became of it.
            if (answerIn(conn)) lane = l;
            sockets.push_back({PQsocket(conn), POLLIN, 0});
        }
        if (!lane) poll(sockets.data(), sockets.size(), -1);
    }
    m_nextLane = (*lane + 1) % m_lanes.size();
    return *lane;
}

void WriteGroup::flush() {
    if (m_buildingRows == 0) {
        for (Batch& batch : m_building) giveBack(std::move(batch));
        m_building.clear();
        forgetBatched();
        return;
    }
    // A conflict in an earlier statement leaves the transactions as they
    // were: these rows are sent all the same, and the conflict told after them.
    std::exception_ptr conflict;
    const auto keepConflict = [&](const std::string& text) {
        if (!text.empty() && !conflict) conflict = conflictError(text);
    };
    for (Batch& batch : m_building) {
        if (batch.live > 0)
            m_sending.push_back(std::move(batch));
        else
            giveBack(std::move(batch));
    }
    m_building.clear();
    m_buildingRows = 0;
    forgetBatched();
    for (m_sendingNext = 0; m_sendingNext < m_sending.size();) {
        // Each statement's parameters are ready before the answer of the one
        // on its way on its session is read, and it goes at once, before
        // that answer is taken in: the server waits for this side as little
        // as it can.
        const std::size_t l = laneForNext();
        Lane& lane = m_lanes[l];
        Batch& part = m_sending[m_sendingNext];
        const std::optional<std::pair<RowId, RowId>> range = rangeFor(part);
        std::optional<Failure> failure;
        // Beginning a transaction or preparing a statement needs the session
        // to itself.
        if (!lane.open || !isPrepared(lane, part, range.has_value())) {
            Batch answered;
            Result previous = receive(l, answered);
            if (previous) keepConflict(answer(previous.get(), lane, answered));
            failure = beginLane(lane);
        }
        const Prepared* statement = failure ? nullptr : preparedFor(lane, part, range.has_value(), failure);
        if (statement == nullptr) {
            Batch unsent = std::move(part);
            unsent.seq = m_nextSeq++;
            ++m_sendingNext;
            const std::string doing = doingFor(unsent);
            failed(*failure, doing, l, std::move(unsent));
        }
        batchParameters(part, statement->wires, range, m_parameters);
        // The statement on its way is answered while these rows are still
        // the group's batches, so that a failure accounts for them too.
        Batch answered;
        Result previous = receive(l, answered);
        Batch sending = std::move(part);
        ++m_sendingNext;
        const bool sent = PQsendQueryPrepared(lane.session->handle(), statement->name.c_str(),
                                              static_cast<int>(m_parameters.values.size()), m_parameters.values.data(),
                                              m_parameters.lengths.data(), m_parameters.formats.data(), 1) != 0;
        if (previous) keepConflict(answer(previous.get(), lane, answered));
        if (!sent) {
            const std::string doing = doingFor(sending);
            sending.seq = m_nextSeq++;
            failed(lane.session->failureOf(nullptr), doing, l, std::move(sending));
        }
        lane.inFlightRows.clear();
        lane.inFlightIndexed = false;
        sending.seq = m_nextSeq++;
        lane.inFlight = std::move(sending);
        lane.inFlightBusy = true;
    }
    // Every batch of m_sending has gone on its way: only their shells are left.
    m_sending.clear();
    m_sendingNext = 0;
    if (conflict) std::rethrow_exception(conflict);
}

std::size_t WriteGroup::notSent() const {
    std::size_t count = m_buildingRows;
    for (std::size_t i = m_sendingNext; i < m_sending.size(); ++i) count += m_sending[i].live;
    return count;
}

std::optional<Failure> WriteGroup::readInFlight(Lane& lane, Batch& answered, Result& result) {
    answered = std::move(lane.inFlight);
    lane.inFlight.clear();
    lane.inFlightBusy = false;
    lane.inFlightRows.clear();
    lane.inFlightIndexed = false;
    std::optional<Failure> failure;
    while (Result next{PQgetResult(lane.session->handle())}) {
        const ExecStatusType status = PQresultStatus(next.get());
        if (!failure && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            failure = lane.session->failureOf(next.get());
        if (!result) result = std::move(next);
    }
    if (!result && !failure) failure = lane.session->failureOf(nullptr);
    return failure;
}

Result WriteGroup::receive(std::size_t l, Batch& answered) {
    Lane& lane = m_lanes[l];
    if (!lane.inFlightBusy) return Result();
    Result result;
    if (const std::optional<Failure> failure = readInFlight(lane, answered, result)) {
        const std::string doing = doingFor(answered);
        failed(*failure, doing, l, std::move(answered));
    }
    return result;
}

std::string WriteGroup::answer(const PGresult* result, Lane& lane, Batch& answered) {
    std::string conflict;
    takeAnswer(result, lane, answered, !m_neverCommit, &conflict);
    return conflict;
}

std::exception_ptr WriteGroup::conflictError(const std::string& conflict) {
    try {
        conflictFailure(conflict);
    } catch (const CDaoException&) {
        return std::current_exception();
    }
}

void WriteGroup::conflictFailure(const std::string& conflict) {
    fail(DAO_ERR_WRITE_CONFLICT, ENGINE,
         "Failure during 'update " + conflict +
             "': another session changed or removed the row after it was read; it was left as that session "
             "wrote it, and the other updates are kept and will be committed");
}

void WriteGroup::settle() {
    // Every lane's answer is read, a conflict told after the others.
    std::string conflict;
    for (std::size_t l = 0; l < m_lanes.size(); ++l) {
        Batch answered;
        Result result = receive(l, answered);
        if (!result) continue;
        const std::string text = answer(result.get(), m_lanes[l], answered);
        if (conflict.empty()) conflict = text;
    }
    if (!conflict.empty()) conflictFailure(conflict);
}

std::optional<Failure> WriteGroup::sendNow(Lane& lane, Batch& batch) {
    if (batch.live == 0) return std::nullopt;
    std::optional<Failure> failure;
    const std::optional<std::pair<RowId, RowId>> range = rangeFor(batch);
    const Prepared* statement = preparedFor(lane, batch, range.has_value(), failure);
    if (statement == nullptr) return failure;
    batchParameters(batch, statement->wires, range, m_parameters);
    Result result(PQexecPrepared(lane.session->handle(), statement->name.c_str(),
                                 static_cast<int>(m_parameters.values.size()), m_parameters.values.data(),
                                 m_parameters.lengths.data(), m_parameters.formats.data(), 1));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return lane.session->failureOf(result.get());
    Batch copy = takeBatch();
    copy.table = batch.table;
    copy.columns = batch.columns;
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        if (batch.rows[i] != Batch::DEAD) copy.add(batch.rows[i], batch.owners[i], batch.tags[i], batch.valuesOf(i));
    }
    takeAnswer(result.get(), lane, copy, false, nullptr);
    return std::nullopt;
}

void WriteGroup::commit() {
    if (!m_open) return;
    // A conflict leaves the transactions as they were: the other rows are
    // committed before it is told.
    std::exception_ptr conflict;
    try {
        flush();
        settle();
    } catch (const CDaoException& error) {
        if (error.m_pErrorInfo->m_lErrorCode != DAO_ERR_WRITE_CONFLICT || !m_open) throw;
        conflict = std::current_exception();
        flush();
        settle();
    }
    if (m_neverCommit) {
        // A dry run's commit is into its own view of the database: the rows
        // count as written there, and the transaction stays open.
        m_committed += m_lanes[0].loggedCount;
        m_lanes[0].loggedCount = 0;
        if (conflict) std::rethrow_exception(conflict);
        tellLaterConflict();
        return;
    }
    // The other sessions first, the one that holds the run lock last.
    for (std::size_t l = m_lanes.size(); l-- > 0;) {
        Lane& lane = m_lanes[l];
        if (!lane.open) continue;
        const std::size_t count = lane.loggedCount;
        // A session that wrote nothing has nothing to ask about.
        const CommitEnd end = count > 0 ? commitAsking(*lane.session) : CommitEnd{lane.session->tryExec("COMMIT", {})};
        if (end.failure) {
            m_failedCommit = FailedCommit{l, end.fate};
            failed(*end.failure, "commit the grouped updates", l, {});
        }
        lane.open = false;
        m_committed += count;
        for (Batch& batch : lane.logged) giveBack(std::move(batch));
        lane.logged.clear();
        lane.loggedCount = 0;
    }
    m_open = false;
    ++m_groupSerial;
    if (conflict) std::rethrow_exception(conflict);
    tellLaterConflict();
}

void WriteGroup::failed(const Failure& failure, const std::string& doing, std::size_t l, Batch unsent) {
    // The statement that failed first, in the order they were sent, is the
    // one told: the other sessions' answers are read, and a later statement
    // of theirs that failed too is one more of those lost after it.
    const std::optional<FailedCommit> failedCommit = std::exchange(m_failedCommit, std::nullopt);
    Failure told = failure;
    Batch failing = std::move(unsent);
    std::uint64_t failingSeq = failing.live > 0 ? failing.seq : UINT64_MAX;
    std::size_t failingLane = l;
    std::vector<Batch> after;  // sent after the failing one: not written
    for (std::size_t i = 0; i < m_lanes.size(); ++i) {
        Lane& lane = m_lanes[i];
        if (i == l || !lane.inFlightBusy) continue;
        Batch answered;
        Result result;
        const std::optional<Failure> other = readInFlight(lane, answered, result);
        if (!other) {
            takeAnswer(result.get(), lane, answered, true, nullptr);
        } else if (answered.seq < failingSeq) {
            after.push_back(std::move(failing));
            told = *other;
            failing = std::move(answered);
            failingSeq = failing.seq;
            failingLane = i;
        } else {
            after.push_back(std::move(answered));
        }
    }
    // The session that failed, or any that holds some of the group, or the
    // first, which would write it again.
    bool lostConnection = l < m_lanes.size() && !m_lanes[l].session->alive();
    for (const Lane& lane : m_lanes) {
        if ((lane.open || lane.session == &m_writer) && !lane.session->alive()) lostConnection = true;
    }
    // Every update the group took counts: those answered, the statements
    // that failed or went after, and those not sent yet, the next group's
    // rows batched while this one closed among them. The run ends at the
    // failing row, so none of them is written.
    const std::size_t later = notSent();
    std::size_t all = failing.live + later;
    for (const Batch& batch : after) all += batch.live;
    for (const Lane& lane : m_lanes) all += lane.loggedCount;
    const std::string table = failing.live == 0 ? std::string() : m_tables[failing.table].table;
    const std::string toldDoing = failingLane == l ? doing : doingFor(failing);
    if (lostConnection) {
        // The server ends a transaction with its connection, and the group
        // goes with it: every row is as it was before the group, except
        // those of a session whose COMMIT the server may have carried out
        // before the connection went, which the server is asked about.
        const CommitFate fate =
            failedCommit && failedCommit->lane == l && l < m_lanes.size() ? failedCommit->fate : CommitFate::RolledBack;
        const std::size_t inDoubt = fate == CommitFate::RolledBack ? 0 : m_lanes[l].loggedCount;
        if (fate == CommitFate::Committed) m_committed += inDoubt;
        for (Lane& lane : m_lanes) {
            if (lane.open && lane.session->alive()) lane.session->tryExec("ROLLBACK", {});
        }
        abandon();
        const std::size_t rolledBack = all - inDoubt;
        std::string said = rolledBack == 0 ? "the connection is lost"
                                           : "the connection is lost, and with it the " + updates(rolledBack) +
                                                 " since the last commit (the server rolled them back)";
        if (fate == CommitFate::Committed)
            said += "; the server committed the " + updates(inDoubt) +
                    " of the session whose COMMIT was on its way before the connection was lost";
        else if (fate != CommitFate::RolledBack)
            said += "; whether the server committed the " + updates(inDoubt) +
                    " of the session whose COMMIT was on its way is not known (" +
                    (fate == CommitFate::Unanswered ? "the server could not be asked"
                                                    : "the server had not yet ended that transaction") +
                    "), and they are not counted as committed";
        raise(told, toldDoing, said);
    }
    if (m_neverCommit) {
        m_writer.tryExec("ROLLBACK", {});
        abandon();
        raise(told, toldDoing, "PostgreSQL rolled the transaction back: the dry run's updates are gone");
    }
    // Every session's transaction is rolled back, and what the group wrote
    // before the failing statement is written again, in the order it was
    // sent, by the first session.
    std::vector<Batch> earlier;
    std::size_t lostAfter = 0;
    for (Lane& lane : m_lanes) {
        if (lane.open) lane.session->tryExec("ROLLBACK", {});
        lane.open = false;
        for (Batch& batch : lane.logged) {
            if (batch.seq < failingSeq)
                earlier.push_back(std::move(batch));
            else
                lostAfter += batch.live;
        }
        lane.logged.clear();
        lane.loggedCount = 0;
    }
    for (const Batch& batch : after) lostAfter += batch.live;
    std::sort(earlier.begin(), earlier.end(), [](const Batch& a, const Batch& b) { return a.seq < b.seq; });
    std::optional<Failure> first;
    const std::string what = rewrite(std::move(earlier), std::move(failing), later + lostAfter, first);
    if (first) told = *first;
    told.message += m_lanes[failingLane < m_lanes.size() ? failingLane : 0].session->lockHolders(told, table, true);
    abandon();
    raise(told, toldDoing, what);
}

WriteGroup::CommitEnd WriteGroup::commitAsking(Session& session) const {
    // The transaction's id is known before its COMMIT goes: should the
    // answer be lost with the connection, the server is asked on another
    // session whether it committed.
    Result id;
    if (auto failure = session.tryExec("SELECT pg_current_xact_id()::text", {}, &id)) return {failure};
    const std::string xact = PQgetvalue(id.get(), 0, 0);
    CommitEnd end{session.tryExec("COMMIT", {})};
    if (end.failure && !session.alive()) end.fate = fateOf(xact);
    return end;
}

WriteGroup::CommitFate WriteGroup::fateOf(const std::string& xact) const {
    try {
        Session asking = Session::connect(m_writer.name(), m_writer.lockTimeoutMs());
        Result status;
        if (asking.tryExec("SELECT pg_xact_status($1::xid8)", {xact}, &status) || PQgetisnull(status.get(), 0, 0))
            return CommitFate::Unanswered;
        const std::string_view text = PQgetvalue(status.get(), 0, 0);
        if (text == "committed") return CommitFate::Committed;
        if (text == "aborted") return CommitFate::RolledBack;
        // Its session's end is not yet known to the server: the COMMIT
        // may still be carried out, or not.
        return CommitFate::InProgress;
    } catch (const CDaoException&) {
        return CommitFate::Unanswered;
    }
}

// The units are the batches sent before the failing one, each behind a
// savepoint, and then the failing batch's rows one at a time, all on the
// first session.
class WriteGroup::Rewrite final : public RewriteSteps<Failure> {
public:
    Rewrite(WriteGroup& group, std::vector<Batch>& logged, const Batch& failing)
        : m_owner(group), m_lane(group.m_lanes[0]), m_session(*m_lane.session), m_logged(logged), m_failing(failing) {
        for (std::size_t i = 0; i < failing.rows.size(); ++i)
            if (failing.rows[i] != Batch::DEAD) m_live.push_back(i);
        m_one.table = failing.table;
        m_one.columns = failing.columns;
    }

    std::size_t units() const override { return m_logged.size(); }
    std::size_t rowsOf(std::size_t unit) const override { return m_logged[unit].live; }
    std::size_t failingRows() const override { return m_live.size(); }
    bool hasSavepoints() const override { return true; }

    std::optional<Failure> begin() override {
        if (auto f = m_session.tryExec("BEGIN", {})) return f;
        m_lane.open = true;
        // Deferred checks are made at each statement, so that one that
        // refused the COMMIT refuses the statement of its row: the rows
        // before it are kept.
        return m_session.tryExec("SET CONSTRAINTS ALL IMMEDIATE", {});
    }
    std::optional<Failure> savepoint() override { return m_session.tryExec("SAVEPOINT tavrolin_rewrite", {}); }
    void release() override { m_session.tryExec("RELEASE SAVEPOINT tavrolin_rewrite", {}); }
    std::optional<Failure> rollbackToSavepoint() override {
        return m_session.tryExec("ROLLBACK TO SAVEPOINT tavrolin_rewrite", {});
    }
    std::optional<Failure> writeUnit(std::size_t unit) override { return m_owner.sendNow(m_lane, m_logged[unit]); }
    std::optional<Failure> writeFailingRow(std::size_t r) override {
        const std::size_t i = m_live[r];
        m_one.clear();
        m_one.add(m_failing.rows[i], m_failing.owners[i], m_failing.tags[i], m_failing.valuesOf(i));
        std::optional<Failure> f = m_owner.sendNow(m_lane, m_one);
        if (f) f->message += " [row " + rowName(m_failing.rows[i]) + " of " + m_owner.m_tables[m_one.table].source + "]";
        return f;
    }
    // A COMMIT whose answer is lost with the connection is asked about, as
    // a group's is: what the server committed is kept and counted.
    std::optional<Failure> commit() override {
        CommitEnd end = m_owner.commitAsking(m_session);
        std::optional<Failure>& f = end.failure;
        if (!f) return f;
        switch (end.fate) {
        case CommitFate::Committed:
            return std::nullopt;
        case CommitFate::RolledBack:
            break;
        case CommitFate::InProgress:
            f->message += "; whether the server committed them is not known (it had not yet ended that transaction)";
            break;
        case CommitFate::Unanswered:
            f->message += "; whether the server committed them is not known (it could not be asked)";
            break;
        }
        return f;
    }
    // A failed statement leaves the transaction open (aborted) for a
    // rollback to the savepoint; a failed COMMIT ends it, and so does the
    // connection's end.
    bool stillOpen() const override {
        return m_session.alive() && PQtransactionStatus(m_session.handle()) != PQTRANS_IDLE;
    }
    void rollback() override { m_session.tryExec("ROLLBACK", {}); }
    std::string describe(const Failure& f) const override { return f.message + " (SQLSTATE " + f.sqlstate + ")"; }

private:
    WriteGroup& m_owner;
    Lane& m_lane;
    Session& m_session;
    std::vector<Batch>& m_logged;
    const Batch& m_failing;
    std::vector<std::size_t> m_live;  // the places of the failing batch's rows
    Batch m_one;
};

std::string WriteGroup::rewrite(std::vector<Batch> logged, Batch failedBatch, std::size_t notSentCount,
                                std::optional<Failure>& firstFailure) {
    Lane& lane = m_lanes[0];
    lane.inFlight.clear();
    lane.inFlightBusy = false;
    Rewrite steps(*this, logged, failedBatch);
    const RewriteOutcome<Failure> outcome = rewriteGroup(
        steps, {.rolledBack = "PostgreSQL rolled the transaction back", .later = notSentCount, .failingRowTold = m_now});
    firstFailure = outcome.stoppedBy;
    switch (outcome.end) {
    case RewriteEnd::Committed:
        m_committed += lane.loggedCount;
        lane.open = false;
        lane.loggedCount = 0;
        break;
    case RewriteEnd::Lost:
    case RewriteEnd::Pending:  // a failed COMMIT ends the transaction: not met here
        lane.open = false;
        lane.loggedCount = 0;
        break;
    case RewriteEnd::Empty:
        break;
    }
    return outcome.said;
}

}  // namespace tavrolin::dao::postgres
