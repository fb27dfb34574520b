// Batched updates and grouped commits on PostgreSQL, and writing a group
// again after the server rolled it back.
#include "platform/dao/postgres/PgWriteGroup.h"

#include <charconv>
#include <exception>

#include "platform/dao/postgres/PgValues.h"

namespace tavrolin::dao::postgres {

namespace {

// Rows sent per statement: few round trips, statements of bounded size.
constexpr std::size_t BATCH_ROWS = 1000;

std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

// One element of an array literal: NULL, or the text in double quotes with
// '"' and '\' escaped.
void appendElement(std::string& out, const std::optional<std::string>& text) {
    if (!text) {
        out += "NULL";
        return;
    }
    out += '"';
    for (char c : *text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

RowId rowIdOfCtid(std::string_view ctid) {
    // "(block,offset)"
    std::uint64_t block = 0, offset = 0;
    const std::size_t comma = ctid.find(',');
    if (ctid.size() < 5 || comma == std::string_view::npos) return -1;
    std::from_chars(ctid.data() + 1, ctid.data() + comma, block);
    std::from_chars(ctid.data() + comma + 1, ctid.data() + ctid.size() - 1, offset);
    return static_cast<RowId>((block << 16) | (offset & 0xFFFF));
}

std::string ctidOfRowId(RowId row) {
    const auto bits = static_cast<std::uint64_t>(row);
    return "(" + std::to_string(bits >> 16) + "," + std::to_string(bits & 0xFFFF) + ")";
}

WriteGroup::WriteGroup(Session& writer, bool neverCommit) : m_writer(writer), m_neverCommit(neverCommit) {}

std::size_t WriteGroup::tableOf(const WriteTable& table) {
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        if (m_tables[i].table == table.table && m_tables[i].columns == table.columns &&
            m_tables[i].types == table.types)
            return i;
    }
    m_tables.push_back(table);
    return m_tables.size() - 1;
}

void WriteGroup::begin() {
    if (m_open && pending() >= SERVER_WRITE_GROUP_SIZE) commit();
    if (m_open) return;
    m_writer.exec("BEGIN", "begin a group of updates");
    m_open = true;
    m_logged.clear();
    m_loggedCount = 0;
}

void WriteGroup::abandon() {
    m_open = false;
    m_batch.clear();
    m_batched.clear();
    m_sending.clear();
    m_sendingNext = 0;
    m_inFlight.clear();
    m_inFlightRows.clear();
    m_logged.clear();
    m_loggedCount = 0;
}

void WriteGroup::forget(const void* owner) {
    for (auto* entries : {&m_batch, &m_inFlight, &m_logged}) {
        for (Entry& entry : *entries) {
            if (entry.owner == owner) entry.owner = nullptr;
        }
    }
}

Result WriteGroup::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        const std::string& doing) {
    settle();
    Result result;
    if (auto failure = m_writer.tryExec(sql, params, &result)) failed(*failure, doing, {});
    return result;
}

void WriteGroup::add(std::size_t table, RowId row, const std::vector<std::size_t>& columns,
                     const std::vector<Value>& values, const void* owner) {
    const std::uint64_t k = key(table, row);
    // A full batch is sent, and a full group committed, before this row
    // joins: a failure of either is told by an update that was not made, and
    // every update that returned is one of the rows the failure accounts for.
    if (auto it = m_batched.find(k); it != m_batched.end()) {
        Entry& entry = m_batch[it->second];
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::size_t j = 0;
            while (j < entry.columns.size() && entry.columns[j] != columns[i]) ++j;
            if (j == entry.columns.size()) {
                entry.columns.push_back(columns[i]);
                entry.values.push_back(values[i]);
            } else {
                entry.values[j] = values[i];
            }
        }
        return;
    }
    // A conflict told meanwhile is another row's: this one joins all the same.
    std::exception_ptr conflict;
    try {
        if (m_batch.size() >= BATCH_ROWS) flush();
        begin();
    } catch (const CDaoException& error) {
        if (error.m_pErrorInfo->m_lErrorCode != DAO_ERR_WRITE_CONFLICT) throw;
        conflict = std::current_exception();
        begin();
    }
    m_batched.emplace(k, m_batch.size());
    m_batch.push_back({table, row, columns, values, owner});
    if (conflict) std::rethrow_exception(conflict);
}

std::string WriteGroup::statementFor(const Entry& entry) const {
    const WriteTable& table = m_tables[entry.table];
    std::string sql = "UPDATE ONLY " + quoted(table.table) + " AS t SET ";
    std::string from = "unnest($1::tid[]";
    std::string names = "r";
    for (std::size_t i = 0; i < entry.columns.size(); ++i) {
        const std::size_t c = entry.columns[i];
        if (i > 0) sql += ", ";
        sql += quoted(table.columns[c]) + " = v.c" + std::to_string(i);
        from += ", $" + std::to_string(i + 2) + "::" + table.types[c] + "[]";
        names += ", c" + std::to_string(i);
    }
    from += ") AS v(" + names + ")";
    // A dry run writes nothing, and so needs no right but to read: the same
    // rows are looked for by the same ctids, and the values cast to the
    // columns' types, as an update would (a row another session changed is
    // a conflict, a value a column cannot hold fails), with the same answer.
    if (m_neverCommit)
        return "SELECT v.r, t.ctid FROM " + from + " JOIN ONLY " + quoted(table.table) + " AS t ON t.ctid = v.r";
    // A row is written only while it is the version that was read: any
    // update, by anyone, gives a row a new ctid.
    return sql + " FROM " + from + " WHERE t.ctid = v.r RETURNING v.r, t.ctid";
}

std::vector<std::vector<WriteGroup::Entry>> WriteGroup::statements(std::vector<Entry> entries) {
    std::vector<std::vector<Entry>> out;
    for (Entry& entry : entries) {
        std::size_t s = 0;
        while (s < out.size() && (out[s].front().table != entry.table || out[s].front().columns != entry.columns)) ++s;
        if (s == out.size()) out.emplace_back();
        out[s].push_back(std::move(entry));
    }
    return out;
}

std::vector<std::optional<std::string>> WriteGroup::parametersFor(const std::vector<Entry>& entries) const {
    std::vector<std::string> arrays(entries.front().columns.size() + 1, "{");
    for (std::size_t m = 0; m < entries.size(); ++m) {
        const Entry& entry = entries[m];
        for (std::string& a : arrays) {
            if (m > 0) a += ',';
        }
        appendElement(arrays[0], ctidOfRowId(entry.row));
        for (std::size_t c = 0; c < entry.columns.size(); ++c) appendElement(arrays[c + 1], parameterText(entry.values[c]));
    }
    std::vector<std::optional<std::string>> params;
    for (std::string& a : arrays) params.emplace_back(a + "}");
    return params;
}

void WriteGroup::takeAnswer(const PGresult* result, std::vector<Entry>& entries, std::vector<Entry>* written,
                            std::string* conflict) {
    std::unordered_map<RowId, std::size_t> byRow;
    for (std::size_t i = 0; i < entries.size(); ++i) byRow.emplace(entries[i].row, i);
    std::vector<bool> seen(entries.size(), false);
    for (int r = 0; r < PQntuples(result); ++r) {
        const RowId before = rowIdOfCtid(PQgetvalue(result, r, 0));
        const RowId after = rowIdOfCtid(PQgetvalue(result, r, 1));
        auto it = byRow.find(before);
        if (it == byRow.end()) continue;
        seen[it->second] = true;
        const Entry& entry = entries[it->second];
        if (entry.owner != nullptr && renamed) renamed(entry.owner, before, after);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (seen[i]) {
            ++m_loggedCount;
            if (written != nullptr) written->push_back(std::move(entries[i]));
        } else if (conflict != nullptr && conflict->empty()) {
            *conflict = "row " + rowName(entries[i].row) + " of " + m_tables[entries[i].table].source;
        }
    }
}

void WriteGroup::flush() {
    if (m_batch.empty()) return;
    // A conflict in an earlier statement leaves the transaction as it was:
    // these rows are sent all the same, and the conflict told after them.
    std::exception_ptr conflict;
    const auto settleKeepingConflict = [&] {
        try {
            settle();
        } catch (const CDaoException& error) {
            if (error.m_pErrorInfo->m_lErrorCode != DAO_ERR_WRITE_CONFLICT || !m_open) throw;
            if (!conflict) conflict = std::current_exception();
        }
    };
    // The statement on its way is answered while these rows are still the
    // group's batch, so that a failure accounts for them too.
    settleKeepingConflict();
    m_sending = statements(std::move(m_batch));
    m_batch.clear();
    m_batched.clear();
    for (m_sendingNext = 0; m_sendingNext < m_sending.size();) {
        // One statement on its way at a time: its answer is read before the
        // next goes, or at the next settle, while this side goes on.
        if (m_sendingNext > 0) settleKeepingConflict();
        std::vector<Entry> part = std::move(m_sending[m_sendingNext++]);
        const std::vector<std::optional<std::string>> params = parametersFor(part);
        std::vector<const char*> raw;
        for (const auto& p : params) raw.push_back(p->c_str());
        const std::string sql = statementFor(part.front());
        for (const Entry& entry : part) m_inFlightRows.insert(key(entry.table, entry.row));
        m_inFlight = std::move(part);
        if (PQsendQueryParams(m_writer.handle(), sql.c_str(), static_cast<int>(raw.size()), nullptr, raw.data(),
                              nullptr, nullptr, 0) == 0) {
            std::vector<Entry> unsent = std::move(m_inFlight);
            m_inFlight.clear();
            m_inFlightRows.clear();
            const std::string doing = "update " + updates(unsent.size()) + " of " + m_tables[unsent.front().table].source;
            failed(m_writer.failureOf(nullptr), doing, std::move(unsent));
        }
    }
    m_sending.clear();
    m_sendingNext = 0;
    if (conflict) std::rethrow_exception(conflict);
}

std::size_t WriteGroup::notSent() const {
    std::size_t count = m_batch.size();
    for (std::size_t i = m_sendingNext; i < m_sending.size(); ++i) count += m_sending[i].size();
    return count;
}

void WriteGroup::settle() {
    if (m_inFlight.empty()) return;
    std::vector<Entry> entries = std::move(m_inFlight);
    m_inFlight.clear();
    m_inFlightRows.clear();
    Result result;
    std::optional<Failure> failure;
    for (;;) {
        Result next(PQgetResult(m_writer.handle()));
        if (!next) break;
        const ExecStatusType status = PQresultStatus(next.get());
        if (!failure && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) failure = m_writer.failureOf(next.get());
        if (!result) result = std::move(next);
    }
    if (!result && !failure) failure = m_writer.failureOf(nullptr);
    const std::string doing = "update " + updates(entries.size()) + " of " + m_tables[entries.front().table].source;
    if (failure) failed(*failure, doing, std::move(entries));
    std::string conflict;
    takeAnswer(result.get(), entries, m_neverCommit ? nullptr : &m_logged, &conflict);
    if (!conflict.empty())
        fail(DAO_ERR_WRITE_CONFLICT, ENGINE,
             "Failure during 'update " + conflict +
                 "': another session changed or removed the row after it was read; it was left as that session "
                 "wrote it, and the other updates are kept and will be committed");
}

std::optional<Failure> WriteGroup::sendNow(const std::vector<Entry>& entries) {
    for (std::vector<Entry>& part : statements(entries)) {
        Result result;
        if (auto failure = m_writer.tryExec(statementFor(part.front()), parametersFor(part), &result)) return failure;
        takeAnswer(result.get(), part, nullptr, nullptr);
    }
    return std::nullopt;
}

void WriteGroup::commit() {
    if (!m_open) return;
    // A conflict leaves the transaction as it was: the other rows are
    // committed before it is told.
    std::exception_ptr conflict;
    try {
        flush();
        settle();
    } catch (const CDaoException& error) {
        if (error.m_pErrorInfo->m_lErrorCode != DAO_ERR_WRITE_CONFLICT || !m_open) throw;
        conflict = std::current_exception();
        flush();
        settle();
    }
    if (m_neverCommit) {
        // A dry run's commit is into its own view of the database: the rows
        // count as written there, and the transaction stays open.
        m_committed += m_loggedCount;
        m_loggedCount = 0;
        if (conflict) std::rethrow_exception(conflict);
        return;
    }
    const std::size_t count = m_loggedCount;
    if (auto failure = m_writer.tryExec("COMMIT", {})) failed(*failure, "commit the grouped updates", {});
    m_open = false;
    m_committed += count;
    m_logged.clear();
    m_loggedCount = 0;
    if (conflict) std::rethrow_exception(conflict);
}

void WriteGroup::failed(const Failure& failure, const std::string& doing, std::vector<Entry> unsent) {
    // Every update the group took counts: those answered, the statement that
    // failed (or was on its way), and those not sent yet.
    const std::size_t later = notSent();
    const std::size_t all = m_loggedCount + unsent.size() + later;
    if (!m_writer.alive()) {
        // The server ends the transaction with the connection: nothing of it
        // was committed, and every row is as it was before the group.
        abandon();
        raise(failure, doing,
              all == 0 ? "the connection is lost"
                       : "the connection is lost, and with it the " + updates(all) +
                             " since the last commit (the server rolled them back)");
    }
    if (m_neverCommit) {
        m_writer.tryExec("ROLLBACK", {});
        abandon();
        raise(failure, doing, "PostgreSQL rolled the transaction back: the dry run's updates are gone");
    }
    const std::string table = unsent.empty() ? std::string() : m_tables[unsent.front().table].table;
    std::optional<Failure> first;
    const std::string what = writeAgain(std::move(unsent), later, first);
    Failure told = first ? *first : failure;
    told.message += m_writer.lockHolders(told, table, true);
    raise(told, doing, what);
}

std::string WriteGroup::writeAgain(std::vector<Entry> failedEntries, std::size_t notSentCount,
                                   std::optional<Failure>& firstFailure) {
    m_writer.tryExec("ROLLBACK", {});
    std::vector<Entry> logged = std::move(m_logged);
    abandon();
    const std::string rolledBack = "PostgreSQL rolled the transaction back";
    const std::size_t earlier = logged.size();
    const std::size_t taken = earlier + failedEntries.size() + notSentCount;
    if (taken == 0) return rolledBack + "; it held no earlier updates";

    const auto lost = [&](const Failure& f) {
        m_writer.tryExec("ROLLBACK", {});
        abandon();
        return rolledBack + ": the " + updates(taken) +
               " since the last commit are lost, as writing them again failed: " + f.message + " (SQLSTATE " +
               f.sqlstate + ")";
    };
    if (auto f = m_writer.tryExec("BEGIN", {})) return lost(*f);
    m_open = true;
    if (auto f = sendNow(logged)) return lost(*f);
    // The rows of the statement that failed, one at a time, each behind a
    // savepoint, up to the first that fails again: the rows before it are
    // written, as they would have been one statement each.
    std::size_t alsoWritten = 0;
    for (const Entry& entry : failedEntries) {
        if (auto f = m_writer.tryExec("SAVEPOINT tavrolin_row", {})) return lost(*f);
        if (auto f = sendNow({entry})) {
            firstFailure = *f;
            firstFailure->message += " [row " + rowName(entry.row) + " of " + m_tables[entry.table].source + "]";
            if (auto g = m_writer.tryExec("ROLLBACK TO SAVEPOINT tavrolin_row", {})) return lost(*g);
            break;
        }
        m_writer.tryExec("RELEASE SAVEPOINT tavrolin_row", {});
        ++alsoWritten;
    }
    const std::size_t total = m_loggedCount;
    if (auto f = m_writer.tryExec("COMMIT", {})) return lost(*f);
    m_open = false;
    m_committed += total;
    m_loggedCount = 0;
    std::string text = rolledBack + ": the " + updates(earlier) + " since the last commit were written again";
    if (alsoWritten > 0) text += ", with the " + updates(alsoWritten) + " sent with the failing one before it";
    text += ", and committed";
    // The rows of the failing update on, and those never sent, stay as they were.
    if (const std::size_t unwritten = taken - earlier - alsoWritten; unwritten > 0)
        text += std::string("; the ") + updates(unwritten) + (firstFailure ? " from the failing one on" : " not yet sent") +
                (unwritten == 1 ? " is" : " are") + " lost";
    return text;
}

}  // namespace tavrolin::dao::postgres
