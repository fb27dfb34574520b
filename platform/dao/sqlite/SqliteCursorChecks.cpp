// The SQLite engine's set-based reads of a table, a cursor's (SqliteCursor)
// other half: the check of every row against its column's kind, and rows
// counted by groups of column values.
#include "platform/dao/sqlite/SqliteCursor.h"

#include <sqlite3.h>

#include <optional>
#include <string_view>
#include <string>
#include <utility>

#include "platform/dao/Engine.h"
#include "platform/dao/SqlNames.h"
#include "platform/dao/sqlite/SqliteCalls.h"
#include "platform/dao/sqlite/SqliteConnection.h"
#include "platform/dao/sqlite/SqliteFirstRowState.h"
#include "platform/dao/sqlite/SqliteGroupHash.h"
#include "platform/dao/sqlite/SqliteParts.h"
#include "platform/dao/sqlite/SqliteTransaction.h"
#include "platform/dao/sqlite/SqliteUnfitFunction.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

std::string SqliteCursor::unfitTest() const {
    if (m_layout.columns.empty()) return "0";
    // One call per row for up to 100 columns (SQLite takes at most 127
    // arguments), which reads each column once.
    constexpr std::size_t PER_CALL = 100;
    std::string test;
    for (std::size_t from = 0; from < m_layout.columns.size(); from += PER_CALL) {
        std::string kinds, values;
        for (std::size_t i = from; i < m_layout.columns.size() && i < from + PER_CALL; ++i) {
            kinds += kindLetter(m_layout.columns[i].kind);
            values += ", " + quoted(m_layout.columns[i].name);
        }
        if (!test.empty()) test += " OR ";
        test += std::string(UNFIT_FUNCTION) + "('" + kinds + "'" + values + ")";
    }
    return test;
}

void SqliteCursor::readUnfitRow(RowCheck& check, const std::string& doing) {
    sqlite3* db = m_connection.handle();
    sqlite3_stmt* row = m_byRowId.get();
    ResetOnExit reset(row);
    sqlite3_bind_int64(row, 1, *check.unfitRow);
    if (m_layout.filter) sqlite3_bind_int64(row, 2, m_layout.filter->value);
    if (const int rowRc = sqlite3_step(row); rowRc != SQLITE_ROW) raise(db, rowRc, doing);
    Row values;
    readRow(row, values);
    check.unfitValues = std::move(values.values);
}

RowCheck SqliteCursor::checkRows() {
    sqlite3* db = m_connection.handle();
    const std::string doing = "check " + m_layout.source;
    std::string sql = "SELECT count(*), min(CASE WHEN " + unfitTest() + " THEN rowid END) FROM " + quoted(m_layout.table);
    if (m_layout.filter) sql += " WHERE " + quoted(m_layout.filter->column) + " = ?1";
    Stmt stmt = prepare(db, sql, doing);
    if (m_layout.filter) sqlite3_bind_int64(stmt.get(), 1, m_layout.filter->value);
    std::optional<Transaction> read;
    m_connection.readInOneSnapshot(read, doing);
    beforeReadingAll();
    // Reset before the read, if one of its own, ends.
    ResetOnExit resetCount(stmt.get());
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) raise(db, rc, doing);
    RowCheck check;
    check.rows = sqlite3_column_int64(stmt.get(), 0);
    if (sqlite3_column_type(stmt.get(), 1) == SQLITE_NULL) return check;
    check.unfitRow = sqlite3_column_int64(stmt.get(), 1);
    readUnfitRow(check, doing);
    return check;
}

SqliteCursor::GroupQuery SqliteCursor::groupQuery(const std::vector<std::string>& columns) const {
    GroupQuery query;
    for (const std::string& column : columns) {
        if (!query.names.empty()) query.names += ", ";
        query.names += quoted(column);
        // Text under a collation of the column's own groups as only SQL can tell.
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(m_connection.handle(), nullptr, m_layout.table.c_str(), column.c_str(),
                                          nullptr, &collation, nullptr, nullptr, nullptr) == SQLITE_OK &&
            collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0)
            query.binary = false;
    }
    query.from = " FROM " + quoted(m_layout.table) +
                 (m_layout.filter ? " WHERE " + quoted(m_layout.filter->column) + " = ?1" : std::string());
    query.n = static_cast<int>(columns.size());
    return query;
}

std::vector<Group> SqliteCursor::countGroups(const std::vector<std::string>& columns) {
    sqlite3* db = m_connection.handle();
    const GroupQuery query = groupQuery(columns);
    const std::string doing = "count the rows of " + m_layout.source;
    m_connection.beforeRead();
    beforeReadingAll();
    if (query.binary && query.n > 0) {
        Stmt stmt = prepare(db, "SELECT " + query.names + query.from, doing);
        if (m_layout.filter) sqlite3_bind_int64(stmt.get(), 1, m_layout.filter->value);
        GroupHash hash(query.n);
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) raise(db, rc, doing);
            hash.add(stmt.get());
            if (!hash.fits()) break;
        }
        if (hash.fits()) return hash.groups();
    }
    return groupedBySql(query);
}

std::vector<Group> SqliteCursor::groupedBySql(const GroupQuery& query) {
    sqlite3* db = m_connection.handle();
    const std::string doing = "count the rows of " + m_layout.source;
    beforeReadingAll();
    const int n = query.n;
    Stmt stmt = prepare(db,
                        "SELECT " + query.names + (query.names.empty() ? "" : ", ") + "count(*)" + query.from +
                            (query.names.empty() ? "" : " GROUP BY " + query.names),
                        doing);
    if (m_layout.filter) sqlite3_bind_int64(stmt.get(), 1, m_layout.filter->value);
    std::vector<Group> groups;
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) raise(db, rc, doing);
        Group& group = groups.emplace_back();
        for (int i = 0; i < n; ++i) {
            if (sqlite3_column_type(stmt.get(), i) == SQLITE_NULL) {
                group.values.emplace_back();
                continue;
            }
            // Asked for as text first, so that the bytes are a number's text form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
            group.values.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), i))));
        }
        group.count = sqlite3_column_int64(stmt.get(), n);
    }
    return groups;
}

namespace {

// Steps `stmt`, bound and selecting the n grouped columns, the check's test
// and the rowid, to its end: rows counted, the least unfit rowid kept and,
// until one is found, each row counted into `hash`. SQLITE_DONE, or the
// code of the step that failed.
int scanGroups(sqlite3_stmt* stmt, int n, RowCheck& check, GroupHash& hash) {
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) return rc;
        ++check.rows;
        if (sqlite3_column_type(stmt, n) != SQLITE_NULL) {
            const RowId id = sqlite3_column_int64(stmt, n + 1);
            if (!check.unfitRow || id < *check.unfitRow) check.unfitRow = id;
        }
        if (!check.unfitRow) hash.add(stmt);
    }
}

// Adds what one part of a table's check found to what the parts before it
// found: rows counted, and the least unfit rowid.
void addPart(RowCheck& check, const RowCheck& part) {
    check.rows += part.rows;
    if (part.unfitRow && (!check.unfitRow || *part.unfitRow < *check.unfitRow)) check.unfitRow = part.unfitRow;
}

}  // namespace

bool SqliteCursor::checksPerRow(const GroupQuery& query) const {
    return !m_layout.filter && query.n + m_layout.columns.size() + 3 <= 100;
}

RowCheck SqliteCursor::checkWhileCounting(const GroupQuery& query, GroupHash& hash, const GroupClasses* classes) {
    sqlite3* db = m_connection.handle();
    const std::string doing = "check " + m_layout.source;
    // Without a filter (whose test SQLite might make after the function's)
    // and within SQLite's count of a function's arguments, one function
    // called for each row counts it, checks it and counts its groups: a step
    // reads a whole part, and only the rowids of unfit rows come back.
    // Otherwise the check's test is one more column after the groups', and
    // the row's id: the rows are counted, the first unfit one found and the
    // groups counted from one read of the table, in whatever order the
    // engine reads.
    const bool perRow = checksPerRow(query);
    std::string sql;
    if (perRow) {
        std::string kinds, values;
        for (const ColumnLayout& column : m_layout.columns) {
            kinds += kindLetter(column.kind);
            values += ", " + quoted(column.name);
        }
        sql = inPart("SELECT rowid" + query.from, false,
                     std::string(" AND ") + CHECK_ROW_FUNCTION + "(?4, " + std::to_string(query.n) + ", " + query.names +
                         ", '" + kinds + "'" + values + ") IS NOT NULL");
    } else {
        sql = inPart("SELECT " + query.names + ", CASE WHEN " + unfitTest() + " THEN 1 END, rowid" + query.from,
                     m_layout.filter.has_value(), "");
    }
    Stmt stmt = prepare(db, sql, doing);
    std::optional<Transaction> read;
    m_connection.readInOneSnapshot(read, doing);
    beforeReadingAll();
    std::string file;
    const std::vector<RowIdRange> parts = partsOf(m_connection, m_layout.table, doing, file);
    struct Counted {
        RowCheck check;
        GroupHash hash;
    };
    std::vector<Counted> counted = readInParts<Counted>(
        db, stmt.get(), file, sql, m_layout.filter, parts, doing, [&] { return Counted{RowCheck{}, GroupHash(query.n)}; },
        [&](sqlite3_stmt* part, Counted& into) {
            if (!perRow) return scanGroups(part, query.n, into.check, into.hash);
            CheckRowState state{&into.hash, 0, false, classes};
            sqlite3_bind_pointer(part, 4, &state, CHECK_ROW_POINTER, nullptr);
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(part)) == SQLITE_ROW) {
                const RowId id = sqlite3_column_int64(part, 0);
                if (!into.check.unfitRow || id < *into.check.unfitRow) into.check.unfitRow = id;
            }
            // The pointer goes before the state does.
            sqlite3_reset(part);
            sqlite3_bind_null(part, 4);
            into.check.rows = state.rows;
            return rc;
        });
    // The parts in rowid order, as one read of the table meets them.
    RowCheck check = counted[0].check;
    hash = std::move(counted[0].hash);
    for (std::size_t i = 1; i < counted.size(); ++i) {
        addPart(check, counted[i].check);
        if (!check.unfitRow) hash.merge(counted[i].hash);
        counted[i].hash = GroupHash(query.n);  // its memory goes as soon as it is merged
    }
    counted.clear();
    if (check.unfitRow) readUnfitRow(check, doing);
    return check;
}

std::pair<RowCheck, std::vector<Group>> SqliteCursor::checkAndCountGroups(const std::vector<std::string>& columns) {
    const GroupQuery query = groupQuery(columns);
    if (!query.binary || query.n == 0) return Cursor::checkAndCountGroups(columns);
    GroupHash hash(query.n);
    RowCheck check = checkWhileCounting(query, hash);
    if (check.unfitRow) return {std::move(check), {}};
    if (hash.fits()) return {std::move(check), hash.groups()};
    return {std::move(check), groupedBySql(query)};
}

std::pair<RowCheck, GroupTable> SqliteCursor::checkAndCountGroupTable(const std::vector<std::string>& columns) {
    return countGroupTable(columns, nullptr);
}

std::pair<RowCheck, GroupTable> SqliteCursor::checkAndCountClassedGroupTable(const std::vector<std::string>& columns,
                                                                             const GroupClasses& classes) {
    return countGroupTable(columns, &classes);
}

std::pair<RowCheck, GroupTable> SqliteCursor::countGroupTable(const std::vector<std::string>& columns,
                                                              const GroupClasses* classes) {
    const GroupQuery query = groupQuery(columns);
    if (!query.binary || query.n == 0)
        return classes != nullptr ? Cursor::checkAndCountClassedGroupTable(columns, *classes)
                                  : Cursor::checkAndCountGroupTable(columns);
    GroupHash hash(query.n);
    RowCheck check = checkWhileCounting(query, hash, classes);
    if (check.unfitRow) return {std::move(check), {}};
    const bool inHash = hash.fits();
    GroupTable table = inHash ? hash.table() : tableOf(columns.size(), groupedBySql(query));
    // Counted by value (a filter, too many columns for one function) or by
    // SQL (more groups than the hash holds): classified afterwards.
    if (classes != nullptr && !(inHash && checksPerRow(query))) table = classify(table, *classes);
    return {std::move(check), std::move(table)};
}

RowCheck SqliteCursor::checkAndVisitFirstRows(std::size_t keyColumn, std::size_t valueColumn,
                                              const FirstRowVisit& visit) {
    sqlite3* db = m_connection.handle();
    const std::string doing = "check " + m_layout.source;
    const std::string where = m_layout.filter ? " WHERE " + quoted(m_layout.filter->column) + " = ?1" : "";
    // Without a filter (whose test SQLite might make after the function's),
    // and within SQLite's count of a function's arguments, one function
    // called for each row in rowid order (the table's own b-tree, never an
    // index) checks it and keeps it when it is its key's first: a step reads
    // a whole part. Otherwise the rows come back in stored order, whole, with
    // the check's test after them.
    const bool perRow = !m_layout.filter && m_layout.columns.size() + 3 <= 100;
    const int unfitAt = static_cast<int>(m_layout.columns.size()) + 1;
    const int keyAt = static_cast<int>(keyColumn) + 1;
    std::string sql;
    if (perRow) {
        std::string kinds;
        for (const ColumnLayout& column : m_layout.columns) kinds += kindLetter(column.kind);
        sql = inPart("SELECT rowid FROM " + quoted(m_layout.table) + " NOT INDEXED", false,
                     std::string(" AND ") + FIRST_ROW_FUNCTION + "(?4, rowid, '" + kinds + "', " + m_columns +
                         ") IS NOT NULL");
    } else {
        sql = inPart("SELECT rowid, " + m_columns + ", CASE WHEN " + unfitTest() + " THEN 1 END FROM " +
                         quoted(m_layout.table) + where,
                     m_layout.filter.has_value(), " ORDER BY rowid");
    }
    Stmt stmt = prepare(db, sql, doing);
    std::optional<Transaction> read;
    m_connection.readInOneSnapshot(read, doing);
    beforeReadingAll();
    std::string file;
    const std::vector<RowIdRange> parts = partsOf(m_connection, m_layout.table, doing, file);
    const std::size_t columns = m_layout.columns.size();
    std::vector<FirstRowState> found = readInParts<FirstRowState>(
        db, stmt.get(), file, sql, m_layout.filter, parts, doing,
        [&] {
            FirstRowState state;
            state.keyColumn = keyColumn;
            state.valueColumn = valueColumn;
            return state;
        },
        [&](sqlite3_stmt* part, FirstRowState& into) {
            if (perRow) {
                sqlite3_bind_pointer(part, 4, &into, FIRST_ROW_POINTER, nullptr);
                int rc = SQLITE_ROW;
                while ((rc = sqlite3_step(part)) == SQLITE_ROW) {
                }
                // The pointer goes before the state does.
                sqlite3_reset(part);
                sqlite3_bind_null(part, 4);
                into.done();
                return rc;
            }
            for (;;) {
                const int rc = sqlite3_step(part);
                if (rc != SQLITE_ROW) {
                    into.done();
                    return rc;
                }
                ++into.check.rows;
                if (into.check.unfitRow) continue;
                const RowId id = sqlite3_column_int64(part, 0);
                if (sqlite3_column_type(part, unfitAt) != SQLITE_NULL) {
                    into.check.unfitRow = id;
                    continue;
                }
                // Read before the row, whose text reads may convert the
                // other columns.
                const std::optional<std::int32_t> key = fitLongOf(sqlite3_column_value(part, keyAt));
                into.take(id, key, columns, [&](std::size_t k, Value& value) {
                    readValue(part, static_cast<int>(k) + 1, m_layout.columns[k].kind == ColumnKind::Text, value);
                });
            }
        });
    // The parts in rowid order, as one read of the table meets them.
    RowCheck check;
    std::size_t keys = 0;
    const FirstRowState* withNull = nullptr;
    for (const FirstRowState& part : found) {
        addPart(check, part.check);
        keys += part.first.keys.size();
        if (withNull == nullptr && part.nullRow) withNull = &part;
    }
    if (check.unfitRow) {
        found.clear();
        readUnfitRow(check, doing);
        return check;
    }
    std::unique_ptr<Search> search = newSearch(m_layout.columns[keyColumn].name);
    search->index.reserve(keys);
    std::vector<PackedPart*> packedParts;
    for (FirstRowState& part : found) packedParts.push_back(&part.first);
    // Each key's first row is handed on as it is placed, while its part's
    // rows are read in order.
    placePacked(*search, packedParts, [&](std::int64_t key, const PackedRows& rows, std::size_t row) {
        const PackedValue value = rows.value(row, static_cast<std::uint32_t>(valueColumn));
        visit(static_cast<std::int32_t>(key), rows.row(row),
              value.type == Value::Type::Null ? std::nullopt : std::optional<std::string_view>(value.bytes));
    });
    if (withNull != nullptr)
        visit(std::nullopt, *withNull->nullRow,
              withNull->nullValue.type == Value::Type::Null ? std::nullopt
                                                            : std::optional<std::string_view>(withNull->nullValue.bytes));
    found.clear();
    // A search of the key column by a cursor over this layout would read the
    // same rows again: these are kept for it, packed whatever the table's
    // size (a small library's read costs the run more than unpacking each
    // row it finds). A search of a column of TEXT affinity would also match
    // text, which no fit row holds but which such a search reads by other
    // rules.
    if (search->hashed && !search->textKeys) {
        search->epoch = m_connection.dataEpoch();
        search->tableWrites = m_table->count;
        search->built = true;
        m_connection.keepSearch(m_layout, std::move(search));
    }
    return check;
}

}  // namespace tavrolin::dao::sqlite
