// The view of a project in a UOM set on PostgreSQL, in plain SQL over the
// catalogue that `tavrolin sql install` wrote: the run's rules as joins and
// expressions, set-based, with the library's arithmetic step by step (each
// IEEE operation as the library does it, so the results are its bits).
//
// What depends only on the stored unit (its factor and offset into internal
// units: unit_facts() of the functions' schema, by each spelling its
// unit_spellings holds) or only on the field type and the unit's basis (the
// set's unit of the refined type, its factor and offset) is worked out once
// a key in two small tables; each row joins them once and takes one
// expression. A step
// the run leaves out becomes the identity (v * 1 + -0 and (x - 0) / 1 give
// v and x bit for bit), so every row takes the same four operations.
//
// PostgreSQL's float8 arithmetic raises an error where a result would
// overflow, or underflow to zero. Rows whose value is neither large enough
// that a step could overflow or meet the marker, nor small enough that one
// could underflow (the common case), take the four operations straight; the
// others go through run_value() of the functions' schema, which tests each
// step for overflow, leaves a value as the run leaves one it cannot store
// (the test is exact but within one unit in the last place of the largest
// double), and gives an underflow the signed zero IEEE gives it. A double
// and an integer each take the expression once a row, in a subquery that
// the three columns which read them share.

#include "job/PgProjectView.h"

#include <cstdio>

#include "job/SqlText.h"

namespace tavrolin::job {

namespace {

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
    const std::string S = quotedIdentifier(functionsSchema);
    const std::string amb = number(ambientPressure);
    const std::string max = "1.7976931348623157e308::float8";
    // Values of at most this magnitude, in a unit whose offset is no larger,
    // stay far below the marker (1e35) and the largest double through both
    // steps, for every factor of the catalogue.
    const std::string small = "1e30::float8";
    // Values no smaller than this stay far above the subnormal range through
    // every step, for every factor of the catalogue (which lie between 1e-20
    // and 1e20, as the functions' script checks) and every offset a unit's
    // facts let go the straight way.
    const std::string tiny = "1e-200::float8";
    // The set's units by type key, the first row of a key winning, with what
    // the catalogue tells of each unit.
    std::string setRows;
    for (std::size_t i = 0; i < set.size(); ++i)
        setRows += std::string(i == 0 ? "" : ", ") + "(" + std::to_string(i) + ", " + quotedLiteral(asciiKey(set[i].first)) +
                   ", " + quotedLiteral(set[i].second) + ")";
    const std::string setPairs = set.empty() ? "(SELECT NULL::text AS key, NULL::text AS unit WHERE false)"
                                             : "(SELECT DISTINCT ON (k) k AS key, u AS unit FROM (VALUES " + setRows +
                                                   ") AS v(n, k, u) ORDER BY k, n)";
    const std::string setTable =
        "(SELECT s.key, s.unit, t.\"index\" AS t_row, t.factor AS t_factor,"
        " CASE WHEN t.gauge THEN " + amb + " ELSE t.\"offset\" END AS t_offset, coalesce(t.to_user, false) AS t_passes"
        " FROM " + setPairs + " AS s LEFT JOIN " + S + ".unit_lookup AS t ON t.key = " + S + ".unit_key(s.unit))";

    // Each stored unit's facts (unit_facts() of the functions' schema) by
    // each spelling the installed table holds, joined by its text so that no
    // row folds its unit; a spelling it lacks is folded and looked up by key
    // through folded_basis() and folded_value(), which only such rows pay for.
    const std::string spelt = "(SELECT s.name, f.* FROM " + S + ".unit_spellings AS s JOIN " + S + ".unit_facts(" + amb +
                              ") AS f ON f.key = s.key OFFSET 0)";
    // A field type (its first library row) with each basis a stored unit
    // can have: the set's unit of the refined type, the factor and offset out
    // of internal units (the identity where the run passes the value), the
    // magnitude beyond which the division could overflow, and whether the
    // straight way holds. Types without a name are left alone, so have none.
    const std::string refined =
        "CASE WHEN bb.b IN (1, 2, 3) AND l.type_key IN ('AMOUNT', 'AMTANDPCT') THEN (CASE bb.b"
        " WHEN 1 THEN 'MASS' WHEN 2 THEN 'MOLE' ELSE 'VOLUME' END) WHEN bb.b IN (1, 2, 3) AND l.type_key = 'FLOW RATE'"
        " THEN (CASE bb.b WHEN 1 THEN 'MASSFLOWRATE' WHEN 2 THEN 'MOLEFLOWRATE' ELSE 'VOLUMEFLOWRATE' END)"
        " ELSE l.type_key END";
    const std::string toPasses = "(coalesce(st.t_passes, true) OR st.t_row IS NULL)";
    const std::string types =
        "(SELECT l.\"FieldTypeID\" AS type_id, bb.b, coalesce(st.unit, '') AS target,"
        "\n        CASE WHEN " + toPasses + " THEN 0::float8 ELSE st.t_offset END AS o2,"
        "\n        CASE WHEN " + toPasses + " THEN 1::float8 ELSE st.t_factor END AS f2,"
        "\n        CASE WHEN NOT " + toPasses + " AND st.t_factor < 1 THEN " + max + " * st.t_factor ELSE " + max +
        " END AS lim2,"
        "\n        " + toPasses + " OR (abs(st.t_offset) <= " + small + " AND (st.t_offset = 0 OR abs(st.t_offset) >= " +
        tiny + ") AND abs(st.t_factor) >= 1e-200::float8) AS fast"
        "\n      FROM (SELECT DISTINCT ON (\"FieldTypeID\") \"FieldTypeID\", \"UOMBasis\", " + S +
        ".unit_key(\"UOMBasis\") AS type_key"
        "\n            FROM \"TblFieldLibrary\" ORDER BY \"FieldTypeID\", ctid) AS l"
        "\n      CROSS JOIN (VALUES (0), (1), (2), (3)) AS bb(b)"
        "\n      LEFT JOIN " + setTable + " AS st ON st.key = (" + refined + ")"
        "\n      WHERE coalesce(l.\"UOMBasis\", '') <> '' OFFSET 0)";

    // The value the run writes for a row whose value is `v` (before an
    // integer is rounded), or NULL where it leaves the row alone.
    //
    // A row whose value lies between `tiny` and the unit's bound (or is 0),
    // of a type whose target holds the straight way, takes the four
    // operations as they stand: no step can overflow, meet the marker or
    // come near the subnormal range. The few others go through run_value(),
    // which tests each step, and a unit spelt otherwise than the table holds
    // (or one the catalogue lacks) through folded_value().
    const auto converted = [&](const std::string& v) {
        const std::string within = "(abs(" + v + ") >= " + tiny + " OR " + v + " = 0)";
        return "CASE WHEN abs(" + v + ") <= u.fast AND t.fast AND " + within + " THEN ((u.f1 * " + v +
               " + u.o1) - t.o2) / t.f2"
               "\n      WHEN t.type_id IS NULL OR " + v + " IS NULL THEN NULL"
               "\n      WHEN " + v + " = 1e35::float8 THEN " + v +
               "\n      WHEN u.name IS NOT NULL THEN " + S + ".run_value(" + v + ", u.f1, u.o1, u.lim1, t.o2, t.f2, t.lim2)"
               "\n      ELSE " + S + ".folded_value(" + v + ", d.\"UOM\", " + amb + ", t.o2, t.f2, t.lim2) END";
    };
    // A double is converted where the row holds one; an integer only where
    // it holds no double, as the run takes its value.
    const std::string joined =
        "SELECT d.*, " + converted("d.\"DoubleValue\"") + " AS tavrolin_d,"
        "\n    CASE WHEN d.\"DoubleValue\" IS NOT NULL THEN NULL ELSE " + converted("d.\"LongValue\"::float8") +
        " END AS tavrolin_l, t.target AS tavrolin_target"
        "\n    FROM \"TblFieldData\" AS d"
        "\n    LEFT JOIN " + spelt + " AS u ON u.name = d.\"UOM\""
        "\n    LEFT JOIN " + types + " AS t"
        "\n      ON t.type_id = coalesce(d.\"FieldTypeID\", 0)"
        " AND t.b = coalesce(u.b, CASE WHEN d.\"UOM\" IS NULL THEN -1 ELSE " + S + ".folded_basis(d.\"UOM\") END)";

    // An integer as toStoredInteger takes it: within four ulps (4 x 2^-52
    // relative) of the nearest whole number, that number, else cut toward
    // zero. (round() breaks ties to even, which differs from the library's
    // rounding only at a half, four ulps of which no whole number within
    // the 32-bit range is.)
    const std::string r = "e.tavrolin_l";
    const std::string stored = "(CASE WHEN abs(" + r + " - round(" + r + ")) <= 8.881784197001252e-16::float8 * abs(round(" +
                               r + ")) THEN round(" + r + ") ELSE trunc(" + r + ") END)";
    const std::string leftAlone = r + " IS NULL OR NOT " + stored + " BETWEEN -2147483648 AND 2147483647";
    std::string sql = "SELECT";
    const char* separator = "\n  ";
    for (const std::string& c : columns) {
        sql += separator;
        separator = ",\n  ";
        if (sameNoCase(c, "DoubleValue"))
            sql += "coalesce(e.tavrolin_d, e." + quotedIdentifier(c) + ") AS " + quotedIdentifier(c);
        else if (sameNoCase(c, "LongValue"))
            sql += "CASE WHEN " + leftAlone + " THEN e." + quotedIdentifier(c) + " ELSE " + stored + "::integer END AS " +
                   quotedIdentifier(c);
        else if (sameNoCase(c, "UOM"))
            sql += "CASE WHEN e.tavrolin_d IS NOT NULL THEN e.tavrolin_target WHEN " + leftAlone + " THEN e." +
                   quotedIdentifier(c) + " ELSE e.tavrolin_target END AS " + quotedIdentifier(c);
        else
            sql += "e." + quotedIdentifier(c);
    }
    sql += "\nFROM (" + joined + "\n    OFFSET 0) AS e";
    return sql;
}

std::string pgViewStatement(const std::string& name, const std::vector<std::string>& columns,
                            const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                            const std::string& functionsSchema) {
    return "CREATE VIEW " + quotedIdentifier(name) + " AS\n" + pgViewQuery(columns, set, ambientPressure, functionsSchema) +
           ";\n";
}

std::string pgCreateViewScript(const std::string& name, const std::vector<std::string>& columns,
                               const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                               const std::string& functionsSchema) {
    // The view goes beside TblFieldData, wherever the search path found it.
    const std::string block =
        "BEGIN EXECUTE format('CREATE VIEW %I.%I AS ', (SELECT n.nspname FROM pg_class AS c JOIN pg_namespace AS n ON "
        "n.oid = c.relnamespace WHERE c.oid = to_regclass('\"TblFieldData\"')), " +
        quotedLiteral(name) + ") || " + quotedLiteral(pgViewQuery(columns, set, ambientPressure, functionsSchema)) + "; END";
    return "BEGIN;\nSET LOCAL standard_conforming_strings = on;\nDO " + quotedLiteral(block) + ";\nCOMMIT;\n";
}

}  // namespace tavrolin::job
