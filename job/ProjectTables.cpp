// The project's tables as copies carry them, and which values a destination
// keeps as they are.
#include "job/ProjectTables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tavrolin/String.h"

namespace tavrolin::job {

namespace {

// Without ignoreCase the bytes must match exactly; with it both names are decoded from UTF-8
// first, as the comparison works on CString.
bool sameName(const std::string& a, const std::string& b, bool ignoreCase) {
    if (!ignoreCase) return a == b;
    return CString::fromUtf8(a).CompareNoCase(CString::fromUtf8(b)) == 0;
}

bool hasColumn(const std::vector<std::string>& columns, const std::string& name, bool ignoreCase) {
    for (const std::string& c : columns)
        if (sameName(c, name, ignoreCase)) return true;
    return false;
}

bool inSchema(const ProjectTable& table, const std::string& name, bool ignoreCase) {
    for (const ProjectColumn& c : table.columns)
        if (sameName(c.name, name, ignoreCase)) return true;
    return false;
}

// A stored text as a message quotes it: short, control characters escaped.
std::string quotedText(const std::string& bytes) {
    // The limit counts stored bytes, not characters shown: an escaped byte counts as one though it
    // prints as four.
    constexpr std::size_t SHOWN = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < SHOWN; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they go through unchanged, which keeps UTF-8 text readable. A
        // tab becomes \x09.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    // A text of exactly 40 bytes is shown whole; from 41 on, the dots tell that it was cut.
    return out + (bytes.size() > SHOWN ? "...\"" : "\"");
}

// Seventeen significant digits tell any two different doubles apart, at the price of forms such as
// 0.10000000000000001 for 0.1. The longest result, with sign and exponent, fits the buffer.
std::string realText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

std::string whatItHolds(const DaoValue& value) {
    switch (value.type) {
        case DaoValue::Type::Null: return "NULL";
        case DaoValue::Type::Integer: return "the integer " + std::to_string(value.integer);
        case DaoValue::Type::Real: return "the real number " + realText(value.real);
        case DaoValue::Type::Text: return "the text " + quotedText(value.bytes);
        case DaoValue::Type::Blob: return "a blob of " + std::to_string(value.bytes.size()) + " bytes";
    }
    return "a value";
}

// The largest integer up to which every integer is a double.
constexpr std::int64_t EXACT_IN_DOUBLE = std::int64_t{1} << 53;

}  // namespace

// Built once and kept until the program ends, so the pointers to its entries that transfersBetween
// hands out stay valid. The order of the tables matters: the column lists are matched to them by
// index.
const std::vector<ProjectTable>& projectTables() {
    using K = CopyKind;
    // clang-format off
    static const std::vector<ProjectTable> tables = {
        {"TblFieldData", "FieldID", {
            {"FieldID", K::Long}, {"GroupID", K::Long}, {"SubGroupIndex", K::Long}, {"FieldTypeID", K::Long},
            {"DoubleValue", K::Double}, {"LongValue", K::Long}, {"UOM", K::Text}, {"StringValue", K::Text},
            {"OpFieldID", K::Long}}},
        {"TblFieldLibrary", "FieldTypeID", {
            {"FieldTypeID", K::Long}, {"FieldName", K::Text}, {"UOMBasis", K::Text}, {"FieldType", K::Text}}},
        {"TblUOMSetDetail", "UOMSetID", {
            {"UOMSetID", K::Long}, {"UOMType", K::Text}, {"Unit", K::Text}}},
    };
    // clang-format on
    return tables;
}

// Entry i holds the columns of table i of projectTables(). An empty entry is what
// missingFromProject takes for a table that is not there.
TableColumns readTableColumns(CDaoDatabase& db, const std::string& schema) {
    TableColumns columns;
    for (const ProjectTable& table : projectTables()) columns.push_back(db.GetTableColumns(table.name, schema));
    return columns;
}

// Answers "" when nothing is missing, otherwise the first problem found. Tables are checked before
// columns, since a missing table would otherwise be told as one lacking all its columns.
std::string missingFromProject(const TableColumns& columns, const EngineSql& sql) {
    const std::vector<ProjectTable>& tables = projectTables();
    std::string noTables;
    int missing = 0;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (columns[i].empty()) noTables += (missing++ == 0 ? "" : ", ") + std::string(tables[i].name);
    if (missing == 1) return "it has no table " + noTables;
    if (missing > 1) return "it has none of the tables " + noTables;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        std::string lacking;
        for (const ProjectColumn& c : tables[i].columns)
            if (!hasColumn(columns[i], c.name, sql.namesIgnoreCase)) lacking += (lacking.empty() ? "\"" : ", \"") + std::string(c.name) + "\"";
        // The schema's names contain no comma, so a comma in the list means more than one name:
        // "LongValue", "UOM" gives "lacks the columns".
        if (!lacking.empty())
            return "its " + std::string(tables[i].name) + " lacks the column" +
                   (lacking.find(',') != std::string::npos ? "s " : " ") + lacking;
    }
    return "";
}

// Plans one transfer per table. Columns and kinds run in parallel: the schema's columns first,
// then the extra ones both sides have. The schema's are taken without looking at either list, so
// both databases must be known to have them. Names are added to leftOut without clearing it.
std::vector<TableTransfer> transfersBetween(const TableColumns& from, const EngineSql& fromSql, const TableColumns& to,
                                            const EngineSql& toSql, std::vector<std::string>& leftOut) {
    const std::vector<ProjectTable>& tables = projectTables();
    // Names are matched regardless of letter case only where both engines
    // read them so.
    const bool ignoreCase = fromSql.namesIgnoreCase && toSql.namesIgnoreCase;
    std::vector<TableTransfer> transfers;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        TableTransfer& t = transfers.emplace_back();
        t.table = &tables[i];
        for (const ProjectColumn& c : tables[i].columns) {
            t.columns.emplace_back(c.name);
            t.kinds.push_back(c.kind);
        }
        for (const std::string& c : from[i]) {
            // Tested by the source's own rule for names: where its engine ignores case, "fieldid"
            // is the schema's FieldID and must not be listed a second time as an extra column.
            if (inSchema(tables[i], c, fromSql.namesIgnoreCase)) continue;
            if (hasColumn(to[i], c, ignoreCase)) {
                // An extra column goes by the source's spelling and with kind Any, for which
                // unfitForCopy accepts whatever is stored.
                t.columns.push_back(c);
                t.kinds.push_back(CopyKind::Any);
            } else {
                leftOut.push_back(std::string(tables[i].name) + "." + c);
            }
        }
        // The other direction: extra columns of the destination that the source cannot fill are
        // reported too.
        for (const std::string& c : to[i])
            if (!inSchema(tables[i], c, toSql.namesIgnoreCase) && !hasColumn(from[i], c, ignoreCase))
                leftOut.push_back(std::string(tables[i].name) + "." + c);
    }
    return transfers;
}

// Answers "" when the destination keeps the value unchanged, otherwise a phrase starting with
// "holds" that a message can put after the column's name. NULL fits any kind.
std::string unfitForCopy(CopyKind kind, const DaoValue& value, const EngineSql& to) {
    using T = DaoValue::Type;
    if (value.type == T::Null || kind == CopyKind::Any) return "";
    switch (kind) {
        case CopyKind::Long:
            // The stored type decides, not the number: a real 3.0 is refused here although it is
            // whole.
            if (value.type != T::Integer) return "holds " + whatItHolds(value) + " where an integer belongs";
            // With 32 bits the accepted range is -2147483648 to 2147483647. A 64-bit integer takes
            // any value, and skipping the test there also avoids a shift by 63, which would not
            // fit the signed type.
            if (to.integerBits < 64 && (value.integer < -(std::int64_t{1} << (to.integerBits - 1)) ||
                                        value.integer >= (std::int64_t{1} << (to.integerBits - 1))))
                return "holds " + whatItHolds(value) + ", beyond the " + std::to_string(to.integerBits) + " bits of " +
                       to.engine + "'s integer";
            return "";
        case CopyKind::Double:
            if (value.type == T::Real) {
                if (!to.keepsNaN && std::isnan(value.real))
                    return "holds NaN, which " + std::string(to.engine) + " would store as NULL";
                return "";
            }
            if (value.type == T::Integer) {
                // An integer bound for a double column must survive the change of type:
                // 9007199254740992 passes, while 9007199254740993 would be rounded to its
                // neighbour.
                if (value.integer < -EXACT_IN_DOUBLE || value.integer > EXACT_IN_DOUBLE)
                    return "holds " + whatItHolds(value) + ", which no double holds exactly";
                return "";
            }
            return "holds " + whatItHolds(value) + " where a number belongs";
        case CopyKind::Text:
            // Nothing is converted to text: a number or a blob is refused even if its bytes would
            // read as text.
            if (value.type != T::Text) return "holds " + whatItHolds(value) + " where text belongs";
            if (!to.textKeepsNul && value.bytes.find('\0') != std::string::npos)
                return "holds text with a NUL character, which " + std::string(to.engine) + "'s text cannot hold";
            return "";
        // Any has already returned above; the case is here so that the switch names each kind.
        case CopyKind::Any: return "";
    }
    return "";
}

}  // namespace tavrolin::job
