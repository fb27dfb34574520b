// Writing a group of updates again after the engine rolled its transaction
// back, and saying what became of its rows: one algorithm for every engine.
//
// What every engine promises here: when a failure rolls a group's
// transaction back, the updates of the group made before the failing one are
// written again in a new transaction, in the order they were first made, and
// committed. An engine that can keep what went before a failing statement (a
// savepoint) stops at the first earlier unit that fails again, or else writes
// the failing unit's own rows one at a time up to the first of them that
// fails, and commits what went before: each row before the stop is as written
// and counted, no row from it on is written. An engine without one loses the
// whole group when a unit fails again. The message says which of this
// happened, with the counts: written again and committed, written again and
// pending (the COMMIT failed and the transaction is still open; a later
// commit tries again), or lost and why. Updates after the failing one are
// never written; they count as lost.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavrolin::dao {

// The engine's steps of writing a group again. A unit is what the engine
// logged as one: a statement of many rows, or one row. Each step answers the
// engine's failure, or nothing when it succeeded.
template <class Failure>
class RewriteSteps {
public:
    virtual ~RewriteSteps() = default;

    // The earlier units, in the order they were made, and their rows.
    virtual std::size_t units() const = 0;
    virtual std::size_t rowsOf(std::size_t unit) const = 0;
    // The rows of the unit whose failure rolled the group back, which an
    // engine with savepoints tries one at a time (0: no such unit).
    virtual std::size_t failingRows() const = 0;
    // Whether the engine can keep what went before a failing unit.
    virtual bool hasSavepoints() const = 0;

    // Begins the new transaction.
    virtual std::optional<Failure> begin() = 0;
    // Only with savepoints: marks the point a failing unit or row is undone
    // to, forgets it after a unit or row was written, undoes to it.
    virtual std::optional<Failure> savepoint() { return std::nullopt; }
    virtual void release() {}
    virtual std::optional<Failure> rollbackToSavepoint() { return std::nullopt; }
    virtual std::optional<Failure> writeUnit(std::size_t unit) = 0;
    // Only with savepoints: row `row` of the failing unit, by itself.
    virtual std::optional<Failure> writeFailingRow(std::size_t) { return std::nullopt; }
    virtual std::optional<Failure> commit() = 0;
    // Whether the transaction is still open after a failed step (a failed
    // COMMIT that the engine keeps, a statement that only undid itself).
    virtual bool stillOpen() const = 0;
    // Ends the transaction, whatever it holds; nothing is left open.
    virtual void rollback() = 0;

    // The failure as the message tells it.
    virtual std::string describe(const Failure& failure) const = 0;
};

// What the engine knows of the group beyond its steps.
struct RewriteGroup {
    std::string rolledBack;  // who rolled it back: "SQLite rolled the transaction back"
    // How the message names n of the group's updates: before + "3 updates" + after.
    std::string before = "the ";
    std::string after = " since the last commit";
    std::size_t later = 0;  // updates after the failing unit (sent after it or never sent): lost
    // One of the failing unit's rows is the update whose own failure the
    // caller is told: it is not counted among the lost.
    bool failingRowTold = false;
};

enum class RewriteEnd {
    Empty,      // the group held no updates: nothing was begun
    Committed,  // what was written again is committed
    Pending,    // written again, the COMMIT failed and the transaction is open
    Lost,       // the transaction is rolled back: none of the group is written
};

// How far writing a group again went.
struct RewriteTally {
    std::size_t held = 0;         // every update of the group, later ones included
    std::size_t written = 0;      // of the earlier units
    std::size_t alsoWritten = 0;  // of the failing unit, before the first that failed again
    std::size_t failingRows = 0;
    bool stopped = false;  // a unit or a row failed again
};

template <class Failure>
struct RewriteOutcome {
    RewriteEnd end = RewriteEnd::Empty;
    RewriteTally tally;
    // The failure of the unit or row that failed again, where the engine
    // kept the rows before it; the run's failure is then that one.
    std::optional<Failure> stoppedBy;
    std::string said;  // what became of the rows, for the failure's message
};

// What became of the rows, worded: `described` is the failure that lost or
// kept them pending (empty otherwise).
std::string rewriteSaid(const RewriteGroup& group, const RewriteTally& tally, RewriteEnd end,
                        const std::string& described, bool atCommit);

// Writes the group again through `steps` and commits it (see the opening).
template <class Failure>
RewriteOutcome<Failure> rewriteGroup(RewriteSteps<Failure>& steps, const RewriteGroup& group) {
    RewriteOutcome<Failure> out;
    RewriteTally& tally = out.tally;
    tally.failingRows = steps.failingRows();
    tally.held = tally.failingRows + group.later;
    for (std::size_t i = 0; i < steps.units(); ++i) tally.held += steps.rowsOf(i);
    const auto ended = [&](RewriteEnd end, const Failure* failure, bool atCommit) {
        if (end == RewriteEnd::Lost) steps.rollback();
        out.end = end;
        out.said = rewriteSaid(group, tally, end, failure ? steps.describe(*failure) : std::string(), atCommit);
        return out;
    };
    if (tally.held == 0) return ended(RewriteEnd::Empty, nullptr, false);
    if (auto f = steps.begin()) return ended(RewriteEnd::Lost, &*f, false);

    const bool savepoints = steps.hasSavepoints();
    // Writes one unit or row behind a savepoint where there is one: whether
    // it was written; a failure that cost the whole transaction ends it all.
    std::optional<Failure> lostBy;
    const auto tryWrite = [&](auto write) {
        if (savepoints) {
            if (auto f = steps.savepoint()) {
                lostBy = std::move(f);
                return false;
            }
        }
        auto f = write();
        if (!f) {
            if (savepoints) steps.release();
            return true;
        }
        if (!savepoints || !steps.stillOpen()) {
            lostBy = std::move(f);
            return false;
        }
        out.stoppedBy = std::move(f);
        tally.stopped = true;
        if (auto g = steps.rollbackToSavepoint()) lostBy = std::move(g);
        return false;
    };
    for (std::size_t i = 0; i < steps.units() && !tally.stopped; ++i) {
        if (!tryWrite([&] { return steps.writeUnit(i); })) break;
        tally.written += steps.rowsOf(i);
    }
    if (lostBy) return ended(RewriteEnd::Lost, &*lostBy, false);
    // The failing unit's rows, one at a time, up to the first that fails
    // again: those before it are written, as one statement each would have.
    for (std::size_t r = 0; savepoints && !tally.stopped && r < tally.failingRows; ++r) {
        if (!tryWrite([&] { return steps.writeFailingRow(r); })) break;
        ++tally.alsoWritten;
    }
    if (lostBy) return ended(RewriteEnd::Lost, &*lostBy, false);

    if (auto f = steps.commit()) return ended(steps.stillOpen() ? RewriteEnd::Pending : RewriteEnd::Lost, &*f, true);
    return ended(RewriteEnd::Committed, nullptr, false);
}

}  // namespace tavrolin::dao
