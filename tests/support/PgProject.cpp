// Project databases on the PostgreSQL test cluster.
#include "support/PgProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tavrolin::test {

namespace {

// Fills a new database on the cluster from tables held in memory and reads its field data back as
// rows. The constructor joins the schema and the INSERT statements into one script for psql, with
// each cell turned into text by sqlLiteral; fieldData takes the opposite way and parses psql's
// tab-separated output. This mark must equal the null setting that PgCluster::psql passes, or
// NULLs would be read as text.
constexpr const char* NULL_MARK = "<NULL>";

// A row's quoted column names and its values as SQL literals, each list
// comma-separated.
std::pair<std::string, std::string> namesAndValues(const Cells& cells) {
    std::string names, values;
    // One pass builds both lists, so the nth name always belongs to the nth value. The quotes keep
    // the case of the names, which PostgreSQL would otherwise fold to lower case.
    for (const auto& [column, value] : cells) {
        names += (names.empty() ? "\"" : ", \"") + column + "\"";
        values += (values.empty() ? "" : ", ") + sqlLiteral(value);
    }
    return {names, values};
}

std::string insertSql(const std::string& table, const Cells& cells) {
    const auto [names, values] = namesAndValues(cells);
    return "INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + values + ");\n";
}

// The rows as INSERT statements, consecutive rows naming the same columns
// in one statement of up to 1,000 rows: what one statement a row would give,
// in the same order, at a fraction of the server's time for large projects.
template <class Row>
std::string insertAllSql(const std::string& table, const std::vector<Row>& rows) {
    constexpr std::size_t ROWS_A_STATEMENT = 1000;
    std::string sql, names;
    std::size_t inStatement = 0;
    for (const Row& row : rows) {
        const auto [rowNames, values] = namesAndValues(cells(row));
        // A statement ends when it is full or when the columns change, since its one column list
        // serves all its rows. With the same columns throughout, 2,500 rows give statements of
        // 1,000, 1,000 and 500.
        if (inStatement == ROWS_A_STATEMENT || (inStatement > 0 && rowNames != names)) {
            sql += ";\n";
            inStatement = 0;
        }
        sql += inStatement == 0 ? "INSERT INTO \"" + table + "\" (" + rowNames + ") VALUES (" : ", (";
        sql += values + ")";
        names = rowNames;
        ++inStatement;
    }
    // Closes the last statement; a table without rows adds no SQL at all.
    if (inStatement > 0) sql += ";\n";
    return sql;
}

std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, by)) out.push_back(part);
    // getline yields nothing after a final separator, so an empty last field is added here: "a\t"
    // gives "a" and "".
    if (!line.empty() && line.back() == by) out.emplace_back();
    return out;
}

std::optional<std::int64_t> integer(const std::string& text) {
    if (text == NULL_MARK) return std::nullopt;
    // stoll throws on text that does not start with a number, such as an empty field.
    return std::stoll(text);
}
std::optional<double> real(const std::string& text) {
    if (text == NULL_MARK) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}
std::optional<std::string> string(const std::string& text) {
    // A NULL arrives as the mark and an empty string as no text, which keeps the two apart.
    if (text == NULL_MARK) return std::nullopt;
    return text;
}

}  // namespace

std::string sqlLiteral(const SqlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // NaN and the infinities have no bare numeric form in SQL, so they go as quoted
                // text with a cast.
                if (std::isnan(v)) return "'NaN'::float8";
                if (std::isinf(v)) return v > 0 ? "'Infinity'::float8" : "'-Infinity'::float8";
                char buffer[64];
                // Seventeen significant digits bring back the same double: 0.1 is written as
                // 0.10000000000000001.
                std::snprintf(buffer, sizeof buffer, "%.17g", v);
                return std::string("'") + buffer + "'::float8";
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::string out = "'";
                for (char c : v) {
                    out += c;
                    // A quote inside the text is doubled, so it's becomes 'it''s'.
                    if (c == '\'') out += '\'';
                }
                return out + "'";
            } else if constexpr (std::is_same_v<T, SqlValue::Blob>) {
                static const char* digits = "0123456789abcdef";
                std::string out = "'\\x";
                // Each byte gives two hex digits, high half first: 0x0A and 0xFF become '\x0aff'.
                // As unsigned char, c >> 4 stays within 0 to 15.
                for (unsigned char c : v) {
                    out += digits[c >> 4];
                    out += digits[c & 15];
                }
                return out + "'::bytea";
            } else {
                return "NULL";
            }
        },
        value.value);
}

// m_uri is made from m_database, so the class must declare m_database first, as members are
// initialized in the order of their declaration.
PgProject::PgProject(const ProjectTables& tables, bool indexes, PgCluster& cluster)
    : m_cluster(cluster), m_database(cluster.createDatabase()), m_uri(cluster.uri(m_database)) {
    std::string schema = readFile(TAVROLIN_SOURCE_DIR "/schema/project.postgres.sql");
    if (!indexes) {
        // Other programs' projects often have none.
        std::string kept;
        std::istringstream in(schema);
        for (std::string line; std::getline(in, line);) {
            // Works line by line: only lines that begin with exactly CREATE INDEX are dropped, so
            // each such statement in the schema must fit on one line.
            if (line.rfind("CREATE INDEX", 0) != 0) kept += line + "\n";
        }
        schema = kept;
    }
    // The rows go in as one transaction. psql stops at the first error, so a failed INSERT never
    // reaches COMMIT and leaves no rows behind.
    std::string sql = schema + "BEGIN;\n";
    sql += insertAllSql("TblFieldData", tables.fieldData);
    sql += insertAllSql("TblFieldLibrary", tables.fieldLibrary);
    sql += insertAllSql("TblUOMSetDetail", tables.uomSets);
    sql += "COMMIT;\n";
    psql(sql);
}

std::string PgProject::psql(const std::string& sql) const { return m_cluster.psql(m_database, sql); }

void PgProject::insert(const FieldDataRow& row) const { psql(insertSql("TblFieldData", cells(row))); }

std::vector<FieldDataRow> PgProject::fieldData() const {
    // The float setting makes the server print doubles with enough digits to read back exactly,
    // and ctid order is the physical order of the rows.
    const std::string out = psql(
        "SET extra_float_digits = 3; SELECT \"FieldID\", \"GroupID\", \"SubGroupIndex\", \"FieldTypeID\", "
        "\"DoubleValue\", \"LongValue\", \"UOM\", \"StringValue\", \"OpFieldID\" FROM \"TblFieldData\" ORDER BY ctid");
    std::vector<FieldDataRow> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> v = split(line, '\t');
        // A tab or line end inside a stored text would change the number of fields. Such a line
        // fails the test and is skipped, so the indexing below stays in range.
        if (v.size() != 9) {
            ADD_FAILURE() << "unexpected psql line: " << line;
            continue;
        }
        // The order here must follow the SELECT list above.
        rows.push_back({integer(v[0]), integer(v[1]), integer(v[2]), integer(v[3]), real(v[4]), integer(v[5]),
                        string(v[6]), string(v[7]), integer(v[8])});
    }
    return rows;
}

std::vector<FieldDataRow> sortedRows(std::vector<FieldDataRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const FieldDataRow& a, const FieldDataRow& b) {
        // Comparing every column leaves only equal rows tied, so the result does not depend on the
        // order in which an engine returned them.
        return std::tie(a.FieldID, a.GroupID, a.SubGroupIndex, a.FieldTypeID, a.DoubleValue, a.LongValue, a.UOM,
                        a.StringValue, a.OpFieldID) < std::tie(b.FieldID, b.GroupID, b.SubGroupIndex, b.FieldTypeID,
                                                               b.DoubleValue, b.LongValue, b.UOM, b.StringValue,
                                                               b.OpFieldID);
    });
    return rows;
}

}  // namespace tavrolin::test
