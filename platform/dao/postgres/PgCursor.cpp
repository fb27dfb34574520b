// PostgreSQL cursors: snapshot walks in batches, constant-cost finds,
// set-based checks, and writes by the ctid each row was read at.
#include "platform/dao/postgres/PgCursor.h"

#include <algorithm>
#include <cstdlib>

#include "platform/dao/postgres/PgValues.h"

namespace tavrolin::dao::postgres {

namespace {

// Rows per FETCH: few round trips, bounded memory.
constexpr int BATCH_ROWS = 1000;
constexpr int FIND_BATCH_ROWS = 10000;

bool wantsText(const ColumnLayout& column) { return column.kind == ColumnKind::Text; }

using namespace oids;

// An SQL condition that holds when column `c` of type `type` holds a value
// that does not fit `kind`, by the same rules as readCell and the layer.
std::string unfit(const std::string& c, Oid type, ColumnKind kind) {
    const std::string longRange = c + " BETWEEN -2147483648 AND 2147483647";
    switch (kind) {
        case ColumnKind::Long:
            switch (type) {
                case INT2:
                case INT4: return "false";
                case INT8:
                case OID: return "NOT (" + longRange + ")";
                case FLOAT4:
                case FLOAT8:
                case NUMERIC: return "NOT (" + c + " = trunc(" + c + ") AND " + longRange + ")";
                default: return c + " IS NOT NULL";
            }
        case ColumnKind::Double:
            switch (type) {
                case INT2:
                case INT4:
                case OID:
                case FLOAT4:
                case FLOAT8: return "false";
                // A double holds the integer when the integer survives the
                // trip through one (2^63 - 1024 is the last double below 2^63).
                case INT8: return "(" + c + " > 9223372036854774784 OR (" + c + "::float8)::int8 <> " + c + ")";
                case NUMERIC:
                    return "(CASE WHEN " + c + " = trunc(" + c + ") AND " + c +
                           " BETWEEN -9223372036854775808 AND 9223372036854775807 THEN " + c +
                           " > 9223372036854774784 OR (" + c + "::float8)::int8 <> " + c + " ELSE (" + c +
                           "::float8)::text::numeric <> " + c + " END)";
                default: return c + " IS NOT NULL";
            }
        case ColumnKind::Text: return type == BYTEA ? c + " IS NOT NULL" : "false";
    }
    return "false";
}

// The search key of a stored value: integers, and reals that are whole
// numbers, compare equal to an integer criterion, as in SQL.
std::optional<std::int64_t> keyOf(const Value& value) {
    if (value.type == Value::Type::Integer) return value.integer;
    if (value.type == Value::Type::Real && value.real == static_cast<double>(static_cast<std::int64_t>(value.real)) &&
        value.real >= -9223372036854775808.0 && value.real < 9223372036854775808.0)
        return static_cast<std::int64_t>(value.real);
    return std::nullopt;
}

}  // namespace

PgCursor::PgCursor(PgConnection& connection, TableLayout layout)
    : m_connection(connection), m_layout(std::move(layout)), m_reader(connection.connectReader()) {
    const std::string doing = "open " + m_layout.source;
    // The reader's plans walk the heap in its physical order, from its first
    // page, whatever indexes there are: one order for walks and finds alike.
    // Its snapshot waits between batches while the run works, so a server's
    // idle-in-transaction limit does not apply to it.
    m_reader.exec(
        "SET synchronize_seqscans = off; SET enable_indexscan = off; SET enable_indexonlyscan = off; "
        "SET enable_bitmapscan = off; SET max_parallel_workers_per_gather = 0; SET extra_float_digits = 3; "
        "SET default_transaction_read_only = on; SET idle_in_transaction_session_timeout = 0",
        doing);
    Result kind = m_reader.exec("SELECT c.relkind FROM pg_class c WHERE c.oid = to_regclass($1)",
                                {quoted(m_layout.table)}, doing);
    if (PQntuples(kind.get()) == 1 && std::string_view(PQgetvalue(kind.get(), 0, 0)) != "r")
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE,
             "Cannot open " + m_layout.source +
                 ": it is not an ordinary table (a view, a partitioned or foreign table), whose rows have no stable "
                 "identity");
    for (const ColumnLayout& column : m_layout.columns) m_columns += ", " + quoted(column.name);
    m_from = " FROM ONLY " + quoted(m_layout.table);
    std::vector<std::optional<std::string>> params;
    if (m_layout.filter) {
        m_from += " WHERE " + quoted(m_layout.filter->column) + " = $1";
        params.emplace_back(std::to_string(m_layout.filter->value));
    }
    m_select = "SELECT ctid" + m_columns + m_from;
    // Checks the table and the columns, and learns the columns' types.
    Result probe = read(m_select + " LIMIT 0", params, doing);
    m_binary = true;
    for (std::size_t i = 0; i < m_layout.columns.size(); ++i) {
        m_types.push_back(PQftype(probe.get(), static_cast<int>(i) + 1));
        m_modifiers.push_back(PQfmod(probe.get(), static_cast<int>(i) + 1));
        if (!readsInBinary(m_types.back(), wantsText(m_layout.columns[i]))) m_binary = false;
    }
    m_connection.attach(this);
}

PgCursor::~PgCursor() {
    m_connection.detach(this);
    // Rows it read may still be on their way to be written by their ctids,
    // which stay theirs only while the snapshot they were read in holds
    // back the removal of old row versions: the session lives until the
    // next commit.
    if (m_connection.pendingWriteCount() > 0) m_connection.retire(std::move(m_reader));
}

Result PgCursor::read(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                      const std::string& doing, bool binary) {
    // The session takes nothing else while a batch read ahead is on its way;
    // its rows are kept for the walk.
    collectReadAhead();
    Result result;
    if (auto failure = m_reader.tryExec(sql, params, &result, binary)) {
        failure->message += m_reader.lockHolders(*failure, m_layout.table, false);
        m_connection.readFailed(*failure, doing);
    }
    return result;
}

Result PgCursor::readInParallel(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                                const std::string& doing) {
    // A check reads the whole table while the run waits for it: the server
    // may share the scan and the counting among as many workers as it
    // allows a query (its own max_parallel_workers_per_gather), however
    // small it reckons the gain. Counts, groups and the least ctid do not
    // depend on the order rows are read in.
    read("RESET max_parallel_workers_per_gather; SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0", doing);
    Result result = read(sql, params, doing);
    read("SET max_parallel_workers_per_gather = 0; RESET parallel_setup_cost; RESET parallel_tuple_cost", doing);
    return result;
}

void PgCursor::newSnapshot() {
    const std::string doing = "read " + m_layout.source;
    collectReadAhead();
    m_readAhead.reset();
    if (m_inSnapshot) m_reader.tryExec("COMMIT", {});
    m_inSnapshot = false;
    m_found = nullptr;
    m_finds.clear();
    m_lastFindColumn = nullptr;
    m_lastFinds = nullptr;
    read("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", doing);
    m_inSnapshot = true;
    std::vector<std::optional<std::string>> params;
    if (m_layout.filter) params.emplace_back(std::to_string(m_layout.filter->value));
    read("DECLARE walk SCROLL CURSOR FOR " + m_select, params, doing);
    m_walked = 0;
    m_walkAt = true;
}

bool PgCursor::first() {
    // A new snapshot sees what this connection wrote only once it is
    // committed.
    if (m_connection.pendingWriteCount() > 0) m_connection.commitPending();
    newSnapshot();
    return fetch();
}

bool PgCursor::next() {
    if (m_found == nullptr && m_pos + 1 < m_rows.size()) {
        ++m_pos;
        return true;
    }
    if (!fetch()) {
        m_found = nullptr;
        m_rows.clear();
        newRows();
        m_pos = 0;
        return false;
    }
    return true;
}

bool PgCursor::fetch() {
    const std::string doing = "read " + m_layout.source;
    const std::string fetchNext = "FETCH FORWARD " + std::to_string(BATCH_ROWS) + " FROM walk";
    if (!m_walkAt) {
        // After a find: the walk goes on from the row found, wherever the
        // batch read ahead stood.
        collectReadAhead();
        m_readAhead.reset();
        const std::int64_t at = m_found != nullptr ? m_found->ordinal : m_rows.empty() ? m_walked : m_rows[m_pos].ordinal;
        m_found = nullptr;
        read("MOVE ABSOLUTE " + std::to_string(at) + " FROM walk", doing);
        m_walked = at;
        m_walkAt = true;
    }
    collectReadAhead();
    Result result;
    if (m_readAhead) {
        result = std::move(m_readAhead);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) m_connection.readFailed(m_reader.failureOf(result.get()), doing);
    } else {
        result = read(fetchNext, doing, m_binary);
    }
    const int count = PQntuples(result.get());
    if (count == 0) return false;
    readRows(result.get(), m_binary, m_rows, m_walked + 1);
    newRows();
    m_walked += count;
    m_pos = 0;
    // The next batch is asked for now, and read while this one is worked
    // on; a request that cannot be sent is made again, and fails, in turn.
    if (count == BATCH_ROWS && PQsendQueryParams(m_reader.handle(), fetchNext.c_str(), 0, nullptr, nullptr, nullptr,
                                                 nullptr, m_binary ? 1 : 0) == 1)
        m_readingAhead = true;
    return true;
}

void PgCursor::collectReadAhead() {
    if (!m_readingAhead) return;
    m_readingAhead = false;
    m_readAhead.reset();
    for (;;) {
        Result next(PQgetResult(m_reader.handle()));
        if (!next) break;
        if (!m_readAhead) m_readAhead = std::move(next);
    }
}

void PgCursor::readValue(const PGresult* result, bool binary, int row, int column, Oid type, bool asText,
                         Value& out) const {
    if (binary)
        readBinaryCell(result, row, column, type, asText, out);
    else
        readCell(result, row, column, type, asText, out);
}

void PgCursor::readRows(const PGresult* result, bool binary, std::vector<Row>& into, std::int64_t firstOrdinal) const {
    const int count = PQntuples(result);
    into.resize(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        Row& row = into[static_cast<std::size_t>(r)];
        row.id = binary ? rowIdOfBinaryTid(PQgetvalue(result, r, 0)) : rowIdOfCtid(PQgetvalue(result, r, 0));
        row.renamedIn = 0;
        row.ordinal = firstOrdinal + r;
        row.values.resize(m_layout.columns.size());
        for (std::size_t i = 0; i < m_layout.columns.size(); ++i)
            readValue(result, binary, r, static_cast<int>(i) + 1, m_types[i], wantsText(m_layout.columns[i]),
                      row.values[i]);
    }
}

bool PgCursor::find(const Criterion& criterion) {
    if (!m_inSnapshot) newSnapshot();
    if (m_lastFindColumn == nullptr || *m_lastFindColumn != criterion.column) {
        auto it = m_finds.find(criterion.column);
        if (it == m_finds.end()) it = m_finds.emplace(criterion.column, readFirstRows(criterion)).first;
        m_lastFindColumn = &it->first;
        m_lastFinds = &it->second;
    }
    const std::uint32_t at = m_lastFinds->index.find(criterion.value);
    if (at == KeyIndex::NONE) return false;
    // The cursor stands on the row where the hash keeps it: it is copied
    // out only to be written.
    m_found = &m_lastFinds->rows[at];
    m_walkAt = false;
    return true;
}

PgCursor::FirstRows PgCursor::readFirstRows(const Criterion& criterion) {
    const std::string doing =
        "find [" + criterion.column + "] = " + std::to_string(criterion.value) + " in " + m_layout.source;
    std::vector<std::optional<std::string>> params;
    if (m_layout.filter) params.emplace_back(std::to_string(m_layout.filter->value));
    const std::string sql = "SELECT ctid" + m_columns + ", " + quoted(criterion.column) + m_from;
    read("DECLARE scan NO SCROLL CURSOR FOR " + sql, params, doing);
    FirstRows firsts;
    std::int64_t ordinal = 0;
    const Oid keyType = [&] {
        Result probe = read(sql + " LIMIT 0", params, doing);
        return PQftype(probe.get(), static_cast<int>(m_layout.columns.size()) + 1);
    }();
    const bool binary = m_binary && readsInBinary(keyType, false);
    std::vector<Row> batch;
    Value key;
    for (;;) {
        Result result = read("FETCH FORWARD " + std::to_string(FIND_BATCH_ROWS) + " FROM scan", doing, binary);
        const int count = PQntuples(result.get());
        if (count == 0) break;
        readRows(result.get(), binary, batch, ordinal + 1);
        for (int r = 0; r < count; ++r) {
            readValue(result.get(), binary, r, static_cast<int>(m_layout.columns.size()) + 1, keyType, false, key);
            const std::optional<std::int64_t> k = keyOf(key);
            if (k && firsts.index.insert(*k, static_cast<std::uint32_t>(firsts.rows.size())))
                firsts.rows.push_back(std::move(batch[static_cast<std::size_t>(r)]));
        }
        ordinal += count;
    }
    read("CLOSE scan", doing);
    return firsts;
}

const std::string& PgCursor::sqlType(std::size_t column) {
    if (m_sqlTypes.empty()) {
        for (std::size_t i = 0; i < m_types.size(); ++i) {
            Result name = read("SELECT format_type($1::oid, $2::int4)",
                                        {std::to_string(m_types[i]), std::to_string(m_modifiers[i])},
                                        "update " + m_layout.source);
            m_sqlTypes.emplace_back(PQgetvalue(name.get(), 0, 0));
        }
    }
    return m_sqlTypes[column];
}

void PgCursor::readRefusals(WriteTable& table) {
    const std::string doing = "update " + m_layout.source;
    const std::string relation = quoted(m_layout.table);
    // Anything that may refuse an update of whatever column: triggers (those
    // of the table's own foreign keys are judged by their columns below),
    // rules on UPDATE, checks, exclusions, row-level security and generated
    // columns, whose expressions may fail.
    Result any = read(
        "SELECT EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = to_regclass($1) AND NOT (t.tgisinternal AND "
        "EXISTS (SELECT 1 FROM pg_constraint c WHERE c.oid = t.tgconstraint AND c.contype = 'f'))) "
        "OR EXISTS (SELECT 1 FROM pg_rewrite r WHERE r.ev_class = to_regclass($1) AND r.ev_type = '2') "
        "OR EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conrelid = to_regclass($1) AND c.contype IN ('c', 'x')) "
        "OR EXISTS (SELECT 1 FROM pg_class c WHERE c.oid = to_regclass($1) AND c.relrowsecurity) "
        "OR EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = to_regclass($1) AND a.attgenerated <> '') "
        "OR EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = to_regclass($1) AND i.indisunique AND "
        "(i.indexprs IS NOT NULL OR i.indpred IS NOT NULL))",
        {relation}, doing);
    table.refusesAny = std::string_view(PQgetvalue(any.get(), 0, 0)) == "t";
    // Per column: a key of a unique index or of a foreign key (either side),
    // or a type that refuses some values the layer writes (a domain, a range
    // narrower than the binding's, a length or precision).
    Result columns = read(
        "SELECT a.attname, (EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisunique "
        "AND a.attnum = ANY (i.indkey)) "
        "OR EXISTS (SELECT 1 FROM pg_constraint c WHERE c.contype = 'f' AND ((c.conrelid = a.attrelid AND "
        "a.attnum = ANY (c.conkey)) OR (c.confrelid = a.attrelid AND a.attnum = ANY (c.confkey)))) "
        "OR NOT (a.atttypid IN ('float8'::regtype, 'int4'::regtype, 'int8'::regtype, 'text'::regtype) "
        "OR (a.atttypid = 'varchar'::regtype AND a.atttypmod = -1))) "
        "FROM pg_attribute a WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped",
        {relation}, doing);
    table.refuses.assign(table.columns.size(), 0);
    for (int r = 0; r < PQntuples(columns.get()); ++r) {
        const std::string_view name = PQgetvalue(columns.get(), r, 0);
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (table.columns[i] == name && std::string_view(PQgetvalue(columns.get(), r, 1)) == "t") table.refuses[i] = 1;
        }
    }
}

void PgCursor::update(const std::vector<std::size_t>& columns, const std::vector<Value>& values) {
    WriteGroup& group = m_connection.group();
    if (m_writeTable == SIZE_MAX) {
        WriteTable table{m_layout.table, m_layout.source, {}, {}, m_types, false, {}};
        for (std::size_t i = 0; i < m_layout.columns.size(); ++i) {
            table.columns.push_back(m_layout.columns[i].name);
            table.types.push_back(sqlType(i));
        }
        readRefusals(table);
        m_writeTable = group.tableOf(table);
    }
    group.begin();
    if (m_found != nullptr) {
        // The row found is written as a row of its own: what the hash keeps
        // stays the row as the snapshot holds it.
        m_rows.resize(1);
        m_rows[0] = *m_found;
        m_pos = 0;
        m_found = nullptr;
        newRows();
    }
    // A row whose last update is on its way gets its new row id first.
    if (group.inFlight(m_writeTable, m_rows[m_pos].id)) group.settle();
    // The row holds what is written before the group takes it: a conflict
    // the group tells meanwhile is another row's, and this one stays queued.
    Row& current = m_rows[m_pos];
    for (std::size_t i = 0; i < columns.size(); ++i) current.values[columns[i]] = values[i];
    group.add(m_writeTable, current.id, columns, values, this,
              (static_cast<std::uint64_t>(m_generation) << 32) | static_cast<std::uint64_t>(m_pos), current.renamedIn);
}

std::string PgCursor::unfitCondition() const {
    std::string bad;
    for (std::size_t i = 0; i < m_layout.columns.size(); ++i) {
        if (!bad.empty()) bad += " OR ";
        bad += "coalesce(" + unfit(quoted(m_layout.columns[i].name), m_types[i], m_layout.columns[i].kind) + ", false)";
    }
    return bad.empty() ? "false" : bad;
}

void PgCursor::readUnfitRow(const std::string& ctid, RowCheck& check) {
    const std::string doing = "check " + m_layout.source;
    std::vector<std::optional<std::string>> params;
    if (m_layout.filter) params.emplace_back(std::to_string(m_layout.filter->value));
    Result row = read("SELECT ctid" + m_columns + " FROM ONLY " + quoted(m_layout.table) + " WHERE ctid = $1::tid",
                      {ctid}, doing);
    if (PQntuples(row.get()) == 0) return;
    // Named by its place in a walk, as the walk would name it.
    params.emplace_back(ctid);
    Result before = read("SELECT count(*)" + m_from + (m_layout.filter ? " AND" : " WHERE") + " ctid < $" +
                             std::to_string(params.size()) + "::tid",
                         params, doing);
    std::vector<Row> rows;
    readRows(row.get(), false, rows, std::stoll(PQgetvalue(before.get(), 0, 0)) + 1);
    check.unfitRow = rows[0].ordinal;
    check.unfitValues = std::move(rows[0].values);
}

RowCheck PgCursor::checkRows() {
    const std::string doing = "check " + m_layout.source;
    std::vector<std::optional<std::string>> params;
    if (m_layout.filter) params.emplace_back(std::to_string(m_layout.filter->value));
    Result result =
        readInParallel("SELECT count(*), min(CASE WHEN " + unfitCondition() + " THEN ctid END)" + m_from, params, doing);
    RowCheck check;
    check.rows = std::stoll(PQgetvalue(result.get(), 0, 0));
    if (!PQgetisnull(result.get(), 0, 1)) readUnfitRow(PQgetvalue(result.get(), 0, 1), check);
    return check;
}

Result PgCursor::readGroups(const std::vector<std::string>& columns, bool checking) {
    const std::string doing = (checking ? "check " : "count the rows of ") + m_layout.source;
    std::string names;
    for (const std::string& column : columns) {
        if (!names.empty()) names += ", ";
        names += quoted(column);
    }
    std::vector<std::optional<std::string>> params;
    if (m_layout.filter) params.emplace_back(std::to_string(m_layout.filter->value));
    // Checking, each group tells its first unfit row too: the check and the
    // count are one scan, of one state of the table.
    std::string sql = "SELECT " + names + (names.empty() ? "" : ", ") + "count(*)" +
                      (checking ? ", min(CASE WHEN " + unfitCondition() + " THEN ctid END)" : std::string()) + m_from;
    if (!names.empty()) sql += " GROUP BY " + names;
    return readInParallel(sql, params, doing);
}

std::optional<RowCheck> PgCursor::checkOfGroups(const PGresult* result, std::size_t width) {
    RowCheck check;
    const int n = static_cast<int>(width);
    std::optional<RowId> first;
    std::string ctid;
    for (int r = 0; r < PQntuples(result); ++r) {
        check.rows += std::stoll(PQgetvalue(result, r, n));
        if (PQgetisnull(result, r, n + 1)) continue;
        const RowId at = rowIdOfCtid(PQgetvalue(result, r, n + 1));
        if (!first || at < *first) {
            first = at;
            ctid = PQgetvalue(result, r, n + 1);
        }
    }
    if (!first) return std::nullopt;
    readUnfitRow(ctid, check);
    // A row gone since is no row to tell of.
    if (!check.unfitRow) return std::nullopt;
    return check;
}

std::vector<Group> PgCursor::groupsOf(const PGresult* result, std::size_t width) {
    std::vector<Group> groups;
    const int n = static_cast<int>(width);
    for (int r = 0; r < PQntuples(result); ++r) {
        Group& group = groups.emplace_back();
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(result, r, i))
                group.values.emplace_back();
            else
                group.values.emplace_back(
                    std::string(PQgetvalue(result, r, i), static_cast<std::size_t>(PQgetlength(result, r, i))));
        }
        group.count = std::stoll(PQgetvalue(result, r, n));
    }
    // In the order SQL gives keys under a binary collation, as on SQLite:
    // NULL first, numbers by value, text byte by byte, whatever the
    // database's own collation.
    std::vector<bool> numeric;
    for (int i = 0; i < n; ++i) {
        const Oid type = PQftype(result, i);
        numeric.push_back(type == INT2 || type == INT4 || type == INT8 || type == OID || type == FLOAT4 ||
                          type == FLOAT8 || type == NUMERIC);
    }
    std::sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        for (int i = 0; i < n; ++i) {
            const auto& x = a.values[static_cast<std::size_t>(i)];
            const auto& y = b.values[static_cast<std::size_t>(i)];
            if (!x || !y) {
                if (x.has_value() != y.has_value()) return !x.has_value();
                continue;
            }
            if (numeric[static_cast<std::size_t>(i)]) {
                const double dx = std::strtod(x->c_str(), nullptr), dy = std::strtod(y->c_str(), nullptr);
                if (dx != dy) return dx < dy;
            } else if (*x != *y) {
                return *x < *y;
            }
        }
        return false;
    });
    return groups;
}

std::vector<Group> PgCursor::countGroups(const std::vector<std::string>& columns) {
    Result result = readGroups(columns, false);
    return groupsOf(result.get(), columns.size());
}

std::pair<RowCheck, std::vector<Group>> PgCursor::checkAndCountGroups(const std::vector<std::string>& columns) {
    Result result = readGroups(columns, true);
    if (std::optional<RowCheck> unfitCheck = checkOfGroups(result.get(), columns.size()))
        return {std::move(*unfitCheck), {}};
    RowCheck check;
    std::vector<Group> groups = groupsOf(result.get(), columns.size());
    for (const Group& group : groups) check.rows += group.count;
    return {std::move(check), std::move(groups)};
}

std::pair<RowCheck, GroupTable> PgCursor::checkAndCountGroupTable(const std::vector<std::string>& columns) {
    Result result = readGroups(columns, true);
    if (std::optional<RowCheck> unfitCheck = checkOfGroups(result.get(), columns.size()))
        return {std::move(*unfitCheck), GroupTable{columns.size(), {}, {}, {}, {}}};
    // In no particular order: the groups as the server sends them.
    RowCheck check;
    GroupTable table;
    table.width = columns.size();
    const int n = static_cast<int>(columns.size());
    const int count = PQntuples(result.get());
    table.counts.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(result.get(), r, i))
                table.addValue(std::nullopt);
            else
                table.addValue(std::string_view(PQgetvalue(result.get(), r, i),
                                                static_cast<std::size_t>(PQgetlength(result.get(), r, i))));
        }
        table.counts.push_back(std::stoll(PQgetvalue(result.get(), r, n)));
        check.rows += table.counts.back();
    }
    return {std::move(check), std::move(table)};
}

void PgCursor::renamed(RowId before, RowId after, std::uint64_t tag) {
    // Only while the cursor holds the rows it gave the group.
    if (static_cast<std::uint32_t>(tag >> 32) != m_generation) return;
    const auto i = static_cast<std::size_t>(tag & 0xFFFFFFFFu);
    if (i < m_rows.size() && m_rows[i].id == before) {
        m_rows[i].id = after;
        m_rows[i].renamedIn = m_connection.group().groupSerial();
    }
}

}  // namespace tavrolin::dao::postgres
