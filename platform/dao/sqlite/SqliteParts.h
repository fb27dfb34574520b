// Reading a large table in parts by rowid, each part on a thread and a
// read-only connection of its own, while the set's connection holds the
// snapshot that they all read.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteHandles.h"

namespace tavrolin::dao::sqlite {

class SqliteConnection;

// The rows of one part: rowids from `from` to `to`.
struct RowIdRange {
    RowId from = 0;
    RowId to = 0;
};

// The parts that `table`'s rows fall into, and in `file` the file their
// readers open. One part of every rowid, with `file` empty, when a read in
// parts is not worth its threads or would not read the connection's
// snapshot. The connection's read transaction must be open.
std::vector<RowIdRange> partsOf(SqliteConnection& connection, const std::string& table, std::string_view doing,
                                std::string& file);

// `sql` with the part's condition on the rowid added to its WHERE clause (or
// as one), before `rest` ("" or " ORDER BY ..."): parameters ?2 and ?3.
std::string inPart(const std::string& sql, bool hasWhere, const std::string& rest);

// Binds the filter's value (parameter 1, when there is one) and the part's
// rowids.
void bindPart(sqlite3_stmt* stmt, const std::optional<Criterion>& filter, const RowIdRange& range);

// A read-only handle on `file` (see SqliteConnection::snapshotFile) that
// never waits for a lock, with the check's function; null when it cannot be
// opened.
Db openSnapshotReader(const std::string& file);

// Reads every part with `sql` (made by inPart): states[i] is what part i
// found, made by `fresh()` and filled by `scan(stmt, state)`, which steps
// the bound statement to its end and returns the code of the last step.
// Part 0, and any part whose thread could not read it (a lock, a failure to
// open), are read with `here`, `sql` prepared on `db`, the snapshot's own
// connection, where a failure is raised as the engine's error. The states
// come back in the parts' order.
template <class State, class Fresh, class Scan>
std::vector<State> readInParts(sqlite3* db, sqlite3_stmt* here, const std::string& file, const std::string& sql,
                               const std::optional<Criterion>& filter, const std::vector<RowIdRange>& parts,
                               std::string_view doing, Fresh fresh, Scan scan) {
    std::vector<State> states;
    std::vector<char> read(parts.size(), 0);
    states.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) states.push_back(fresh());
    const auto readThere = [&](std::size_t i) noexcept {
        try {
            Db reader = openSnapshotReader(file);
            if (!reader) return;
            sqlite3_stmt* raw = nullptr;
            const int prepared = sqlite3_prepare_v2(reader.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
            Stmt stmt(raw);
            if (prepared != SQLITE_OK) return;
            bindPart(stmt.get(), filter, parts[i]);
            read[i] = scan(stmt.get(), states[i]) == SQLITE_DONE ? 1 : 0;
        } catch (...) {
            read[i] = 0;
        }
    };
    const auto readHere = [&](std::size_t i) {
        states[i] = fresh();
        ResetOnExit reset(here);
        bindPart(here, filter, parts[i]);
        if (const int rc = scan(here, states[i]); rc != SQLITE_DONE) raise(db, rc, doing);
        read[i] = 1;
    };
    {
        // Joined as the scope ends, also when this thread's read fails.
        std::vector<std::jthread> threads;
        threads.reserve(parts.size());
        try {
            for (std::size_t i = 1; i < parts.size(); ++i) threads.emplace_back(readThere, i);
        } catch (const std::system_error&) {
            // No more threads to be had: the parts left are read here.
        }
        if (!parts.empty()) readHere(0);
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (read[i] == 0) readHere(i);
    return states;
}

}  // namespace tavrolin::dao::sqlite
