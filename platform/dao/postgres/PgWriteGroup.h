// The write group of a PostgreSQL connection: updates of single rows,
// batched into one prepared statement per table and set of columns, their
// values sent in binary, in a transaction that is committed every
// WRITE_GROUP_SIZE rows.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PgBatch.h"
#include "platform/dao/postgres/PgRowIndex.h"
#include "platform/dao/postgres/PgSession.h"

namespace tavrolin::dao::postgres {

class WriteGroup {
public:
    // With `neverCommit` the group is one transaction that is only ever
    // rolled back (a dry run): commits only send what is batched, and its
    // statements write nothing (they find the rows by ctid and cast the
    // values as updates would), so that it needs only the right to read.
    // `connectWriter` opens another session that writes as `writer` does:
    // a group that sends a statement while every session it has holds one
    // on its way sends it through another (up to four in all), so that the
    // server works on them at once (empty: `writer` alone; a dry run has
    // one session). With `runsAtOnce` runs writing to the server at once,
    // the group opens its share of the sessions, one at least.
    WriteGroup(Session& writer, bool neverCommit, std::function<Session()> connectWriter = {}, int runsAtOnce = 1);

    std::size_t tableOf(const WriteTable& table);

    // Makes sure a group is open; a full group is committed first.
    void begin();
    bool open() const { return m_open; }

    // Runs `sql` inside the group's transaction, on `writer`. A failure rolls
    // PostgreSQL's transaction back: the group's earlier updates are written
    // again and committed before the failure is thrown, which says what
    // became of them.
    Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params, const std::string& doing);

    // REQUIRES: begin().
    // Writes `values` to columns `columns` (indices into the table's) of
    // `row`, batched: the update reaches the server at a later flush, and a
    // second update of a row still batched joins the first. The statement
    // writes the row only if it is still the version that was read (its
    // ctid unchanged): a row that another session changed or removed
    // meanwhile is left as it is, and the flush that finds it throws
    // DAO_ERR_WRITE_CONFLICT naming it, after the other rows were written.
    // `owner` is told the row's new id with `tag` (see renamed). A row that
    // the open group wrote already is written again after a commit, so that
    // every session of the group sees the version it writes: a row whose id
    // `owner` was told while groupSerial() was `renamedIn` (0 for a row
    // whose id it was never told: it was read in a snapshot that no version
    // of the open group is in).
    void add(std::size_t table, RowId row, const std::vector<std::size_t>& columns, const std::vector<Value>& values,
             const void* owner, std::uint64_t tag, std::uint64_t renamedIn);
    // Whether the schema of `table` may refuse an update of `columns`.
    bool refuses(std::size_t table, const std::vector<std::size_t>& columns) const;
    // The same number from a group's beginning to its end, never 0: the ids
    // told meanwhile are versions of that group.
    std::uint64_t groupSerial() const { return m_groupSerial; }
    // Whether an update of `row` is on its way to the server; settle() then
    // brings its answer (and its new row id).
    bool inFlight(std::size_t table, RowId row) const;
    // A statement or a COMMIT is on its way: the writing sessions take
    // nothing else until settle().
    bool busy() const;
    // Sends what is batched; the answers of the last statements are read later.
    void flush();
    // Reads the answers of the statements on their way, if any. Everything
    // else run on the writing sessions must come after this.
    void settle();
    // Sends what is batched and commits (a dry run: only sends).
    void commit();
    // After the connection was lost or the caller gives up: forgets the
    // transactions without a word to the server.
    void abandon();
    // After a read found the server gone: forgets the transactions of the
    // sessions that are gone too; the updates they held, which the server
    // rolled back. The other sessions' updates stay pending.
    std::size_t loseDeadSessions();

    // Updates not committed: the open group's.
    std::size_t pending() const;
    // Updates whose COMMIT was answered.
    std::size_t committed() const { return m_committed; }

    // Told when an update sent gave a row of `owner` a new row id, with the
    // tag the row was added with.
    std::function<void(const void* owner, RowId before, RowId after, std::uint64_t tag)> renamed;
    // A cursor going away: its rows are no longer told of.
    void forget(const void* owner);

private:
    // A statement prepared on a writing session: the batches of one table,
    // one set of columns, and for each column whether its values travel in
    // binary (as the column's own type) or as text the server casts; a
    // dense statement finds its rows by one scan of the pages they span.
    struct Prepared {
        std::size_t table = 0;
        std::vector<std::size_t> columns;
        std::vector<Oid> wires;  // per column: the binary element type, or 0 for text
        bool dense = false;
        std::string name;
    };
    // One writing session of the group, with its share of the open group:
    // its transaction, the statement on its way and the updates it sent.
    struct Lane {
        Session* session = nullptr;
        std::unique_ptr<Session> own;  // a session of the group's own; none for `writer`
        bool open = false;  // its transaction of the open group has begun
        Batch inFlight;     // sent, answer not yet read
        bool inFlightBusy = false;
        // The rows of inFlight, indexed only once a row it may hold is asked
        // about (a walk's next row lies past every row it sent).
        mutable RowIndex inFlightRows;  // key(table, row) -> place in inFlight
        mutable bool inFlightIndexed = false;
        std::vector<Prepared> prepared;
        std::vector<Batch> logged;      // sent in its open transaction (not kept in a dry run)
        std::size_t loggedCount = 0;    // sent in its open transaction, dry run included
        std::size_t rows() const { return loggedCount + (inFlightBusy ? inFlight.live : 0); }
    };

    static std::uint64_t key(std::size_t table, RowId row) {
        return (static_cast<std::uint64_t>(table) << 56) ^ static_cast<std::uint64_t>(row);
    }
    // Runs `step` on the way to taking a row (a full group committed, a
    // full batch sent): a conflict it tells is another row's, kept in
    // m_laterConflict and told once the row has joined, so that the row is
    // never dropped with it.
    void makingRoom(const std::function<void()>& step);
    void tellLaterConflict();
    // add, batched: the update reaches the server at a later flush.
    void addBatched(std::size_t table, RowId row, const std::vector<std::size_t>& columns,
                    const std::vector<Value>& values, const void* owner, std::uint64_t tag, std::uint64_t renamedIn);
    Batch takeBatch();
    void giveBack(Batch&& batch);
    // The batch of m_building for `table` and `columns`, made when missing.
    std::size_t buildingBatch(std::size_t table, const std::vector<std::size_t>& columns);
    // The range of pages to scan for `batch` (see denseRange); none in a dry run.
    std::optional<std::pair<RowId, RowId>> rangeFor(const Batch& batch) const;
    bool isPrepared(const Lane& lane, const Batch& batch, bool dense) const;
    // The prepared statement for `batch` on `lane`, prepared now when it is
    // new; nullptr and `failure` when preparing it failed.
    const Prepared* preparedFor(Lane& lane, const Batch& batch, bool dense, std::optional<Failure>& failure);
    // The lane the next statement goes through: a free one, or one opened
    // now when every one has a statement on its way, or else the first to
    // answer.
    std::size_t laneForNext();
    // Takes the answer of a statement of `lane` that updated `batch`: tells
    // the new row ids, counts the rows written, names in `conflict` the
    // first row it did not write, and keeps the batch (the rows written) in
    // the lane's log when `keep`.
    void takeAnswer(const PGresult* result, Lane& lane, Batch& batch, bool keep, std::string* conflict);
    // Reads every answer of the statement on its way on `lane`, its batch
    // moved into `answered` and its first answer into `result`; the failure,
    // if it failed.
    std::optional<Failure> readInFlight(Lane& lane, Batch& answered, Result& result);
    // The answer of the statement on its way on `lane` (none when none is),
    // its batch moved into `answered`; a failure is handled (and thrown) at once.
    Result receive(std::size_t lane, Batch& answered);
    // Takes in a received answer (see takeAnswer); the conflict it names, or "".
    std::string answer(const PGresult* result, Lane& lane, Batch& answered);
    [[noreturn]] static void conflictFailure(const std::string& conflict);
    static std::exception_ptr conflictError(const std::string& conflict);
    // Begins `lane`'s transaction when it has none; a failure, or nothing.
    std::optional<Failure> beginLane(Lane& lane);
    // Sends `batch` on `lane` and waits for the answer: for writing again.
    std::optional<Failure> sendNow(Lane& lane, Batch& batch);
    // After a failure, every session's transaction rolled back: writes
    // `logged` (the batches sent before the failing one, in their order)
    // again and then the rows of `failed` one by one, stopping at the first
    // that fails, through the first session; commits (see GroupRewrite.h).
    // Says what became of them, and of the `notSent` updates after them,
    // which are lost; `firstFailure` is the failure of one that failed again.
    std::string rewrite(std::vector<Batch> logged, Batch failed, std::size_t notSent,
                        std::optional<Failure>& firstFailure);
    // The steps of writing again, lent to the layer's rewrite.
    class Rewrite;
    // Updates the group took and has not sent: the batches, and the
    // statements of a flush still to go.
    std::size_t notSent() const;
    [[noreturn]] void failed(const Failure& failure, const std::string& doing, std::size_t lane, Batch unsent);
    // What became of a transaction whose COMMIT's answer was lost with its
    // connection, as the server tells it on a new session.
    enum class CommitFate { Committed, RolledBack, InProgress, Unanswered };
    CommitFate fateOf(const std::string& xact) const;
    // Commits `session`'s transaction, its id taken first: the COMMIT's
    // failure, if it failed, and when the connection was lost with it on its
    // way, what the server says became of the transaction (else RolledBack).
    struct CommitEnd {
        std::optional<Failure> failure;
        CommitFate fate = CommitFate::RolledBack;
    };
    CommitEnd commitAsking(Session& session) const;
    // Forgets lane `i`'s share of the group; a second lane whose session is
    // gone goes with it.
    void abandonLane(std::size_t i);
    std::string doingFor(const Batch& batch) const;

    Session& m_writer;
    bool m_neverCommit;
    std::function<Session()> m_connectWriter;
    std::size_t m_sessions;  // the most it writes through
    bool m_moreRefused = false;  // another session could not be opened: those open do it all
    bool m_open = false;
    std::vector<WriteTable> m_tables;
    std::vector<Batch> m_spare;  // cleared batches, their storage kept

    std::vector<Batch> m_building;  // not yet sent
    std::size_t m_buildingRows = 0;  // their rows that are not DEAD
    // Where each row of m_building is: key(table, row) -> batch << 20 |
    // place, built only once a row one of them may hold is asked about (a
    // walk's next row lies past every row it batched) and kept up from then
    // on.
    RowIndex m_batched;
    bool m_batchedIndexed = false;
    std::optional<std::uint32_t> batchedPlace(std::size_t table, RowId row);
    void forgetBatched();
    // Puts each row of `batch` that is not DEAD into `index` under
    // key(table, row), as `high` | its place.
    static void indexRows(const Batch& batch, std::uint32_t high, RowIndex& index);
    std::vector<Batch> m_sending;   // a flush's statements: those from m_sendingNext on not yet sent
    std::size_t m_sendingNext = 0;
    std::vector<Lane> m_lanes;      // the first on `writer`
    std::size_t m_nextLane = 0;
    std::uint64_t m_nextSeq = 0;    // the statements sent, counted
    std::uint64_t m_groupSerial = 1;  // counts the groups begun and ended (see groupSerial)
    BatchParameters m_parameters;
    std::vector<char> m_seen;       // per row of the batch answered
    std::size_t m_committed = 0;
    // The COMMIT that failed, for failed(): its lane and what the server
    // says became of its transaction.
    struct FailedCommit {
        std::size_t lane = 0;
        CommitFate fate = CommitFate::RolledBack;
    };
    std::optional<FailedCommit> m_failedCommit;
    // An update that the schema may refuse is on its way, and its caller
    // waits for the answer: a failure is told as its own.
    bool m_now = false;
    std::exception_ptr m_laterConflict;  // see makingRoom
};

}  // namespace tavrolin::dao::postgres
