// The SQLite engine's cursors: batched walks over one table in rowid order,
// searches answered from a hash of the searched column, updates of the
// current row.
//
// How this engine keeps the layer's promises on rows, searches and writes
// (platform/README.md): a walk reads BATCH_ROWS rows at a time from the row
// id after the last it saw, each statement reset at once, so that its
// memory does not grow with the table and no read is left open between
// calls; rows buffered in an earlier view of the connection (before a
// transaction began or ended) are read again. A search's hash carries the
// data epoch and the table's count of own writes it was built at and is
// built again when either moved. An update whose row was read in an earlier
// view reads it again inside the group first and refuses with
// DAO_ERR_WRITE_CONFLICT when it changed, so that no write rests on a stale
// copy.
#include "platform/dao/sqlite/SqliteCursor.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/dao/Engine.h"
#include "platform/dao/KeySet.h"
#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteParts.h"
#include "platform/dao/sqlite/SqliteTransaction.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

// Rows read per statement by a walk. Small enough that a set's memory does
// not depend on the table, large enough that a walk costs few statements.
constexpr int BATCH_ROWS = 256;

// A packed first row is found by its part and its place in the part, in one
// index entry.
constexpr unsigned PACKED_PART_SHIFT = 28;
constexpr std::uint32_t PACKED_ROW = (1u << PACKED_PART_SHIFT) - 1;

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameValue(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case Value::Type::Null: return true;
        case Value::Type::Integer: return a.integer == b.integer;
        case Value::Type::Real: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
        case Value::Type::Text:
        case Value::Type::Blob: return a.bytes == b.bytes;
    }
    return false;
}

// Whether SQLite gives a column of declared type `declared` TEXT affinity.
bool hasTextAffinity(const char* declared) {
    const std::string type = lowered(declared != nullptr ? declared : "");
    if (type.find("int") != std::string::npos) return false;
    return type.find("char") != std::string::npos || type.find("clob") != std::string::npos ||
           type.find("text") != std::string::npos;
}

// The integer that equals the value in column `col` of `stmt` under SQL's
// `column = <integer>`, if any: an integer itself, a real that is exactly a
// 64-bit integer, and, in a column of TEXT affinity (where the integer is
// compared as its decimal text), text that is exactly such a decimal.
std::optional<std::int64_t> keyOf(sqlite3_stmt* stmt, int col, bool textKeys) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(stmt, col);
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, col);
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
            const auto i = static_cast<std::int64_t>(d);
            if (static_cast<double>(i) != d) return std::nullopt;
            return i;
        }
        case SQLITE_TEXT: {
            if (!textKeys) return std::nullopt;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            const std::string_view s(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
            if (s.empty() || s.size() > 20) return std::nullopt;
            std::int64_t value = 0;
            const char* end = s.data() + s.size();
            const auto [ptr, ec] = std::from_chars(s.data(), end, value);
            if (ec != std::errc() || ptr != end || std::to_string(value) != s) return std::nullopt;
            return value;
        }
        default: return std::nullopt;
    }
}

}  // namespace

SqliteCursor::SqliteCursor(SqliteConnection& connection, TableLayout layout)
    : m_connection(connection), m_layout(std::move(layout)) {
    sqlite3* db = m_connection.handle();
    const std::string doing = "open " + m_layout.source;
    {
        // Rows are known by their rowid: a view or a table without one has
        // no identity that holds while rows are rewritten.
        Stmt kind = prepare(db,
                            "SELECT type, wr FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE "
                            "ORDER BY schema <> 'temp' LIMIT 1",
                            doing);
        ResetOnExit reset(kind.get());
        sqlite3_bind_text(kind.get(), 1, m_layout.table.c_str(), -1, SQLITE_STATIC);
        const int rc = sqlite3_step(kind.get());
        if (rc == SQLITE_ROW) {
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(kind.get(), 0));
            if (type != nullptr && std::strcmp(type, "view") == 0)
                fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE,
                     "Cannot open " + m_layout.source +
                         ": it is a view, and the record-set layer opens only tables whose rows have a rowid");
            if (sqlite3_column_int(kind.get(), 1) != 0)
                fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE,
                     "Cannot open " + m_layout.source +
                         ": it is a WITHOUT ROWID table, and the record-set layer opens only tables whose rows have "
                         "a rowid");
        } else if (rc != SQLITE_DONE) {
            raise(db, rc, doing);
        }
    }
    for (std::size_t i = 0; i < m_layout.columns.size(); ++i) {
        if (i > 0) m_columns += ", ";
        m_columns += quoted(m_layout.columns[i].name);
    }
    const std::string select = "SELECT rowid" + std::string(m_columns.empty() ? "" : ", ") + m_columns + " FROM " +
                               quoted(m_layout.table);
    m_batch = prepare(db, select + " WHERE rowid >= ?1" + filterClause(3) + " ORDER BY rowid LIMIT ?2", doing);
    m_byRowId = prepare(db, select + " WHERE rowid = ?1" + filterClause(2), doing);
    m_table = m_connection.tableWrites(lowered(m_layout.table), m_layout.table);
    m_reading = "read " + m_layout.source;
}

void SqliteCursor::beforeReadingAll() {
    m_connection.beforeReading(*m_table, std::numeric_limits<RowId>::min(), m_reading);
}

std::string SqliteCursor::filterClause(int param) const {
    if (!m_layout.filter) return {};
    return " AND " + quoted(m_layout.filter->column) + " = ?" + std::to_string(param);
}

bool SqliteCursor::first() { return fetch(std::numeric_limits<RowId>::min(), 1); }

bool SqliteCursor::next() {
    // Rows buffered before a transaction of the connection began or ended are
    // read again, so that a write is never based on them.
    if (m_cached == nullptr && m_pos + 1 < m_count && m_view == m_connection.view()) {
        ++m_pos;
        m_rowView = m_view;
        return true;
    }
    const RowId last = rowId();
    // Rows that triggers may write meanwhile are read as the walk reaches them.
    const int limit = m_connection.triggerRuns() != m_triggerRunsSeen ? 1 : BATCH_ROWS;
    if (last == std::numeric_limits<RowId>::max() || !fetch(last + 1, limit)) {
        m_count = 0;
        m_pos = 0;
        return false;
    }
    return true;
}

bool SqliteCursor::fetch(RowId from, int limit) {
    m_connection.beforeRead();
    m_connection.beforeReading(*m_table, from, m_reading);
    sqlite3_stmt* stmt = m_batch.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, from);
    sqlite3_bind_int(stmt, 2, limit);
    if (m_layout.filter) sqlite3_bind_int64(stmt, 3, m_layout.filter->value);
    std::size_t count = 0;
    const int rc = readInto(stmt, static_cast<std::size_t>(limit), count);
    if (rc != SQLITE_DONE) raise(m_connection.handle(), rc, "read " + m_layout.source);
    // A walk goes on from the last row id it saw, so it ends only if row ids
    // rise. A damaged b-tree can hand back a lower one; trusting it would walk
    // (and rewrite) the same rows for ever.
    for (std::size_t i = 0; i < count; ++i) {
        const RowId id = m_spare[i].id;
        const bool inOrder = i == 0 ? id >= from : id > m_spare[i - 1].id;
        if (!inOrder)
            raise(Failure{SQLITE_CORRUPT, "database disk image is malformed: row id " + std::to_string(id) +
                                              " came out of row id order"},
                  "read " + m_layout.source);
    }
    if (count == 0) {
        m_count = 0;
        m_pos = 0;
        return false;
    }
    standOnSpare(count);
    return true;
}

int SqliteCursor::readInto(sqlite3_stmt* stmt, std::size_t limit, std::size_t& count) {
    if (m_spare.size() < limit) m_spare.resize(limit);
    count = 0;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) return rc;
        if (count == limit) return SQLITE_DONE;
        readRow(stmt, m_spare[count++]);
    }
}

void SqliteCursor::readRow(sqlite3_stmt* stmt, Row& row) const {
    row.id = sqlite3_column_int64(stmt, 0);
    row.values.resize(m_layout.columns.size());
    for (std::size_t i = 0; i < m_layout.columns.size(); ++i)
        readValue(stmt, static_cast<int>(i) + 1, m_layout.columns[i].kind == ColumnKind::Text, row.values[i]);
}

void SqliteCursor::standOnSpare(std::size_t count) {
    m_cached = nullptr;
    std::swap(m_rows, m_spare);
    m_count = count;
    m_pos = 0;
    m_view = m_connection.view();
    m_rowView = m_view;
    m_triggerRunsSeen = m_connection.triggerRuns();
}

// ---------------------------------------------------------------------------

SqliteCursor::Search& SqliteCursor::searchOf(const std::string& column) {
    for (const auto& search : m_searches) {
        if (search->column == column) return *search;
    }
    m_searches.push_back(newSearch(column));
    return *m_searches.back();
}

std::unique_ptr<SqliteCursor::Search> SqliteCursor::newSearch(const std::string& column) const {
    auto search = std::make_unique<Search>();
    search->column = column;
    const char* declared = nullptr;
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(m_connection.handle(), nullptr, m_layout.table.c_str(), column.c_str(),
                                      &declared, &collation, nullptr, nullptr, nullptr) == SQLITE_OK) {
        search->textKeys = hasTextAffinity(declared);
        // Text compared under a collation of the column's own may match
        // in ways a hash of the text cannot tell.
        search->hashed = !search->textKeys || collation == nullptr || sqlite3_stricmp(collation, "BINARY") == 0;
    }
    return search;
}

void SqliteCursor::placePacked(Search& search, const std::vector<PackedPart*>& parts, const Placed& placed) {
    // Packed rows stay where their part packed them, unless a part holds more
    // bytes than its index entries can name.
    bool inPlace = parts.size() <= (std::size_t{1} << (32 - PACKED_PART_SHIFT)) - 1;
    for (const PackedPart* part : parts) inPlace = inPlace && part->rows.bytes() <= PACKED_ROW;
    search.isPacked = true;
    search.byPart = inPlace;
    search.packed.clear();
    if (!inPlace) search.packed.emplace_back();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        PackedPart& part = *parts[p];
        if (inPlace) {
            for (std::size_t i = 0; i < part.keys.size(); ++i)
                if (search.index.insert(part.keys[i],
                                        static_cast<std::uint32_t>(p << PACKED_PART_SHIFT | part.rows.offset(i))) &&
                    placed)
                    placed(part.keys[i], part.rows, i);
            search.packed.push_back(std::move(part.rows));
        } else {
            PackedRows& all = search.packed.front();
            for (std::size_t i = 0; i < part.keys.size(); ++i) {
                if (!search.index.insert(part.keys[i], static_cast<std::uint32_t>(all.size()))) continue;
                if (placed) placed(part.keys[i], part.rows, i);
                all.appendFrom(part.rows, i);
            }
        }
        part = PackedPart{};  // its memory goes as soon as it is placed
    }
    for (PackedRows& rows : search.packed) rows.shrink();
}

void SqliteCursor::unpackFound(Search& search, std::uint32_t at) {
    if (search.byPart) {
        const std::uint64_t tag = search.packed[at >> PACKED_PART_SHIFT].unpackAt(at & PACKED_ROW, search.found.values);
        search.found.id = rowOfTag(tag);
        return;
    }
    const PackedRows& rows = search.packed.front();
    search.found.id = rows.row(at);
    rows.unpack(at, search.found.values);
}

SqliteCursor::Row& SqliteCursor::ownCurrent() {
    if (m_cached == nullptr) return m_rows[m_pos];
    if (m_spare.empty()) m_spare.resize(1);
    Row& row = m_spare[0];
    row.id = m_cached->id;
    row.values.resize(m_cached->values.size());
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        const Value& from = m_cached->values[i];
        Value& to = row.values[i];
        to.type = from.type;
        to.integer = from.integer;
        to.real = from.real;
        to.bytes.assign(from.bytes);
    }
    const std::uint64_t rowView = m_rowView;
    standOnSpare(1);
    m_rowView = rowView;
    return m_rows[0];
}

void SqliteCursor::build(Search& search) {
    // The cursor may stand on a row of the hash about to be rebuilt.
    if (m_cached != nullptr) ownCurrent();
    sqlite3* db = m_connection.handle();
    const std::string doing = "find [" + search.column + "] = ... in " + m_layout.source;
    const std::string where = m_layout.filter ? " WHERE " + quoted(m_layout.filter->column) + " = ?1" : "";
    // The searched column as the row's own column when the set binds it.
    int keyColumn = 0;
    for (std::size_t i = 0; i < m_layout.columns.size() && keyColumn == 0; ++i) {
        if (sqlite3_stricmp(m_layout.columns[i].name.c_str(), search.column.c_str()) == 0)
            keyColumn = static_cast<int>(i) + 1;
    }
    std::string select = "SELECT rowid" + std::string(m_columns.empty() ? "" : ", ") + m_columns;
    if (keyColumn == 0) {
        select += ", " + quoted(search.column);
        keyColumn = static_cast<int>(m_layout.columns.size()) + 1;
    }
    const std::string sql = inPart(select + " FROM " + quoted(m_layout.table) + where, m_layout.filter.has_value(),
                                   " ORDER BY rowid");
    Stmt stmt = prepare(db, sql, doing);
    beforeReadingAll();
    search.index.clear();
    search.rows.clear();
    search.packed.clear();
    search.byPart = false;
    search.built = false;
    {
        // Room for every row up front (SQLite counts a table without reading
        // its rows), so that a large table is not rehashed as it is read.
        Stmt count = prepare(db, "SELECT count(*) FROM " + quoted(m_layout.table) + where, doing);
        if (m_layout.filter) sqlite3_bind_int64(count.get(), 1, m_layout.filter->value);
        const int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW) raise(db, rc, doing);
        const auto rows = static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
        search.index.reserve(rows);
        search.isPacked = rows > PACKED_FROM_ROWS;
        if (!search.isPacked) search.rows.reserve(rows);
    }
    // Each part keeps the first row of each key it meets, as a row or packed
    // (with its key as its number's place: keys apart); a key's first row is
    // then the one of the first part that met it.
    struct FirstRows {
        std::vector<std::pair<std::int64_t, Row>> rows;
        PackedPart packed;
        Row scratch;
        KeySet seen;
    };
    const bool textKeys = search.textKeys;
    const bool packing = search.isPacked;
    std::string file;
    const std::vector<RowIdRange> parts = partsOf(m_connection, m_layout.table, doing, file);
    std::vector<FirstRows> found = readInParts<FirstRows>(
        db, stmt.get(), file, sql, m_layout.filter, parts, doing, [] { return FirstRows{}; },
        [&](sqlite3_stmt* part, FirstRows& into) {
            for (;;) {
                const int rc = sqlite3_step(part);
                if (rc != SQLITE_ROW) {
                    // The part's keys are known by their rows from here on.
                    into.seen = KeySet{};
                    into.packed.rows.shrink();
                    return rc;
                }
                // The key is read before the row, whose text reads may convert it.
                const std::optional<std::int64_t> key = keyOf(part, keyColumn, textKeys);
                if (!key || !into.seen.insert(*key)) continue;
                if (packing) {
                    readRow(part, into.scratch);
                    into.packed.keys.push_back(*key);
                    into.packed.rows.append(searchTag(into.scratch.id), into.scratch.id, into.scratch.values, true);
                    continue;
                }
                auto& [k, row] = into.rows.emplace_back();
                k = *key;
                readRow(part, row);
            }
        });
    if (packing) {
        std::vector<PackedPart*> packedParts;
        for (FirstRows& part : found) packedParts.push_back(&part.packed);
        placePacked(search, packedParts);
    } else {
        for (FirstRows& part : found) {
            for (auto& [key, row] : part.rows)
                if (search.index.insert(key, static_cast<std::uint32_t>(search.rows.size())))
                    search.rows.push_back(std::move(row));
            part = FirstRows{};  // its memory goes as soon as it is merged
        }
    }
    found.clear();
    search.epoch = m_connection.dataEpoch();
    search.tableWrites = m_table->count;
    search.built = true;
}

bool SqliteCursor::findBySql(Search& search, const Criterion& criterion) {
    if (!search.fallback) {
        std::string sql = "SELECT rowid" + std::string(m_columns.empty() ? "" : ", ") + m_columns + " FROM " +
                          quoted(m_layout.table) + " WHERE " + quoted(criterion.column) + " = ?1" + filterClause(2) +
                          " ORDER BY rowid LIMIT 1";
        search.fallback = prepare(m_connection.handle(), sql, "find [" + criterion.column + "] = ... in " + m_layout.source);
    }
    m_connection.beforeRead();
    beforeReadingAll();
    sqlite3_stmt* stmt = search.fallback.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, criterion.value);
    if (m_layout.filter) sqlite3_bind_int64(stmt, 2, m_layout.filter->value);
    std::size_t count = 0;
    const int rc = readInto(stmt, 1, count);
    if (rc != SQLITE_DONE)
        raise(m_connection.handle(), rc,
              "find [" + criterion.column + "] = " + std::to_string(criterion.value) + " in " + m_layout.source);
    if (count == 0) return false;
    standOnSpare(count);
    return true;
}

bool SqliteCursor::find(const Criterion& criterion) {
    Search& search = searchOf(criterion.column);
    if (!search.hashed) return findBySql(search, criterion);
    // Once triggers have run, the tables may change at every row: a hash
    // that no longer holds is not built again for one answer.
    if (m_connection.triggerRuns() != 0 &&
        (!search.built || search.epoch != m_connection.dataEpoch() || search.tableWrites != m_table->count))
        return findBySql(search, criterion);
    // Outside a transaction the answer is taken inside a read of its own, so
    // that the check for other connections' commits and the answer agree.
    std::optional<Transaction> read;
    m_connection.readInOneSnapshot(read, "begin a read");
    if (!search.built || search.epoch != m_connection.dataEpoch() || search.tableWrites != m_table->count) {
        // A check of the table may have built this search on its way; it
        // serves while what it was built from holds, as one built here would.
        std::unique_ptr<Search> kept = m_connection.takeSearch(m_layout, search.column);
        if (kept && search.hashed && !search.textKeys && kept->epoch == m_connection.dataEpoch() &&
            kept->tableWrites == m_table->count) {
            // The cursor may stand on a row of the search about to be replaced.
            if (m_cached != nullptr) ownCurrent();
            kept->column = search.column;
            search = std::move(*kept);
        } else {
            kept.reset();
            build(search);
        }
    }
    const std::uint32_t at = search.index.find(criterion.value);
    if (at == KeyIndex::NONE) return false;
    // Stands on the hash's own row; it holds the row as the table held it when
    // the hash was built, so a write to it checks it first.
    if (search.isPacked) {
        unpackFound(search, at);
        m_cached = &search.found;
    } else {
        m_cached = &search.rows[at];
    }
    m_count = 1;
    m_pos = 0;
    m_rowView = 0;
    return true;
}

// ---------------------------------------------------------------------------

SqliteCursor::UpdateStatement& SqliteCursor::updateStatement(const std::vector<std::size_t>& columns) {
    for (UpdateStatement& statement : m_updates) {
        if (statement.columns == columns) return statement;
    }
    std::string sql = "UPDATE " + quoted(m_layout.table) + " SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += quoted(m_layout.columns[columns[i]].name) + " = ?" + std::to_string(i + 1);
    }
    sql += " WHERE rowid = ?" + std::to_string(columns.size() + 1);
    std::vector<std::string> names;
    for (std::size_t column : columns) names.push_back(m_layout.columns[column].name);
    m_updates.push_back({columns, prepare(m_connection.handle(), sql, "update " + m_layout.source),
                         m_connection.writes().shapeOf(sql, m_table, names)});
    return m_updates.back();
}

bool SqliteCursor::stillAsRead(const std::string& doing) {
    Row& current = ownCurrent();
    m_connection.beforeReading(*m_table, current.id, doing);
    sqlite3_stmt* stmt = m_byRowId.get();
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, current.id);
    if (m_layout.filter) sqlite3_bind_int64(stmt, 2, m_layout.filter->value);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        fail(DAO_ERR_NO_CURRENT_ROW, LAYER_SOURCE,
             "Failure during '" + doing + "': the row is no longer in the table (another connection removed it)");
    if (rc != SQLITE_ROW) raise(m_connection.handle(), rc, doing);
    if (m_spare.empty()) m_spare.resize(1);
    Row& fresh = m_spare[0];
    readRow(stmt, fresh);
    m_rowView = m_connection.view();
    bool same = true;
    for (std::size_t i = 0; i < fresh.values.size(); ++i) same = same && sameValue(fresh.values[i], current.values[i]);
    if (!same) {
        std::swap(current.values, fresh.values);
    }
    return same;
}

void SqliteCursor::update(const std::vector<std::size_t>& columns, const std::vector<Value>& values) {
    Row& current = ownCurrent();
    const auto doing = [&] { return "update row " + std::to_string(current.id) + " of " + m_layout.source; };
    sqlite3* db = m_connection.handle();
    UpdateStatement& statement = updateStatement(columns);
    sqlite3_stmt* stmt = statement.stmt.get();
    m_connection.writes().beforeWrite();
    // The write must rest on the row as it is inside this transaction.
    if (m_rowView != m_connection.view() && !stillAsRead(doing()))
        fail(DAO_ERR_WRITE_CONFLICT, LAYER_SOURCE,
             "Failure during '" + doing() +
                 "': another connection changed the row since it was read; nothing was written to it, and the set "
                 "now holds the row as stored");
    ++m_table->count;
    if (m_connection.writes().defers(*m_table)) {
        // Held back and applied with the group's other rows (see
        // SqliteWriteGroup::defers): this row rests on what was read inside
        // the group, and nothing can refuse it but a failing disk.
        m_connection.writes().deferWrite(*m_table, statement.shape, current.id, values, "write the grouped updates");
    } else {
        // Written now, after the rows held back, so that the group's writes
        // reach the table in the order they were made.
        m_connection.writes().applyPending("write the grouped updates");
        std::optional<Failure> failed;
        if (m_table->triggers) m_connection.watchTriggers(m_table, current.id);
        {
            ResetOnExit reset(stmt);
            bindUpdate(stmt, values, current.id);
            const int rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE) failed = failureOf(db, rc);
        }
        const bool triggersWrote = m_connection.stopWatching();
        // Reported once the statement is reset, so that it holds nothing while
        // the connection deals with the failure.
        if (failed) m_connection.writes().writeFailed(*failed, doing());
        if (sqlite3_changes(db) == 0)
            fail(DAO_ERR_NO_CURRENT_ROW, LAYER_SOURCE,
                 "Failure during '" + doing() + "': the row is no longer in the table (another connection removed it)");
        m_connection.writes().afterWrite(statement.shape, current.id, values);
        if (triggersWrote) m_connection.triggersRan();
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Value& kept = current.values[columns[i]];
        kept.type = values[i].type;
        kept.integer = values[i].integer;
        kept.real = values[i].real;
        kept.bytes.assign(values[i].bytes);
    }
}

}  // namespace tavrolin::dao::sqlite
