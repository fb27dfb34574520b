// Whole tables on PostgreSQL: their columns, reading them in one snapshot in
// the order of a key column, and loads in one transaction of the writing
// session, their rows streamed by COPY (PgCopyIn.h): the rows of one table
// in one COPY however many appends bring them, which ends before the load's
// next statement of any other kind.
#include <cstdlib>

#include "platform/dao/postgres/PgConnection.h"
#include "platform/dao/postgres/PgValues.h"
#include "platform/dao/postgres/PostgresEngine.h"

namespace tavrolin::dao::postgres {

namespace {

// Rows per FETCH of a whole-table read: few round trips, bounded memory.
constexpr int READ_BATCH_ROWS = 2000;

std::string tableName(const std::string& schema, const std::string& table) {
    return (schema.empty() ? "" : quoted(schema) + ".") + quoted(table);
}

std::string columnList(const std::vector<std::string>& columns, const std::string& doing) {
    if (columns.empty()) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': no columns named");
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + quoted(column);
    return list;
}

}  // namespace

std::vector<std::string> PgConnection::tableColumns(const std::string& table, const std::string& schema) {
    const std::string doing = "read the columns of " + tableName(schema, table);
    m_copy.finish(m_writer);
    m_group.settle();
    Result result = m_writer.exec(
        "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped "
        "ORDER BY attnum",
        {tableName(schema, table)}, doing);
    std::vector<std::string> columns;
    for (int r = 0; r < PQntuples(result.get()); ++r) columns.emplace_back(PQgetvalue(result.get(), r, 0));
    return columns;
}

std::string PgConnection::tableSchema(const std::string& table) {
    const std::string doing = "find the schema of " + tableName({}, table);
    m_copy.finish(m_writer);
    m_group.settle();
    Result result = m_writer.exec(
        "SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = to_regclass($1)",
        {tableName({}, table)}, doing);
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

void PgConnection::readTables(const std::vector<DaoTableRead>& tables,
                              const std::function<void(const std::vector<long long>&)>& counted,
                              const std::function<bool(std::size_t, const std::vector<Value>&)>& visit) {
    Session reader = connectReader();
    reader.exec("SET extra_float_digits = 3; SET default_transaction_read_only = on; "
                "SET idle_in_transaction_session_timeout = 0; SET max_parallel_workers_per_gather = 0",
                "read the tables of " + displayName(m_name));
    reader.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", "read the tables of " + displayName(m_name));
    // Every table and column is checked, and every table counted, before the
    // first row; the probe tells the columns' types.
    std::vector<std::string> selects;
    std::vector<std::vector<Oid>> types;
    std::vector<long long> counts;
    for (const DaoTableRead& t : tables) {
        const std::string doing = "read [" + t.table + "]";
        const std::string from = " FROM ONLY " + tableName(t.schema, t.table);
        const std::string select = "SELECT " + columnList(t.columns, doing) + from;
        Result probe = reader.exec(select + " LIMIT 0", doing);
        std::vector<Oid>& columnTypes = types.emplace_back();
        for (std::size_t c = 0; c < t.columns.size(); ++c) columnTypes.push_back(PQftype(probe.get(), static_cast<int>(c)));
        Result count = reader.exec("SELECT count(*)" + from, doing);
        counts.push_back(std::atoll(PQgetvalue(count.get(), 0, 0)));
        // Rows of one key in their physical order, which a rewrite of a row
        // changes, but not the rows' order among themselves otherwise.
        selects.push_back(select + " ORDER BY " + (t.orderColumn.empty() ? "" : quoted(t.orderColumn) + ", ") + "ctid");
    }
    counted(counts);
    std::vector<Value> row;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string doing = "read [" + tables[i].table + "]";
        reader.exec("DECLARE whole NO SCROLL CURSOR FOR " + selects[i], doing);
        row.resize(tables[i].columns.size());
        for (;;) {
            Result batch = reader.exec("FETCH FORWARD " + std::to_string(READ_BATCH_ROWS) + " FROM whole", doing);
            const int n = PQntuples(batch.get());
            for (int r = 0; r < n; ++r) {
                for (std::size_t c = 0; c < row.size(); ++c)
                    readCell(batch.get(), r, static_cast<int>(c), types[i][c], false, row[c]);
                if (!visit(i, row)) return;
            }
            if (n < READ_BATCH_ROWS) break;
        }
        reader.exec("CLOSE whole", doing);
    }
    reader.tryExec("COMMIT", {});
}

void PgConnection::requireLoad(const char* doing) const {
    if (!m_loading) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, std::string("Failure during '") + doing + "': no load is open");
}

void PgConnection::beginLoad() {
    const std::string doing = "begin a load of " + displayName(m_name);
    if (m_loading) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': a load is open already");
    // A dry run's one transaction is rolled back: a load there would be too.
    if (m_dryRun) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': the connection is a dry run's");
    commitPending();
    m_group.settle();
    m_writer.exec("BEGIN", doing);
    m_loading = true;
}

void PgConnection::executeInLoad(const std::string& script) {
    requireLoad("run a script in a load");
    m_copy.finish(m_writer);
    m_writer.exec(script, "run a script in the load of " + displayName(m_name));
}

long long PgConnection::clearTable(const std::string& table) {
    requireLoad("clear a table");
    m_copy.finish(m_writer);
    Result result = m_writer.exec("DELETE FROM ONLY " + quoted(table), "remove the rows of [" + table + "]");
    return std::atoll(PQcmdTuples(result.get()));
}

void PgConnection::appendRows(const std::string& table, const std::vector<std::string>& columns,
                              const std::vector<std::vector<Value>>& rows) {
    requireLoad("append rows");
    const std::string doing = "write rows to [" + table + "]";
    columnList(columns, doing);
    for (const std::vector<Value>& row : rows) {
        if (row.size() != columns.size())
            fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': a row of " +
                                                        std::to_string(row.size()) + " values for " +
                                                        std::to_string(columns.size()) + " columns");
    }
    m_copy.append(m_writer, table, columns, rows);
}

bool PgConnection::commitLoad() {
    requireLoad("commit a load");
    // Rows the server refuses as their COPY ends leave the load open, in
    // failure, for its rollback: none of it is committed.
    m_copy.finish(m_writer, "the server rolled the load back");
    // A COMMIT that fails ends the transaction all the same.
    m_loading = false;
    const std::string doing = "commit the load of " + displayName(m_name);
    Result result = m_writer.exec("COMMIT", doing);
    // The answer to a COMMIT of a transaction that a failure ended is ROLLBACK.
    if (std::string_view(PQcmdStatus(result.get())) != "COMMIT")
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "Failure during '" + doing + "': the server rolled the load back");
    return false;
}

void PgConnection::rollbackLoad() noexcept {
    if (!m_loading) return;
    m_loading = false;
    m_copy.abandon(m_writer);
    try {
        m_writer.tryExec("ROLLBACK", {});
    } catch (...) {
        // Out of memory: the session's end rolls it back all the same.
    }
}

}  // namespace tavrolin::dao::postgres
