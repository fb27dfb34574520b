// The write group of a PostgreSQL connection: updates of single rows,
// batched into one statement per table and set of columns, in a transaction
// that is committed every SERVER_WRITE_GROUP_SIZE rows.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PgSession.h"

namespace tavrolin::dao::postgres {

// "(block,offset)" as a row id and back: the block in the high bits.
RowId rowIdOfCtid(std::string_view ctid);
std::string ctidOfRowId(RowId row);
// "(3,14)", for messages.
inline std::string rowName(RowId row) { return ctidOfRowId(row); }

// A table that rows are written to, with its columns' SQL types.
struct WriteTable {
    std::string table;   // bare name
    std::string source;  // "[Table]", for messages
    std::vector<std::string> columns;
    std::vector<std::string> types;  // format_type of each column
};

class WriteGroup {
public:
    // With `neverCommit` the group is one transaction that is only ever
    // rolled back (a dry run): commits only send what is batched, and its
    // statements write nothing (they find the rows by ctid and cast the
    // values as updates would), so that it needs only the right to read.
    WriteGroup(Session& writer, bool neverCommit);

    std::size_t tableOf(const WriteTable& table);

    // Makes sure a transaction is open (committing a full group first).
    void begin();
    bool open() const { return m_open; }

    // Runs `sql` inside the group's transaction. A failure rolls PostgreSQL's
    // transaction back: the group's earlier updates are written again and
    // committed before the failure is thrown, which says what became of them.
    Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params, const std::string& doing);

    // REQUIRES: begin().
    // Writes `values` to columns `columns` (indices into the table's) of
    // `row`, batched: the update reaches the server at a later flush, and a
    // second update of a row still batched joins the first. The statement
    // writes the row only if it is still the version that was read (its
    // ctid unchanged): a row that another session changed or removed
    // meanwhile is left as it is, and the flush that finds it throws
    // DAO_ERR_WRITE_CONFLICT naming it, after the other rows were written.
    void add(std::size_t table, RowId row, const std::vector<std::size_t>& columns, const std::vector<Value>& values,
             const void* owner);
    // Whether an update of `row` is on its way to the server; settle() then
    // brings its answer (and its new row id).
    bool inFlight(std::size_t table, RowId row) const { return m_inFlightRows.count(key(table, row)) != 0; }
    // A statement is on its way: the writing session takes nothing else
    // until settle().
    bool busy() const { return !m_inFlight.empty(); }
    // Sends what is batched; the last statement's answer is read later.
    void flush();
    // Reads the answer of the statement on its way, if any. Everything else
    // run on the writing session must come after this.
    void settle();
    // Sends what is batched and commits (a dry run: only sends).
    void commit();
    // After the connection was lost or the caller gives up: forgets the
    // transaction without a word to the server.
    void abandon();

    std::size_t pending() const { return m_open ? m_loggedCount + notSent() + m_inFlight.size() : 0; }
    std::size_t committed() const { return m_committed; }

    // Told when an update sent gave a row of `owner` a new row id.
    std::function<void(const void* owner, RowId before, RowId after)> renamed;
    // A cursor going away: its rows are no longer told of.
    void forget(const void* owner);

private:
    struct Entry {
        std::size_t table = 0;
        RowId row = 0;  // as read: before this update
        std::vector<std::size_t> columns;
        std::vector<Value> values;
        const void* owner = nullptr;
    };
    static std::uint64_t key(std::size_t table, RowId row) {
        return (static_cast<std::uint64_t>(table) << 56) ^ static_cast<std::uint64_t>(row);
    }
    // Splits entries into statements, one per table and set of columns.
    static std::vector<std::vector<Entry>> statements(std::vector<Entry> entries);
    std::string statementFor(const Entry& entry) const;
    std::vector<std::optional<std::string>> parametersFor(const std::vector<Entry>& entries) const;
    // Takes the answer of a statement that updated `entries`: tells the new
    // row ids, counts the rows written, and names in `conflict` the first
    // row it did not write.
    // The entries written are moved into `written`.
    void takeAnswer(const PGresult* result, std::vector<Entry>& entries, std::vector<Entry>* written,
                    std::string* conflict);
    // Sends `entries` and waits for the answer: for writing again.
    std::optional<Failure> sendNow(const std::vector<Entry>& entries);
    // After a failure that rolled the transaction back: writes the logged
    // entries again and then `failed` one by one, stopping at the first that
    // fails; commits. Says what became of them, and of the `notSent` entries
    // after them, which are lost.
    std::string writeAgain(std::vector<Entry> failed, std::size_t notSent, std::optional<Failure>& firstFailure);
    // Entries the group took and has not sent: the batch, and the statements
    // of a flush still to go.
    std::size_t notSent() const;
    [[noreturn]] void failed(const Failure& failure, const std::string& doing, std::vector<Entry> unsent);

    Session& m_writer;
    bool m_neverCommit;
    bool m_open = false;
    std::vector<WriteTable> m_tables;
    std::vector<Entry> m_batch;   // not yet sent
    std::unordered_map<std::uint64_t, std::size_t> m_batched;  // key(table, row) -> index in m_batch
    std::vector<std::vector<Entry>> m_sending;  // a flush's statements: those from m_sendingNext on not yet sent
    std::size_t m_sendingNext = 0;
    std::vector<Entry> m_inFlight;  // sent, answer not yet read
    std::unordered_set<std::uint64_t> m_inFlightRows;

    std::vector<Entry> m_logged;  // sent in the open transaction (not kept in a dry run)
    std::size_t m_loggedCount = 0;  // sent in the open transaction, dry run included
    std::size_t m_committed = 0;
};

}  // namespace tavrolin::dao::postgres
