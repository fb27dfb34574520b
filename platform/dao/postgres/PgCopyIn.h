// A load's rows streamed into one table by one COPY ... FROM STDIN of the
// writing session, kept open across appends so that the server stores rows
// while the caller reads the next ones. Only the engine's own files include
// this header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/postgres/PgSession.h"

namespace tavrolin::dao::postgres {

// Rows go in COPY's binary form wherever each value has one that the server
// reads back as what COPY's text form would have given: integers into
// integer columns within their range, reals and integers into double
// precision (bit for bit; a NaN keeps even the payload that its text form
// loses), blobs into bytea, anything into the text types (its text form, as
// a statement parameter takes it). The rows of an append
// that holds any other value go in the text form, so that the server decides
// what such a value becomes, as it always has. A COPY ends with the first
// append to another table, before any other statement of the load, and at its
// commit; the server's refusal of a row is raised there, or at the first
// append after the server told it.
class CopyIn {
public:
    CopyIn() = default;
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;

    // Appends `rows`, each with a value per column of `columns`, to `table`.
    void append(Session& session, const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::vector<Value>>& rows);
    // Ends the COPY that is open, if any: every row appended is then stored
    // in the load, or its refusal raised, with `consequence` (what became of
    // the load) after the server's words.
    void finish(Session& session, std::string_view consequence = {});
    // Ends the COPY that is open, if any, storing nothing of it (the load's
    // transaction is then in failure, for its rollback). Never throws.
    void abandon(Session& session) noexcept;

private:
    enum class Form { None, Text, Binary };
    void start(Session& session, Form form);
    // Ends the COPY that is open, if any, keeping the table's types.
    void end(Session& session, std::string_view consequence);
    void send(Session& session, bool all, std::string_view consequence = {});
    bool binaryFits(const std::vector<std::vector<Value>>& rows) const;

    Form m_form = Form::None;      // the form of the COPY that is open
    std::string m_target;          // table and columns of the COPY that is open, or of the last
    std::string m_table;           // its table, as named
    std::string m_columnList;      // its columns, quoted
    std::vector<Oid> m_types;      // its columns' type OIDs
    std::string m_doing;           // what a failure says it was doing
    std::string m_data;            // encoded rows not yet handed to libpq
};

}  // namespace tavrolin::dao::postgres
