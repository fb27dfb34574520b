// The view of a project in a UOM set on PostgreSQL, in plain SQL over the
// catalogue that `tavrolin sql install` wrote: the run's rules as joins and
// expressions, set-based, with the library's arithmetic step by step (each
// IEEE operation as the library does it, so the results are its bits).
//
// Each step is a subquery that the planner keeps as it is (OFFSET 0), so that
// a value is worked out once a row rather than written again into every
// expression that uses it.
//
// PostgreSQL's float8 arithmetic raises an error where a result would
// overflow; the view tests for that before each step that could, and then
// leaves the row as the run leaves a value it cannot store (the test is exact
// but within one unit in the last place of the largest double).
#include "job/PgProjectView.h"

#include <cstdio>

namespace tavrolin::job {

namespace {

std::string identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text) + "::float8";
}

bool sameNoCase(const std::string& a, const char* b) {
    if (a.size() != std::char_traits<char>::length(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// The key the functions' unit_key gives: ASCII letters upper-cased.
std::string asciiKey(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::string pgViewQuery(const std::vector<std::string>& columns,
                        const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                        const std::string& functionsSchema) {
    const std::string S = identifier(functionsSchema);
    const std::string amb = number(ambientPressure);
    const std::string max = "1.7976931348623157e308::float8";
    // The set's units by type key, the first row of a key winning, with what
    // the catalogue tells of each unit.
    std::string setRows;
    for (std::size_t i = 0; i < set.size(); ++i)
        setRows += std::string(i == 0 ? "" : ", ") + "(" + std::to_string(i) + ", " + literal(asciiKey(set[i].first)) +
                   ", " + literal(set[i].second) + ")";
    const std::string setPairs = set.empty() ? "(SELECT NULL::text AS key, NULL::text AS unit WHERE false)"
                                             : "(SELECT DISTINCT ON (k) k AS key, u AS unit FROM (VALUES " + setRows +
                                                   ") AS v(n, k, u) ORDER BY k, n)";
    const std::string setTable =
        "(SELECT s.key, s.unit, t.\"index\" AS t_row, t.factor AS t_factor,"
        " CASE WHEN t.gauge THEN " + amb + " ELSE t.\"offset\" END AS t_offset, coalesce(t.to_user, false) AS t_passes"
        " FROM " + setPairs + " AS s LEFT JOIN " + S + ".unit_lookup AS t ON t.key = " + S + ".unit_key(s.unit))";
    // A stored unit's facts: by its exact spelling, else by its key.
    const auto fact = [](const std::string& column) {
        return "CASE WHEN sx.name IS NOT NULL THEN sx." + column + " ELSE sk." + column + " END";
    };
    const std::string basis = fact("basis");
    const std::string refined =
        "CASE WHEN " + basis + " IN (1, 2, 3) AND l.type_key IN ('AMOUNT', 'AMTANDPCT') THEN (CASE " + basis +
        " WHEN 1 THEN 'MASS' WHEN 2 THEN 'MOLE' ELSE 'VOLUME' END) WHEN " + basis +
        " IN (1, 2, 3) AND l.type_key = 'FLOW RATE' THEN (CASE " + basis +
        " WHEN 1 THEN 'MASSFLOWRATE' WHEN 2 THEN 'MOLEFLOWRATE' ELSE 'VOLUMEFLOWRATE' END) ELSE l.type_key END";

    // Level 1: the row, its field type, its stored unit's row and its target.
    std::string joined =
        "SELECT d.*, l.\"UOMBasis\" AS tavrolin_type, coalesce(d.\"DoubleValue\", d.\"LongValue\"::float8) AS tavrolin_v,"
        "\n      " + fact("\"index\"") + " AS tavrolin_from_row, " + fact("factor") + " AS tavrolin_from_factor,"
        "\n      CASE WHEN " + fact("gauge") + " THEN " + amb + " ELSE " + fact("\"offset\"") + " END AS tavrolin_from_offset,"
        "\n      coalesce(" + fact("to_internal") + ", false) AS tavrolin_from_passes,"
        "\n      coalesce(" + fact("percent") + ", false) AS tavrolin_percent,"
        "\n      coalesce(st.unit, '') AS tavrolin_target, st.t_row AS tavrolin_to_row, st.t_factor AS tavrolin_to_factor,"
        "\n      st.t_offset AS tavrolin_to_offset, coalesce(st.t_passes, true) AS tavrolin_to_passes"
        "\n    FROM \"TblFieldData\" AS d"
        "\n    LEFT JOIN (SELECT DISTINCT ON (\"FieldTypeID\") \"FieldTypeID\", \"UOMBasis\", " + S +
        ".unit_key(\"UOMBasis\") AS type_key"
        "\n               FROM \"TblFieldLibrary\" ORDER BY \"FieldTypeID\", ctid) AS l"
        "\n      ON l.\"FieldTypeID\" = coalesce(d.\"FieldTypeID\", 0)"
        "\n    LEFT JOIN " + S + ".unit_spellings AS sx ON sx.name = d.\"UOM\""
        "\n    LEFT JOIN " + S + ".unit_lookup AS sk ON sk.key = (CASE WHEN sx.name IS NULL THEN " + S +
        ".unit_key(d.\"UOM\") END)"
        "\n    LEFT JOIN " + setTable + " AS st ON st.key = (" + refined + ")";
    // Level 2: into internal units, as userToInternal takes it.
    const std::string fin = "tavrolin_v NOT IN ('Infinity'::float8, '-Infinity'::float8, 'NaN'::float8)";
    std::string internal =
        "SELECT a.*, CASE WHEN tavrolin_v = 1e35::float8 OR tavrolin_from_passes OR tavrolin_from_row IS NULL THEN tavrolin_v"
        "\n      WHEN " + fin + " AND tavrolin_from_factor > 1 AND abs(tavrolin_v) > " + max + " / tavrolin_from_factor"
        "\n        THEN sign(tavrolin_v) * 'Infinity'::float8"
        "\n      ELSE tavrolin_from_factor * tavrolin_v + tavrolin_from_offset END AS tavrolin_x"
        "\n    FROM (" + joined + " OFFSET 0) AS a";
    // Level 3: out into the target unit, as internalToUser gives it.
    std::string user =
        "SELECT b.*, CASE WHEN tavrolin_x = 1e35::float8 OR tavrolin_to_passes OR tavrolin_to_row IS NULL THEN tavrolin_x"
        "\n      WHEN tavrolin_to_factor < 1 AND tavrolin_x NOT IN ('Infinity'::float8, '-Infinity'::float8, 'NaN'::float8)"
        "\n           AND abs(tavrolin_x - tavrolin_to_offset) > " + max + " * tavrolin_to_factor"
        "\n        THEN sign(tavrolin_x - tavrolin_to_offset) * 'Infinity'::float8"
        "\n      ELSE (tavrolin_x - tavrolin_to_offset) / tavrolin_to_factor END AS tavrolin_y"
        "\n    FROM (" + internal + " OFFSET 0) AS b";
    // Level 4: what the run stores, and whether it writes the row at all.
    const std::string yFinite = "tavrolin_y NOT IN ('Infinity'::float8, '-Infinity'::float8, 'NaN'::float8)";
    const std::string whole = "trunc(tavrolin_y)";
    const std::string nearest = "(CASE WHEN abs(tavrolin_y - " + whole + ") >= 0.5 THEN " + whole +
                                " + sign(tavrolin_y) ELSE " + whole + " END)";
    // Within four ulps (4 x 2^-52 relative) of a whole number: that number,
    // as toStoredInteger takes it.
    const std::string stored = "(CASE WHEN " + nearest + " <> " + whole + " AND abs(tavrolin_y - " + nearest +
                               ") <= 8.881784197001252e-16::float8 * abs(" + nearest + ") THEN " + nearest + " ELSE " +
                               whole + " END)";
    std::string decided =
        "SELECT c.*, (c.\"UOM\" IS NOT NULL AND NOT tavrolin_percent"
        "\n        AND tavrolin_v IS NOT NULL AND coalesce(tavrolin_type, '') <> '') AS tavrolin_eligible,"
        "\n      CASE WHEN " + yFinite + " THEN " + stored + " END AS tavrolin_long,"
        "\n      CASE WHEN tavrolin_y = 'NaN'::float8 THEN false"
        "\n           WHEN " + fin + " AND NOT " + yFinite + " THEN false ELSE true END AS tavrolin_double_stored"
        "\n    FROM (" + user + " OFFSET 0) AS c";

    std::string sql = "SELECT";
    const char* separator = "\n  ";
    const std::string integerRow = "e.\"DoubleValue\" IS NULL";
    const std::string rewritten =
        "(tavrolin_eligible AND CASE WHEN " + integerRow +
        " THEN tavrolin_long BETWEEN -2147483648 AND 2147483647 ELSE tavrolin_double_stored END)";
    for (const std::string& c : columns) {
        sql += separator;
        separator = ",\n  ";
        if (sameNoCase(c, "DoubleValue"))
            sql += "CASE WHEN " + rewritten + " AND NOT " + integerRow + " THEN tavrolin_y ELSE e." + identifier(c) +
                   " END AS " + identifier(c);
        else if (sameNoCase(c, "LongValue"))
            sql += "CASE WHEN " + rewritten + " AND " + integerRow + " THEN tavrolin_long::integer ELSE e." +
                   identifier(c) + " END AS " + identifier(c);
        else if (sameNoCase(c, "UOM"))
            sql += "CASE WHEN " + rewritten + " THEN tavrolin_target ELSE e." + identifier(c) + " END AS " +
                   identifier(c);
        else
            sql += "e." + identifier(c);
    }
    sql += "\nFROM (" + decided + " OFFSET 0) AS e";
    return sql;
}

std::string pgViewStatement(const std::string& name, const std::vector<std::string>& columns,
                            const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                            const std::string& functionsSchema) {
    return "CREATE VIEW " + identifier(name) + " AS\n" + pgViewQuery(columns, set, ambientPressure, functionsSchema) +
           ";\n";
}

std::string pgCreateViewScript(const std::string& name, const std::vector<std::string>& columns,
                               const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                               const std::string& functionsSchema) {
    // The view goes beside TblFieldData, wherever the search path found it.
    const std::string block =
        "BEGIN EXECUTE format('CREATE VIEW %I.%I AS ', (SELECT n.nspname FROM pg_class AS c JOIN pg_namespace AS n ON "
        "n.oid = c.relnamespace WHERE c.oid = to_regclass('\"TblFieldData\"')), " +
        literal(name) + ") || " + literal(pgViewQuery(columns, set, ambientPressure, functionsSchema)) + "; END";
    return "BEGIN;\nSET LOCAL standard_conforming_strings = on;\nDO " + literal(block) + ";\nCOMMIT;\n";
}

}  // namespace tavrolin::job
