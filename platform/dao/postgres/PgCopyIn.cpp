// A load's rows streamed into the server by COPY ... FROM STDIN: binary where
// it gives what the text form gives, text otherwise, one COPY kept open for
// as long as rows go on into the same table and columns.
#include "platform/dao/postgres/PgCopyIn.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/dao/postgres/PgValues.h"

namespace tavrolin::dao::postgres {

namespace {

// Encoded rows are handed to libpq in pieces of about this size: few calls,
// and the server stores one piece while the next is read and encoded.
constexpr std::size_t SEND_BYTES = 64 * 1024;

void put16(std::string& out, std::uint16_t v) {
    const char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    out.append(bytes, 2);
}

void put32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v >> 32));
    put32(out, static_cast<std::uint32_t>(v));
}

void putField(std::string& out, std::string_view bytes) {
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

bool within(std::int64_t v, std::int64_t low, std::int64_t high) { return v >= low && v <= high; }

// Whether `value` has a binary form in a column of `type` that the server
// reads as what its text form would have given.
bool fitsBinary(Oid type, const Value& value) {
    using T = Value::Type;
    if (value.type == T::Null) return true;
    switch (type) {
        case oids::INT2:
            return value.type == T::Integer &&
                   within(value.integer, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
        case oids::INT4:
            return value.type == T::Integer &&
                   within(value.integer, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        case oids::INT8: return value.type == T::Integer;
        // The text form of an integer reads as the double nearest to it, as
        // the conversion below rounds it.
        case oids::FLOAT8: return value.type == T::Real || value.type == T::Integer;
        case oids::BYTEA: return value.type == T::Blob;
        // Text and varchar take their text form as it is, in either form;
        // the server checks its encoding (and a varchar's length) alike.
        case oids::TEXT:
        case oids::VARCHAR: return true;
        default: return false;
    }
}

void appendBinary(std::string& out, Oid type, const Value& value) {
    if (value.type == Value::Type::Null) {
        put32(out, 0xFFFFFFFFu);
        return;
    }
    switch (type) {
        case oids::INT2:
            put32(out, 2);
            put16(out, static_cast<std::uint16_t>(value.integer));
            return;
        case oids::INT4:
            put32(out, 4);
            put32(out, static_cast<std::uint32_t>(value.integer));
            return;
        case oids::INT8:
            put32(out, 8);
            put64(out, static_cast<std::uint64_t>(value.integer));
            return;
        case oids::FLOAT8: {
            const double d = value.type == Value::Type::Real ? value.real : static_cast<double>(value.integer);
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            put32(out, 8);
            put64(out, bits);
            return;
        }
        case oids::BYTEA: putField(out, value.bytes); return;
        default:
            if (value.type == Value::Type::Text) putField(out, value.bytes);
            else putField(out, *parameterText(value));
            return;
    }
}

// `value` in COPY's text form, appended to `out`.
void appendText(std::string& out, const Value& value) {
    if (value.type == Value::Type::Null) {
        out += "\\N";
        return;
    }
    const std::optional<std::string> text = parameterText(value);
    // Text and a blob's hex form alike: a backslash, and the characters that
    // end a field or a row, are written escaped.
    for (char c : *text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

// The result that ends a COPY, the ones after it read away so that the
// session takes its next statement.
Result endResult(PGconn* conn) {
    Result end(PQgetResult(conn));
    while (Result more{PQgetResult(conn)}) {
    }
    return end;
}

}  // namespace

void CopyIn::append(Session& session, const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<Value>>& rows) {
    std::string columnList;
    for (const std::string& column : columns) columnList += (columnList.empty() ? "" : ", ") + quoted(column);
    const std::string target = table + '\0' + columnList;
    if (target != m_target) {
        finish(session);
        m_target.clear();
        m_table = table;
        m_columnList = columnList;
        m_doing = "write rows to [" + table + "]";
        // The columns' types, which the binary form follows, from the
        // catalogue: COPY needs no right to read the table.
        Result found = session.exec(
            "SELECT attname, atttypid FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 AND "
            "NOT attisdropped",
            {quoted(table)}, m_doing);
        m_types.assign(columns.size(), 0);
        for (int r = 0; r < PQntuples(found.get()); ++r)
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (columns[c] == PQgetvalue(found.get(), r, 0))
                    m_types[c] = static_cast<Oid>(std::strtoul(PQgetvalue(found.get(), r, 1), nullptr, 10));
        m_target = target;
        // A table or column that is not there is refused by COPY itself, in
        // its words, even when no row comes.
        if (std::find(m_types.begin(), m_types.end(), Oid{0}) != m_types.end()) start(session, Form::Text);
    }
    if (rows.empty()) return;
    const Form form = binaryFits(rows) ? Form::Binary : Form::Text;
    if (form != m_form) {
        end(session, {});
        start(session, form);
    }
    for (const std::vector<Value>& row : rows) {
        if (form == Form::Binary) {
            put16(m_data, static_cast<std::uint16_t>(row.size()));
            for (std::size_t c = 0; c < row.size(); ++c) appendBinary(m_data, m_types[c], row[c]);
        } else {
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c > 0) m_data += '\t';
                appendText(m_data, row[c]);
            }
            m_data += '\n';
        }
        if (m_data.size() >= SEND_BYTES) send(session, false);
    }
}

bool CopyIn::binaryFits(const std::vector<std::vector<Value>>& rows) const {
    for (const std::vector<Value>& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            if (!fitsBinary(m_types[c], row[c])) return false;
    return true;
}

void CopyIn::start(Session& session, Form form) {
    const std::string sql = "COPY " + quoted(m_table) + " (" + m_columnList + ") FROM STDIN" +
                            (form == Form::Binary ? " (FORMAT binary)" : "");
    Result started(PQexec(session.handle(), sql.c_str()));
    if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) {
        const Failure failure = session.failureOf(started.get());
        endResult(session.handle());
        raise(failure, m_doing);
    }
    m_form = form;
    m_data.clear();
    if (form == Form::Binary) {
        // The signature, no flags, no header extension.
        m_data.append("PGCOPY\n\377\r\n\0", 11);
        put32(m_data, 0);
        put32(m_data, 0);
    }
}

void CopyIn::send(Session& session, bool all, std::string_view consequence) {
    if (m_data.empty() && !all) return;
    bool sent = m_data.empty() || PQputCopyData(session.handle(), m_data.data(), static_cast<int>(m_data.size())) == 1;
    m_data.clear();
    if (sent && !all) return;
    // The server refused a row (and so ended the COPY), the connection was
    // lost, or every row is sent: the COPY's result tells which.
    m_form = Form::None;
    if (sent) sent = PQputCopyEnd(session.handle(), nullptr) == 1;
    if (!sent) PQputCopyEnd(session.handle(), "the rows could not be sent");
    Result end = endResult(session.handle());
    if (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK) raise(session.failureOf(end.get()), m_doing, consequence);
    // Rows that never reached the server are never taken as stored.
    if (!sent) raise(session.failureOf(nullptr), m_doing, consequence);
}

void CopyIn::end(Session& session, std::string_view consequence) {
    if (m_form == Form::None) return;
    if (m_form == Form::Binary) put16(m_data, 0xFFFF);
    send(session, true, consequence);
}

void CopyIn::finish(Session& session, std::string_view consequence) {
    // What the load does next may change the table: its types are read again.
    m_target.clear();
    end(session, consequence);
}

void CopyIn::abandon(Session& session) noexcept {
    m_target.clear();
    if (m_form == Form::None) return;
    m_form = Form::None;
    m_data.clear();
    PQputCopyEnd(session.handle(), "the load was rolled back");
    endResult(session.handle());
}

}  // namespace tavrolin::dao::postgres
