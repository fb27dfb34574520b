// PostgreSQL transactions of whole rows: read, added and removed by the
// writing session inside one transaction, each table it touches locked
// against other writers (not readers) until it ends.
#include <cstdlib>
#include <cstring>

#include "platform/dao/postgres/PgConnection.h"
#include "platform/dao/postgres/PgValues.h"
#include "platform/dao/postgres/PostgresEngine.h"

namespace tavrolin::dao::postgres {

namespace {

std::string columnList(const TableLayout& layout) {
    std::string list;
    for (const ColumnLayout& column : layout.columns) list += (list.empty() ? "" : ", ") + quoted(column.name);
    return list;
}

std::string whereClause(const TableLayout& layout) {
    if (!layout.filter) return {};
    return " WHERE " + quoted(layout.filter->column) + " = $1";
}

std::vector<std::optional<std::string>> filterParameters(const TableLayout& layout) {
    if (!layout.filter) return {};
    return {std::to_string(layout.filter->value)};
}

[[noreturn]] void noTransaction(const char* operation) {
    fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, std::string(operation) + " outside a transaction; begin one first");
}

}  // namespace

void PgConnection::beginTransaction() {
    if (m_transaction) fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "A transaction is open already; end it first");
    // A dry run's session holds the one transaction that is rolled back.
    if (m_dryRun)
        fail(DAO_ERR_UNSUPPORTED, LAYER_SOURCE, "A dry run's copy of " + displayName(m_name) + " takes no transaction");
    commitPending();
    m_group.settle();
    m_writer.exec("BEGIN", "begin a transaction");
    m_transaction = true;
    m_lockedTables.clear();
}

Result PgConnection::inTransaction(const TableLayout& layout, const std::string& sql,
                                   const std::vector<std::optional<std::string>>& params, const std::string& doing) {
    const auto failed = [&](const Failure& failure) {
        // PostgreSQL has ended the transaction at the failure: nothing of it
        // will be written.
        m_writer.tryExec("ROLLBACK", {});
        m_transaction = false;
        m_lockedTables.clear();
        raise(failure, doing, "the transaction was rolled back: nothing of it was written");
    };
    if (m_lockedTables.count(layout.table) == 0) {
        // Other writers of the table wait (up to lock_timeout) until the
        // transaction ends; readers, a conversion run's included, do not.
        if (auto failure = m_writer.tryExec("LOCK TABLE ONLY " + quoted(layout.table) + " IN SHARE ROW EXCLUSIVE MODE", {}))
            failed(*failure);
        m_lockedTables.insert(layout.table);
    }
    Result result;
    if (auto failure = m_writer.tryExec(sql, params, &result)) failed(*failure);
    return result;
}

void PgConnection::commitTransaction() {
    if (!m_transaction) noTransaction("Commit");
    m_transaction = false;
    m_lockedTables.clear();
    Result result;
    if (auto failure = m_writer.tryExec("COMMIT", {}, &result))
        raise(*failure, "commit the transaction", "nothing of it was written");
    // The server answers a COMMIT of a transaction it has ended with ROLLBACK.
    if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        fail(foldSqlstate("40000"), ENGINE,
             "Failure during 'commit the transaction': the server rolled it back; nothing of it was written");
}

void PgConnection::rollbackTransaction() {
    if (!m_transaction) return;
    m_transaction = false;
    m_lockedTables.clear();
    if (m_writer.alive()) m_writer.tryExec("ROLLBACK", {});
}

std::vector<std::vector<Value>> PgConnection::selectRows(const TableLayout& layout) {
    if (!m_transaction) noTransaction("A read of whole rows");
    // Physical order, which is the order a cursor walks.
    Result result = inTransaction(layout,
                                  "SELECT " + columnList(layout) + " FROM ONLY " + quoted(layout.table) +
                                      whereClause(layout) + " ORDER BY ctid",
                                  filterParameters(layout), "read " + layout.source);
    std::vector<std::vector<Value>> rows(static_cast<std::size_t>(PQntuples(result.get())));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rows[r].resize(layout.columns.size());
        for (std::size_t c = 0; c < layout.columns.size(); ++c)
            readCell(result.get(), static_cast<int>(r), static_cast<int>(c), PQftype(result.get(), static_cast<int>(c)),
                     layout.columns[c].kind == ColumnKind::Text, rows[r][c]);
    }
    return rows;
}

void PgConnection::insertRow(const TableLayout& layout, const std::vector<Value>& values) {
    if (!m_transaction) noTransaction("An insert");
    std::string parameters;
    std::vector<std::optional<std::string>> params;
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        parameters += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
        params.push_back(i < values.size() ? parameterText(values[i]) : std::nullopt);
    }
    inTransaction(layout,
                  "INSERT INTO " + quoted(layout.table) + " (" + columnList(layout) + ") VALUES (" + parameters + ")",
                  params, "add a row to " + layout.source);
}

long long PgConnection::deleteRows(const TableLayout& layout) {
    if (!m_transaction) noTransaction("A delete");
    Result result = inTransaction(layout, "DELETE FROM ONLY " + quoted(layout.table) + whereClause(layout),
                                  filterParameters(layout), "remove rows of " + layout.source);
    return std::atoll(PQcmdTuples(result.get()));
}

}  // namespace tavrolin::dao::postgres
