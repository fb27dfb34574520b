// How a large table is cut into parts by rowid for readers on threads of
// their own.
//
// How this engine keeps the promise that a read in parts finds exactly what
// one read finds (platform/README.md): parts are read only while the set's
// connection holds a read transaction in a rollback-journal mode, under
// which no connection can commit, so every part's connection sees the one
// snapshot; in WAL mode, with writes of its own open, in memory, or when
// another file has taken the database's name (snapshotFile) the table is
// one part, read by the set's own connection.
#include "platform/dao/sqlite/SqliteParts.h"

#include <sched.h>

#include <algorithm>
#include <limits>

#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteUnfitFunction.h"

namespace tavrolin::dao::sqlite {

namespace {

// A table is read in parts only when each part holds at least this many
// rowids and pages; below that a thread and a connection cost more than
// they save.
constexpr RowId ROWIDS_PER_PART = 25000;
constexpr std::int64_t PAGES_PER_PART = 125;
// Past four parts the check's time hardly falls, while its processor time
// and memory grow with each thread and connection (at 1,000,000 rows on 15
// processors, eight parts against four: no faster side by side, 1.7 MB
// more at the peak; sixteen against eight: 5 % more processor time).
constexpr unsigned MAX_PARTS = 4;

// The processors this process may run on: its affinity, as taskset or a
// container sets it, rather than every processor the machine has.
unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::int64_t integerOf(sqlite3* db, const std::string& sql, std::string_view doing, bool& isNull) {
    Stmt stmt = prepare(db, sql, doing);
    if (const int rc = sqlite3_step(stmt.get()); rc != SQLITE_ROW) raise(db, rc, doing);
    isNull = sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL;
    return sqlite3_column_int64(stmt.get(), 0);
}

}  // namespace

std::vector<RowIdRange> partsOf(SqliteConnection& connection, const std::string& table, std::string_view doing,
                                std::string& file) {
    const std::vector<RowIdRange> whole = {{std::numeric_limits<RowId>::min(), std::numeric_limits<RowId>::max()}};
    file = connection.snapshotFile();
    if (file.empty()) return whole;
    sqlite3* db = connection.handle();
    // Each bound alone, as SQLite reads a lone min() or max() of the rowid
    // from one end of the table rather than by a scan.
    bool empty = false;
    const RowId lo = integerOf(db, "SELECT min(rowid) FROM " + quoted(table), doing, empty);
    const RowId hi = integerOf(db, "SELECT max(rowid) FROM " + quoted(table), doing, empty);
    bool unused = false;
    const std::int64_t pages = integerOf(db, "PRAGMA main.page_count", doing, unused);
    // As many parts as the process has processors, up to MAX_PARTS, and no
    // more than the table's rowids and the file's pages are worth.
    const __int128 span = empty ? 0 : static_cast<__int128>(hi) - lo + 1;
    __int128 count = usableProcessors();
    count = std::min<__int128>(count, MAX_PARTS);
    count = std::min<__int128>(count, span / ROWIDS_PER_PART);
    count = std::min<__int128>(count, pages / PAGES_PER_PART);
    if (count < 2) {
        file.clear();
        return whole;
    }
    std::vector<RowIdRange> parts;
    for (__int128 i = 0; i < count; ++i)
        parts.push_back({static_cast<RowId>(lo + span * i / count), static_cast<RowId>(lo + span * (i + 1) / count - 1)});
    return parts;
}

std::string inPart(const std::string& sql, bool hasWhere, const std::string& rest) {
    return sql + (hasWhere ? " AND" : " WHERE") + " rowid BETWEEN ?2 AND ?3" + rest;
}

void bindPart(sqlite3_stmt* stmt, const std::optional<Criterion>& filter, const RowIdRange& range) {
    if (filter) sqlite3_bind_int64(stmt, 1, filter->value);
    sqlite3_bind_int64(stmt, 2, range.from);
    sqlite3_bind_int64(stmt, 3, range.to);
}

Db openSnapshotReader(const std::string& file) {
    Db db;
    try {
        db = openHandle(file, SQLITE_OPEN_READONLY, "open a reader");
    } catch (const CDaoException&) {
        return nullptr;
    }
    // A writer waiting to commit holds off new readers until the snapshot's
    // own connection ends its read, so waiting would only wait for ourselves.
    sqlite3_busy_timeout(db.get(), 0);
    // It reads its part once, in order: a page is never wanted again.
    sqlite3_exec(db.get(), "PRAGMA cache_size = 16", nullptr, nullptr, nullptr);
    addUnfitFunction(db.get());
    return db;
}

}  // namespace tavrolin::dao::sqlite
