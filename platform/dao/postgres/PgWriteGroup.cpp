// Batched updates and grouped commits on PostgreSQL, and writing a group
// again after the server rolled it back.
#include "platform/dao/postgres/PgWriteGroup.h"

#include <charconv>
#include <set>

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
    if (m_open && !m_neverCommit && m_loggedCount >= WRITE_GROUP_SIZE) commit();
    if (m_open) return;
    m_writer.exec("BEGIN", "begin a group of updates");
    m_open = true;
    ++m_generation;
    m_logged.clear();
    m_loggedCount = 0;
}

void WriteGroup::abandon() {
    m_open = false;
    m_batch.clear();
    m_batched.clear();
    m_logged.clear();
    m_loggedCount = 0;
    ++m_generation;
}

void WriteGroup::forget(const void* owner) {
    for (Entry& entry : m_batch) {
        if (entry.owner == owner) entry.owner = nullptr;
    }
    for (Entry& entry : m_logged) {
        if (entry.owner == owner) entry.owner = nullptr;
    }
}

Result WriteGroup::exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                        const std::string& doing) {
    Result result;
    if (auto failure = m_writer.tryExec(sql, params, &result)) failed(*failure, doing, {});
    return result;
}

void WriteGroup::add(std::size_t table, RowId row, const std::vector<std::size_t>& columns,
                     const std::vector<Value>& values, const void* owner) {
    const auto key = std::make_pair(table, row);
    if (auto it = m_batched.find(key); it != m_batched.end()) {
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
    m_batched.emplace(key, m_batch.size());
    m_batch.push_back({table, row, columns, values, owner});
    if (m_batch.size() >= BATCH_ROWS) flush();
    if (!m_neverCommit && m_loggedCount >= WRITE_GROUP_SIZE) commit();
}

std::string WriteGroup::statementFor(const Entry& entry) const {
    const WriteTable& table = m_tables[entry.table];
    std::string sql = "UPDATE ONLY " + quoted(table.table) + " AS t SET ";
    std::string from = " FROM unnest($1::tid[]";
    std::string names = "r";
    for (std::size_t i = 0; i < entry.columns.size(); ++i) {
        const std::size_t c = entry.columns[i];
        if (i > 0) sql += ", ";
        sql += quoted(table.columns[c]) + " = v.c" + std::to_string(i);
        from += ", $" + std::to_string(i + 2) + "::" + table.types[c] + "[]";
        names += ", c" + std::to_string(i);
    }
    return sql + from + ") AS v(" + names + ") WHERE t.ctid = v.r RETURNING v.r, t.ctid";
}

std::optional<Failure> WriteGroup::send(const std::vector<Entry>& entries, std::vector<Entry>* written,
                                        std::string* conflict) {
    // Entries of one table and one set of columns go in one statement, each
    // column's values as one array parameter.
    std::vector<bool> done(entries.size(), false);
    for (std::size_t first = 0; first < entries.size(); ++first) {
        if (done[first]) continue;
        const Entry& shape = entries[first];
        std::vector<std::size_t> members;
        for (std::size_t i = first; i < entries.size(); ++i) {
            if (!done[i] && entries[i].table == shape.table && entries[i].columns == shape.columns) {
                members.push_back(i);
                done[i] = true;
            }
        }
        std::vector<std::string> arrays(shape.columns.size() + 1, "{");
        for (std::size_t m = 0; m < members.size(); ++m) {
            const Entry& entry = entries[members[m]];
            for (std::string& a : arrays) {
                if (m > 0) a += ',';
            }
            appendElement(arrays[0], ctidOfRowId(entry.row));
            for (std::size_t c = 0; c < entry.columns.size(); ++c) appendElement(arrays[c + 1], parameterText(entry.values[c]));
        }
        std::vector<std::optional<std::string>> params;
        for (std::string& a : arrays) params.emplace_back(a + "}");
        Result result;
        if (auto failure = m_writer.tryExec(statementFor(shape), params, &result)) return failure;
        // Every row sent was locked by this transaction, so each is written;
        // one that is not was removed by this very connection meanwhile.
        std::set<RowId> seen;
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            const RowId before = rowIdOfCtid(PQgetvalue(result.get(), r, 0));
            const RowId after = rowIdOfCtid(PQgetvalue(result.get(), r, 1));
            seen.insert(before);
            for (std::size_t m : members) {
                if (entries[m].row == before && entries[m].owner != nullptr && renamed)
                    renamed(entries[m].owner, before, after);
            }
        }
        for (std::size_t m : members) {
            if (seen.count(entries[m].row) != 0) {
                if (written != nullptr) written->push_back(entries[m]);
            } else if (conflict != nullptr && conflict->empty()) {
                *conflict = "row " + rowName(entries[m].row) + " of " + m_tables[entries[m].table].source;
            }
        }
        m_loggedCount += seen.size();
    }
    return std::nullopt;
}

void WriteGroup::flush() {
    if (m_batch.empty()) return;
    std::vector<Entry> batch = std::move(m_batch);
    m_batch.clear();
    m_batched.clear();
    std::vector<Entry> written;
    std::string conflict;
    const std::size_t before = m_loggedCount;
    std::optional<Failure> failure = send(batch, m_neverCommit ? nullptr : &written, &conflict);
    if (failure) {
        m_loggedCount = before;
        failed(*failure, "update " + updates(batch.size()) + " of " + m_tables[batch.front().table].source,
               std::move(batch));
    }
    for (Entry& entry : written) m_logged.push_back(std::move(entry));
    if (!conflict.empty())
        fail(DAO_ERR_WRITE_CONFLICT, ENGINE,
             "Failure during 'update " + conflict +
                 "': the row is no longer in the table (this connection removed it); the other updates are kept "
                 "and will be committed");
}

void WriteGroup::commit() {
    if (!m_open) return;
    flush();
    if (m_neverCommit) return;
    const std::size_t count = m_loggedCount;
    if (auto failure = m_writer.tryExec("COMMIT", {})) {
        failed(*failure, "commit the grouped updates", {});
    }
    m_open = false;
    m_committed += count;
    m_logged.clear();
    m_loggedCount = 0;
}

void WriteGroup::failed(const Failure& failure, const std::string& doing, std::vector<Entry> unsent) {
    const std::size_t earlier = m_loggedCount;
    if (!m_writer.alive()) {
        // The server ends the transaction with the connection: nothing of it
        // was committed, and every row is as it was before the group.
        abandon();
        raise(failure, doing,
              earlier == 0 ? "the connection is lost"
                           : "the connection is lost, and with it the " + updates(earlier) +
                                 " since the last commit (the server rolled them back)");
    }
    if (m_neverCommit) {
        m_writer.tryExec("ROLLBACK", {});
        abandon();
        raise(failure, doing, "PostgreSQL rolled the transaction back: the dry run's updates are gone");
    }
    if (!m_writer.inFailedTransaction() && m_writer.inTransaction()) {
        // The statement failed without ending the transaction (not in
        // PostgreSQL's way, but said for safety): what was sent stays pending.
        for (Entry& entry : unsent) m_batch.push_back(std::move(entry));
        raise(failure, doing, "the " + updates(earlier) + " since the last commit are kept and will be committed");
    }
    std::optional<Failure> first;
    const std::string what = writeAgain(std::move(unsent), first);
    raise(first ? *first : failure, doing, what);
}

std::string WriteGroup::writeAgain(std::vector<Entry> failedEntries, std::optional<Failure>& firstFailure) {
    m_writer.tryExec("ROLLBACK", {});
    std::vector<Entry> logged = std::move(m_logged);
    abandon();
    const std::string rolledBack = "PostgreSQL rolled the transaction back";
    const std::size_t earlier = logged.size();
    if (earlier == 0 && failedEntries.empty()) return rolledBack + "; it held no earlier updates";

    const std::string again = "write " + updates(earlier) + " again";
    const auto lost = [&](const Failure& f) {
        m_writer.tryExec("ROLLBACK", {});
        abandon();
        return rolledBack + ": the " + updates(earlier) + " since the last commit are lost, as writing them again failed: " +
               f.message + " (SQLSTATE " + f.sqlstate + ")";
    };
    if (auto f = m_writer.tryExec("BEGIN", {})) return lost(*f);
    m_open = true;
    ++m_generation;
    if (auto f = send(logged, nullptr, nullptr)) return lost(*f);
    // The rows of the batch that failed, one at a time, each behind a
    // savepoint, up to the first that fails again: the rows before it are
    // written, as they would have been one statement each.
    std::size_t alsoWritten = 0;
    for (const Entry& entry : failedEntries) {
        if (auto f = m_writer.tryExec("SAVEPOINT tavrolin_row", {})) return lost(*f);
        if (auto f = send({entry}, nullptr, nullptr)) {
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
    return text + ", and committed";
}

}  // namespace tavrolin::dao::postgres
