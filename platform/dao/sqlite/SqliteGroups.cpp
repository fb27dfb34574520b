// The SQLite engine's set-based reads of a table: the check of every row
// against its column's kind, and rows counted by groups of column values.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <utility>

#include "platform/dao/sqlite/SqliteInternal.h"
#include "platform/dao/KeySet.h"
#include "platform/dao/sqlite/SqliteParts.h"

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
            const ColumnLayout& column = m_layout.columns[i];
            kinds += column.kind == ColumnKind::Long ? 'L' : column.kind == ColumnKind::Double ? 'D' : 'T';
            values += ", " + quoted(column.name);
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

namespace {

// Groups counted in memory before SQLite's own GROUP BY (which sorts every
// row) takes over: enough for the counts callers make (units by field type),
// small enough that memory stays bounded.
constexpr std::size_t HASHED_GROUPS = 500000;

// A value as GROUP BY tells values apart: numbers by value (5 and 5.0 are one
// group), text and blobs by their bytes, each kind apart from the others.
// Returns the value's type, as SQLite gave it before any conversion.
int appendKey(std::string& key, sqlite3_stmt* stmt, int col) {
    const int type = sqlite3_column_type(stmt, col);
    const auto appendNumber = [&](char tag, const void* bytes) {
        key += tag;
        key.append(static_cast<const char*>(bytes), 8);
    };
    switch (type) {
        case SQLITE_INTEGER: {
            const std::int64_t i = sqlite3_column_int64(stmt, col);
            appendNumber('i', &i);
            return type;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(stmt, col);
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
                static_cast<double>(static_cast<std::int64_t>(d)) == d) {
                const auto i = static_cast<std::int64_t>(d);
                appendNumber('i', &i);
            } else {
                appendNumber('r', &d);
            }
            return type;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = type == SQLITE_TEXT;
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, col));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
            key += text ? 't' : 'b';
            key.append(reinterpret_cast<const char*>(&size), sizeof size);
            if (size > 0) key.append(bytes, size);
            return type;
        }
        default: key += 'n'; return type;
    }
}

// Reads one value of a key made by appendKey, advancing `at`.
struct KeyPart {
    char tag = 'n';
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view bytes;
};

KeyPart keyPart(std::string_view key, std::size_t& at) {
    KeyPart part;
    part.tag = key[at++];
    switch (part.tag) {
        case 'i': std::memcpy(&part.integer, key.data() + at, 8); at += 8; break;
        case 'r': std::memcpy(&part.real, key.data() + at, 8); at += 8; break;
        case 't':
        case 'b': {
            std::size_t size = 0;
            std::memcpy(&size, key.data() + at, sizeof size);
            at += sizeof size;
            part.bytes = key.substr(at, size);
            at += size;
            break;
        }
        default: break;
    }
    return part;
}

// A key made by appendKey, read into its values.
// Appends the parts of `key` to `parts`.
void appendKeyParts(std::string_view key, std::vector<KeyPart>& parts) {
    for (std::size_t at = 0; at < key.size();) parts.push_back(keyPart(key, at));
}

// SQL's order of two keys' values (BINARY collation), column by column: NULL,
// numbers by value, text, blobs; each key its n parts from a and from b.
bool keyBefore(const KeyPart* a, const KeyPart* b, std::size_t n) {
    const auto rank = [](char tag) { return tag == 'n' ? 0 : tag == 'i' || tag == 'r' ? 1 : tag == 't' ? 2 : 3; };
    for (std::size_t i = 0; i < n; ++i) {
        const KeyPart& x = a[i];
        const KeyPart& y = b[i];
        if (rank(x.tag) != rank(y.tag)) return rank(x.tag) < rank(y.tag);
        if (rank(x.tag) == 1) {
            // long double holds every 64-bit integer exactly.
            const long double u = x.tag == 'i' ? static_cast<long double>(x.integer) : x.real;
            const long double v = y.tag == 'i' ? static_cast<long double>(y.integer) : y.real;
            if (u != v) return u < v;
        } else if (rank(x.tag) >= 2 && x.bytes != y.bytes) {
            return x.bytes < y.bytes;
        }
    }
    return false;
}

}  // namespace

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

// Groups counted in a hash as one scan reads their rows (SQLite's GROUP BY
// would sort every row), kept in the order first met and put in SQL's order
// when asked. Every group's key and values sit in a few flat arrays, so that
// a new group costs no allocation of its own. Stops keeping groups past
// HASHED_GROUPS, so that memory stays bounded.
class GroupHash {
public:
    explicit GroupHash(int n) : m_n(n), m_slots(1024, 0) { m_table.width = static_cast<std::size_t>(n); }

    // Counts the current row of `stmt`, whose first n columns are the groups'.
    void add(sqlite3_stmt* stmt) {
        if (!m_fits) return;
        m_key.clear();
        m_types.resize(static_cast<std::size_t>(m_n));
        for (int i = 0; i < m_n; ++i) m_types[static_cast<std::size_t>(i)] = appendKey(m_key, stmt, i);
        const std::size_t hash = std::hash<std::string_view>()(m_key);
        if (long long* count = countOf(m_key, hash)) {
            ++*count;
            return;
        }
        if (!newGroup(m_key, hash)) return;
        // Each value's text form: text and blobs as the key holds them, an
        // integer as SQLite writes one (plain decimal), a real as SQLite
        // writes it.
        std::size_t at = 0;
        for (int i = 0; i < m_n; ++i) {
            const KeyPart part = keyPart(m_key, at);
            switch (m_types[static_cast<std::size_t>(i)]) {
                case SQLITE_NULL: m_table.addValue(std::nullopt); break;
                case SQLITE_INTEGER: {
                    char digits[24];
                    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, part.integer);
                    m_table.addValue(std::string_view(digits, static_cast<std::size_t>(end - digits)));
                    break;
                }
                case SQLITE_FLOAT: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    m_table.addValue(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
                    break;
                }
                default: m_table.addValue(part.bytes); break;
            }
        }
        m_table.counts.push_back(1);
        placeNewest();
    }
    bool fits() const { return m_fits; }
    // Adds the groups of `other`, counted over other rows of the same
    // columns; groups new to this hash follow its own in other's order.
    void merge(const GroupHash& other) {
        if (!m_fits) return;
        if (!other.m_fits) {
            *this = GroupHash(m_n);
            m_fits = false;
            return;
        }
        const auto n = static_cast<std::size_t>(m_n);
        for (std::size_t g = 0; g < other.m_hashes.size(); ++g) {
            const std::string_view key = other.keyOf(g);
            const std::size_t hash = other.m_hashes[g];
            if (long long* count = countOf(key, hash)) {
                *count += other.m_table.counts[g];
                continue;
            }
            if (!newGroup(key, hash)) return;
            for (std::size_t c = 0; c < n; ++c) m_table.addValue(other.m_table.value(g, c));
            m_table.counts.push_back(other.m_table.counts[g]);
            placeNewest();
        }
    }

    // The groups in SQL's order.
    std::vector<Group> groups() {
        // Every key's n parts in one array, so that many groups cost no
        // allocation each; the groups sorted by index into it.
        const auto n = static_cast<std::size_t>(m_n);
        const std::size_t count = m_table.size();
        std::vector<KeyPart> parts;
        parts.reserve(count * n);
        for (std::size_t g = 0; g < count; ++g) appendKeyParts(keyOf(g), parts);
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return keyBefore(&parts[a * n], &parts[b * n], n); });
        std::vector<Group> groups;
        groups.reserve(order.size());
        for (std::size_t g : order) {
            Group& group = groups.emplace_back();
            for (std::size_t c = 0; c < n; ++c) {
                const std::optional<std::string_view> value = m_table.value(g, c);
                if (value)
                    group.values.emplace_back(std::string(*value));
                else
                    group.values.emplace_back();
            }
            group.count = m_table.counts[g];
        }
        return groups;
    }
    // The groups in the order first met.
    GroupTable table() { return std::move(m_table); }

private:
    std::string_view keyOf(std::size_t group) const {
        const std::size_t begin = group == 0 ? 0 : m_keyEnds[group - 1];
        return std::string_view(m_keys).substr(begin, m_keyEnds[group] - begin);
    }
    // Adds a group keyed `key`, its values and count to follow; false, and
    // the hash no longer fits, past HASHED_GROUPS.
    bool newGroup(std::string_view key, std::size_t hash) {
        if (m_hashes.size() >= HASHED_GROUPS) {
            *this = GroupHash(m_n);
            m_fits = false;
            return false;
        }
        m_keys += key;
        m_keyEnds.push_back(m_keys.size());
        m_hashes.push_back(hash);
        return true;
    }
    // The count of the group keyed `key`, or null when there is none.
    long long* countOf(std::string_view key, std::size_t hash) {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t at = m_slots[slot];
            if (at == 0) return nullptr;
            if (m_hashes[at - 1] == hash && keyOf(at - 1) == key) return &m_table.counts[at - 1];
        }
    }
    // Gives the group added last its slot, keeping the slots at most half full.
    void placeNewest() {
        if (m_hashes.size() * 2 > m_slots.size()) {
            std::vector<std::uint32_t>(m_slots.size() * 2, 0).swap(m_slots);
            const std::size_t mask = m_slots.size() - 1;
            for (std::size_t g = 0; g < m_hashes.size(); ++g) place(g, mask);
        } else {
            place(m_hashes.size() - 1, m_slots.size() - 1);
        }
    }
    void place(std::size_t group, std::size_t mask) {
        std::size_t slot = m_hashes[group] & mask;
        while (m_slots[slot] != 0) slot = (slot + 1) & mask;
        m_slots[slot] = static_cast<std::uint32_t>(group + 1);
    }

    int m_n;
    bool m_fits = true;
    std::string m_key;                   // the current row's, reused
    std::vector<int> m_types;            // and its values' types
    std::string m_keys;                  // every group's key, one after another
    std::vector<std::size_t> m_keyEnds;  // per group: where its key ends in m_keys
    std::vector<std::size_t> m_hashes;   // per group: its key's hash
    std::vector<std::uint32_t> m_slots;  // open addressing: a group's index + 1, or 0
    GroupTable m_table;                  // the groups' values and counts
};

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

RowCheck SqliteCursor::checkWhileCounting(const GroupQuery& query, GroupHash& hash) {
    sqlite3* db = m_connection.handle();
    const std::string doing = "check " + m_layout.source;
    // The check's test as one more column after the groups', and the row's
    // id: the rows are counted, the first unfit one found and the groups
    // counted from one read of the table, in whatever order the engine reads.
    const std::string sql = inPart(
        "SELECT " + query.names + ", CASE WHEN " + unfitTest() + " THEN 1 END, rowid" + query.from,
        m_layout.filter.has_value(), "");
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
        [&](sqlite3_stmt* part, Counted& into) { return scanGroups(part, query.n, into.check, into.hash); });
    // The parts in rowid order, as one read of the table meets them.
    RowCheck check = counted[0].check;
    hash = std::move(counted[0].hash);
    for (std::size_t i = 1; i < counted.size(); ++i) {
        addPart(check, counted[i].check);
        if (!check.unfitRow) hash.merge(counted[i].hash);
    }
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
    const GroupQuery query = groupQuery(columns);
    if (!query.binary || query.n == 0) return Cursor::checkAndCountGroupTable(columns);
    GroupHash hash(query.n);
    RowCheck check = checkWhileCounting(query, hash);
    if (check.unfitRow) return {std::move(check), {}};
    if (hash.fits()) return {std::move(check), hash.table()};
    return {std::move(check), tableOf(columns.size(), groupedBySql(query))};
}


namespace {

// Each key's first row among the rows read so far, by a part or by the
// whole table.
struct FirstRowsFound {
    RowCheck check;
    std::vector<FirstRow> rows;
    KeySet seen;  // by keyOrNull
};

// Steps `stmt`, bound and selecting the rowid, the check's test, the key and
// the value in rowid order, to its end into `found`: rows counted, the
// least unfit rowid kept and, until one is found, each key's first row.
// SQLITE_DONE, or the code of the step that failed.
int scanFirstRows(sqlite3_stmt* stmt, bool valueAsText, FirstRowsFound& found) {
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) return rc;
        ++found.check.rows;
        if (found.check.unfitRow) continue;
        const RowId id = sqlite3_column_int64(stmt, 0);
        if (sqlite3_column_type(stmt, 1) != SQLITE_NULL) {
            found.check.unfitRow = id;
            continue;
        }
        // A fit Long value: NULL, or an integer or whole real in range.
        std::optional<std::int32_t> key;
        switch (sqlite3_column_type(stmt, 2)) {
            case SQLITE_INTEGER: key = static_cast<std::int32_t>(sqlite3_column_int64(stmt, 2)); break;
            case SQLITE_FLOAT: key = static_cast<std::int32_t>(sqlite3_column_double(stmt, 2)); break;
            default: break;
        }
        if (!found.seen.insert(keyOrNull(key))) continue;
        FirstRow& row = found.rows.emplace_back();
        row.key = key;
        row.row = id;
        readValue(stmt, 3, valueAsText, row.value);
    }
}

}  // namespace

std::pair<RowCheck, std::vector<FirstRow>> SqliteCursor::checkAndFindFirstRows(std::size_t keyColumn,
                                                                              std::size_t valueColumn) {
    sqlite3* db = m_connection.handle();
    const std::string doing = "check " + m_layout.source;
    // The rows in stored order, each with the check's test: the rows are
    // counted, the first unfit one found and each key's first row kept from
    // one read of the table.
    const std::string sql = inPart("SELECT rowid, CASE WHEN " + unfitTest() + " THEN 1 END, " +
                                       quoted(m_layout.columns[keyColumn].name) + ", " +
                                       quoted(m_layout.columns[valueColumn].name) + " FROM " + quoted(m_layout.table) +
                                       (m_layout.filter ? " WHERE " + quoted(m_layout.filter->column) + " = ?1" : ""),
                                   m_layout.filter.has_value(), " ORDER BY rowid");
    Stmt stmt = prepare(db, sql, doing);
    std::optional<Transaction> read;
    m_connection.readInOneSnapshot(read, doing);
    beforeReadingAll();
    const bool valueAsText = m_layout.columns[valueColumn].kind == ColumnKind::Text;
    std::string file;
    const std::vector<RowIdRange> parts = partsOf(m_connection, m_layout.table, doing, file);
    std::vector<FirstRowsFound> inParts = readInParts<FirstRowsFound>(
        db, stmt.get(), file, sql, m_layout.filter, parts, doing, [] { return FirstRowsFound{}; },
        [&](sqlite3_stmt* part, FirstRowsFound& into) { return scanFirstRows(part, valueAsText, into); });
    // The parts in rowid order: a key's first row is in the first part that
    // holds the key.
    FirstRowsFound found = std::move(inParts[0]);
    for (std::size_t i = 1; i < inParts.size(); ++i) {
        FirstRowsFound& part = inParts[i];
        addPart(found.check, part.check);
        if (found.check.unfitRow) continue;
        for (FirstRow& row : part.rows)
            if (found.seen.insert(keyOrNull(row.key))) found.rows.push_back(std::move(row));
    }
    RowCheck& check = found.check;
    if (check.unfitRow) {
        readUnfitRow(check, doing);
        return {std::move(check), {}};
    }
    return {std::move(check), std::move(found.rows)};
}

}  // namespace tavrolin::dao::sqlite
