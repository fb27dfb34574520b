// A project's rows carried from one database into another's load.
#include "job/TableTransfer.h"

#include <optional>

#include "job/Databases.h"
#include "job/Failure.h"
#include "job/HookCall.h"

namespace tavrolin::job {

namespace {

// Rows sent to the destination in one go: few enough that what a server's
// socket buffers while the next ones are read keeps the server storing rows
// meanwhile, so that reading and writing overlap.
constexpr std::size_t BATCH_ROWS = 1000;

// The row as a message names it: its place in the table and its key.
std::string rowName(const TableTransfer& t, long long row, const std::vector<DaoValue>& values) {
    // Gives for example "t row 12 (id 7)" when the first column, id, holds the integer 7, and "t
    // row 12" when the first value is of another type.
    std::string name = std::string(t.table->name) + " row " + std::to_string(row);
    if (!values.empty() && values[0].type == DaoValue::Type::Integer)
        name += " (" + t.columns[0] + " " + std::to_string(values[0].integer) + ")";
    return name;
}

}  // namespace

// Only the line and kind are filled in; faultOf later makes the line the fault's one part. Advice,
// when there is some, follows after a semicolon.
Stop sideStop(const TransferSide& side, const CDaoException& error, const std::string& what) {
    const std::string text = hidePasswords(describe(error), side.name);
    const std::string advice = adviceFor(error);
    const JobFailure kind = errorCode(error) == DAO_ERR_BUSY ? JobFailure::Locked : JobFailure::DatabaseError;
    return {kind, what + ": " + text + (advice.empty() ? "" : "; " + advice)};
}

// ReadTables drives the copy: it calls `counted` with the row counts and `visit` with the rows,
// and `visit` collects batches that `flush` appends. The lambdas answer false to end the reading
// and leave the reason in `stop`.
Step transferRows(const TransferSide& from, const TransferSide& to, const std::vector<TableTransfer>& transfers,
                  const CopyHooks& hooks, std::vector<long long>& rowsWritten) {
    const std::string nothing = "; nothing was written to " + to.shown;
    // Built in the order of `transfers`, so the table index given to `visit` fits both lists.
    std::vector<DaoTableRead> reads;
    for (const TableTransfer& t : transfers)
        reads.push_back({.table = t.table->name, .columns = t.columns, .orderColumn = t.table->orderColumn,
                         .schema = from.schema});
    rowsWritten.assign(transfers.size(), 0);

    std::optional<Stop> stop;  // what ended the transfer early
    long long total = 0, done = 0;
    const long long progressEvery = progressInterval(hooks.progressEveryRows);
    std::size_t current = 0;
    std::vector<std::vector<DaoValue>> batch;
    // Writes the batch to the table at `current`, so it must run before `current` moves on. An
    // empty batch counts as success.
    const auto flush = [&] {
        if (batch.empty()) return true;
        try {
            to.db->AppendRows(transfers[current].table->name, transfers[current].columns, batch);
        } catch (const CDaoException& e) {
            stop = sideStop(to, e, "could not write " + to.shown);
            stop->line += nothing;
            return false;
        }
        // Raised only after AppendRows has returned, so rows still in the batch are not counted.
        rowsWritten[current] += static_cast<long long>(batch.size());
        batch.clear();
        return true;
    };
    const auto counted = [&](const std::vector<long long>& rows) {
        for (long long n : rows) total += n;
    };
    const auto visit = [&](std::size_t table, const std::vector<DaoValue>& row) {
        if (table != current) {
            // The rows left from the previous table go out before the first row of the next one is
            // taken.
            if (!flush()) return false;
            current = table;
        }
        const TableTransfer& t = transfers[table];
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Checked before the row joins the batch, so an unfit value is never sent.
            if (std::string why = unfitForCopy(t.kinds[c], row[c], *to.sql); !why.empty()) {
                // Counted from 1: with 2000 rows written and 345 in the batch, the row at hand is
                // number 2346.
                const long long at = rowsWritten[table] + static_cast<long long>(batch.size()) + 1;
                stop = Stop{JobFailure::DatabaseError, from.shown + " cannot be copied exactly: " +
                                                           rowName(t, at, row) + ", \"" + t.columns[c] + "\" " + why +
                                                           "; correct it and try again" + nothing};
                return false;
            }
        }
        batch.push_back(row);
        if (batch.size() >= BATCH_ROWS && !flush()) return false;
        // Counts rows taken in, some of which may still wait in the batch.
        ++done;
        std::optional<std::string> hookFailure;
        bool stopAsked = false;
        // A failing onProgress ends the test, so stopRequested is then not asked. stopRequested is
        // otherwise asked after each row, onProgress only at multiples of progressEvery.
        const bool hooksReturned =
            (!hooks.onProgress || done % progressEvery != 0 ||
             callHook("onProgress", [&] { hooks.onProgress(done, total); }, hookFailure)) &&
            (!hooks.stopRequested || callHook("stopRequested", [&] { stopAsked = hooks.stopRequested(); }, hookFailure));
        if (!hooksReturned) {
            stop = Stop{JobFailure::Stopped, "stopped: " + *hookFailure + nothing};
            stop->fault.value = *hookFailure;
            return false;
        }
        if (stopAsked) {
            stop = Stop{JobFailure::Stopped, "stopped on request" + nothing};
            return false;
        }
        return true;
    };
    // `flush` catches its own database errors, so a failed write is not reported here as a failed
    // read.
    try {
        from.db->ReadTables(reads, counted, visit);
    } catch (const CDaoException& e) {
        Stop s = sideStop(from, e, "could not read " + from.shown);
        s.line += nothing;
        return s;
    }
    // Has to precede the last flush, which would otherwise still append rows after a stop.
    if (stop) return stop;
    // Sends the rest of the last table, fewer than BATCH_ROWS rows.
    if (!flush()) return stop;
    // The last rows, when the interval left them untold; a stop asked for
    // then still writes nothing.
    if (hooks.onProgress && done % progressEvery != 0) {
        std::optional<std::string> hookFailure;
        bool stopAsked = false;
        if (!callHook("onProgress", [&] { hooks.onProgress(done, total); }, hookFailure) ||
            (hooks.stopRequested && !callHook("stopRequested", [&] { stopAsked = hooks.stopRequested(); }, hookFailure))) {
            Stop s{JobFailure::Stopped, "stopped: " + *hookFailure + nothing};
            s.fault.value = *hookFailure;
            return s;
        }
        if (stopAsked) return Stop{JobFailure::Stopped, "stopped on request" + nothing};
    }
    // No Stop means that the rows were all appended; ending the load is left to the caller.
    return std::nullopt;
}

}  // namespace tavrolin::job
