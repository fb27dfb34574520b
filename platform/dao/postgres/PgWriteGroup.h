// The write group of a PostgreSQL connection: updates of single rows, held
// back in batches of one table and set of columns, each batch written by one
// prepared UPDATE ... FROM unnest(...) with its values in binary, in a
// transaction committed every SERVER_WRITE_GROUP_SIZE rows.
//
// A batch goes through a writing session with no statement on its way: the
// connection's own, or one of the group's own opened when every session is
// busy (up to three; the server writes one batch per session at once while
// the run fills the next). A full group closes without holding up the run:
// its last statements go before the next row joins, each session's COMMIT
// as soon as its statement is answered, and meanwhile the next group's rows
// are held, none of them sent before every COMMIT is answered. An update
// that the table's schema may refuse goes by itself and is answered before
// it returns (see WriteTable::refuses), so that a refusal is told by the
// update it refuses.
// On any failure the server ends the transactions; the group is then written
// again through the connection's session in the order it was sent, up to
// the row that fails again, and committed, and the failure says what became
// of every update of the group.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PgBatch.h"
#include "platform/dao/postgres/PgSession.h"

namespace tavrolin::dao::postgres {

class WriteGroup {
public:
    // With `neverCommit` the group is one transaction that is only ever
    // rolled back (a dry run): commits only send what is batched, and its
    // statements write nothing (they find the rows by ctid and cast the
    // values as updates would), so that it needs only the right to read.
    // `connectWriter` opens another session that writes as `writer` does
    // (empty: `writer` alone; a dry run has one session).
    WriteGroup(Session& writer, bool neverCommit, std::function<Session()> connectWriter = {});

    std::size_t tableOf(const WriteTable& table);

    // Makes sure a group is open; a full group is closed first (see above).
    void begin();
    bool open() const { return m_open; }

    // Runs `sql` inside the group's transaction. A failure is handled as a
    // failed update: the group's earlier updates are written again and
    // committed before it is thrown, which says what became of them.
    Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params, const std::string& doing);

    // Whether the schema of `table` may refuse an update of `columns`.
    bool refuses(std::size_t table, const std::vector<std::size_t>& columns) const;

    // REQUIRES: begin().
    // Writes `values` to columns `columns` (indices into the table's) of
    // `row`. The statement writes the row only if it is still the version
    // that was read (its ctid unchanged): a row that another session changed
    // or removed meanwhile is left as it is, and DAO_ERR_WRITE_CONFLICT,
    // naming it, is thrown once the other rows are written, by a later call
    // (this row joins the group all the same). `owner` is told the row's new
    // id with `tag` (see renamed). A row that the open group wrote already
    // (`renamedIn` is groupSerial() of when its id was told) is written again
    // once that version is committed, when the group writes through more
    // than one session: a session sees no other's version before that.
    void add(std::size_t table, RowId row, const std::vector<std::size_t>& columns, const std::vector<Value>& values,
             const void* owner, std::uint64_t tag, std::uint64_t renamedIn);
    // The same number from a group's beginning to its end, never 0.
    std::uint64_t groupSerial() const { return m_groupSerial; }
    // Whether an update of `row` is held or on its way; settle() then
    // brings its new row id.
    bool inFlight(std::size_t table, RowId row) const;
    // A statement is on its way: the writing sessions take nothing else
    // until settle().
    bool busy() const;
    // Sends what is held and reads the answer; a conflict met is thrown.
    void settle();
    // Sends what is held and commits (a dry run: only sends).
    void commit();
    // Forgets the group without a word to the server.
    void abandon();
    // After a read found the server gone: when a writing session is gone
    // too, forgets the group, which the server rolled back; its updates.
    std::size_t loseDeadSessions();

    // Updates not committed.
    std::size_t pending() const;
    // Updates whose COMMIT was answered.
    std::size_t committed() const { return m_committed; }

    // Told when an update sent gave a row of `owner` a new row id, with the
    // tag the row was added with.
    std::function<void(const void* owner, RowId before, RowId after, std::uint64_t tag)> renamed;
    // A cursor going away: its rows are no longer told of.
    void forget(const void* owner);

private:
    // A statement prepared on the session: the batches of one table, one
    // set of columns, their values' wire types, and whether it finds its
    // rows by one scan of the pages they span.
    struct Prepared {
        std::size_t table = 0;
        std::vector<std::size_t> columns;
        std::vector<Oid> wires;
        bool dense = false;
        std::string name;
    };

    // One writing session and its share of the open group.
    struct Lane {
        Session* session = nullptr;
        std::unique_ptr<Session> own;  // a session of the group's own; none for the connection's
        bool open = false;             // its transaction of the open group has begun
        Batch inFlight;                // sent, answer not yet read
        bool sent = false;
        bool closing = false;     // it holds a share of the closing group
        bool committing = false;  // the COMMIT of that share is on its way
        std::vector<Prepared> prepared;
        std::vector<Batch> logged;     // answered in its open transaction (none in a dry run)
        std::size_t loggedCount = 0;   // their rows, a dry run's too
        std::size_t rows() const { return loggedCount + (sent ? inFlight.live : 0); }
    };

    Batch& heldBatch(std::size_t table, const std::vector<std::size_t>& columns);
    // The prepared statement for `batch` on `lane`, prepared now when it is new.
    const Prepared* preparedFor(Lane& lane, const Batch& batch, bool dense, std::optional<Failure>& failure);
    // The lane the next statement goes through: a free one, one opened now
    // when every one is busy, or else the first to answer (its answer read).
    std::size_t laneForNext();
    // Sends every batch held.
    void sendHeld();
    // Reads the answer of the statement on its way on `lane`, if any.
    void receive(std::size_t lane);
    void receiveAll();
    // Takes a statement's answer: tells the new row ids, counts the rows
    // written, keeps the first row not written as the conflict to tell, and
    // logs the batch (the rows written) for writing again.
    void takeAnswer(const PGresult* result, Lane& lane, Batch& batch, bool keep);
    // Sends what is held, commits, and keeps a conflict for tellConflict.
    void commitGroup();
    // The rows of the open group: while another closes, those held.
    std::size_t groupRows() const { return m_closing ? m_heldRows : pending(); }
    // Sends the full group's last statements and, through each session
    // that is answered, its COMMIT: the group is closing.
    void closeGroup();
    // Takes the closing group's answers that are in (all of them, waiting,
    // with `wait`), sending each session's COMMIT once its statement is
    // answered; whether the group is closed.
    bool advanceClose(bool wait);
    void finishClose() { advanceClose(true); }
    void tellConflict();
    // Sends `batch` through the connection's session and waits for its
    // answer: for writing again.
    std::optional<Failure> sendNow(Batch& batch);
    // The server rolled the group back: writes `logged` again, then the
    // rows of `failing` one by one up to the first that fails again, and
    // commits. Says what became of them and of the `notSent` updates.
    std::string writeAgain(std::vector<Batch> logged, Batch failing, std::size_t notSent,
                           std::optional<Failure>& firstFailure);
    [[noreturn]] void failed(const Failure& failure, const std::string& doing, Batch failing);
    std::string doingFor(const Batch& batch) const;

    Session& m_writer;
    bool m_neverCommit;
    std::function<Session()> m_connectWriter;
    bool m_moreRefused = false;  // another session could not be opened: those open do it all
    bool m_open = false;
    std::vector<WriteTable> m_tables;
    std::vector<Lane> m_lanes;      // the first on `writer`
    std::size_t m_nextLane = 0;
    std::uint64_t m_nextSeq = 0;    // the statements sent in the group, counted
    std::vector<Batch> m_held;      // not yet sent
    std::size_t m_heldRows = 0;
    BatchParameters m_parameters;
    std::vector<char> m_seen;
    std::string m_conflict;         // the first row not written, to be told
    std::size_t m_committed = 0;
    std::uint64_t m_groupSerial = 1;
    bool m_closing = false;             // a group is closing
    std::uint64_t m_closingSerial = 0;  // its groupSerial()
    // An update that the schema may refuse is on its way, and its caller
    // waits for the answer: its failure is its own.
    bool m_now = false;
};

}  // namespace tavrolin::dao::postgres
