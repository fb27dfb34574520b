// Writes, at build time, the PostgreSQL script of the library's conversions
// in plain SQL and PL/pgSQL: the catalogue as a table, from the library's own
// rows (factor and offset to the last bit, the folded name its index looks
// up, gauge rows, the names it passes through, the quantities it joins), and
// the functions over it. The script names its schema @SCHEMA@ (an identifier)
// and @SCHEMA_NAME@ (a literal); `tavrolin sql install` puts the user's
// schema in, quoted. Output: a C++ source holding the script.
//
//   make_functions_sql OUT.cpp VERSION
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "job/SqlText.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace {

using namespace tavrolin;

std::string number(double v) {
    // The longest text is 24 characters: a sign, 17 digits, a point and an exponent such as e-308.
    // With its terminator it fits with room to spare.
    char text[40];
    // The program never calls setlocale, so the C locale holds and the decimal separator is the
    // point that SQL expects.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Makes the key stored with a catalogue name or a passed name. It must agree with what unit_key()
// in the script makes of the same name, since the lookups compare the two for equality; where they
// differ, the name is not found. The fold works on a copy because MakeUpper changes its string in
// place.
std::string folded(const CString& name) {
    CString key = name;
    key.MakeUpper();
    return key.toUtf8();
}

// The basis a row's factor leaves its values in, as the conversions by name
// take it: a standard gas flow is a molar flow.
int effectiveBasis(std::size_t row) {
    // Only the quantity decides the exception, so a standard gas flow row gets BASIS_MOLE whatever
    // its own basis says. The table keeps both numbers: convert() reads effective_basis, while
    // unit_facts() reads the plain basis.
    return UnitCatalogue[row].quantity == Quantity::StandardGasFlow ? BASIS_MOLE : UnitCatalogue[row].basis;
}

// The quantities that convert into each other through the basis step, each
// family named by the least name among its quantities; a quantity that joins
// no other has none.
std::map<Quantity, std::string> families() {
    // unitsCompatible compares rows, not quantities, so one row has to stand for each quantity.
    // This relies on the rows of a quantity all giving the same answer.
    std::map<Quantity, std::int32_t> first;  // a row of each quantity
    // try_emplace leaves an existing entry alone, so the row kept is the one with the lowest
    // index.
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) first.try_emplace(UnitCatalogue[i].quantity, static_cast<std::int32_t>(i));
    std::map<Quantity, std::string> family;
    // Each quantity is tested against every other and takes the least name among itself and its
    // partners. If quantities named B, A and C all convert into each other, each arrives at A on
    // its own. Only direct partners are looked at, so the label is shared by a whole family only
    // as long as compatibility is transitive.
    for (const auto& [q, row] : first) {
        std::string least(quantityName(q));
        bool joined = false;
        for (const auto& [other, otherRow] : first) {
            if (other == q || !unitsCompatible(row, otherRow)) continue;
            joined = true;
            // std::min returns a reference, possibly to the temporary string; the assignment
            // copies from it before the full expression ends and the temporary goes.
            least = std::min(least, std::string(quantityName(other)));
        }
        // A quantity without partners gets no entry, which main() writes as NULL. convert() then
        // refuses to take it into any other quantity.
        if (joined) family[q] = least;
    }
    return family;
}

// These need the units and passed_names tables first, as unit_row() returns a row of units. In
// convert(), effective basis 1 or 4 brings in the molar mass and 3 or 5 the molar density. On the
// way in, 1 and 5 divide and the others multiply; on the way out it is the reverse. For example,
// 36 internal units of basis 1 with molar mass 18 become 2, and a target of basis 3 with density 2
// turns that into 1 before its offset and factor are taken off. The two directions must stay
// mirror images.
const char* const FUNCTIONS = R"sql(
-- The catalogue's key of a unit name: its ASCII letters upper-cased, as the
-- library folds the catalogue's names.
CREATE FUNCTION @SCHEMA@.unit_key(name text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $f$ SELECT translate(name, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') $f$;

-- The row a name finds, the first of its key (the name is $1: "name" is a
-- column of the table). The catalogue changes only
-- when the functions are installed again, so the lookups count as immutable.
CREATE FUNCTION @SCHEMA@.unit_row(name text) RETURNS @SCHEMA@.units
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $f$ SELECT u FROM @SCHEMA@.units AS u WHERE u.key = @SCHEMA@.unit_key($1) ORDER BY u."index" LIMIT 1 $f$;

-- a * b and a / b as IEEE arithmetic gives them where the server's refuses
-- a result: one that underflows to zero is a signed zero, one that overflows
-- a signed infinity. Operands between 1e-150 and 1e150 (or 0) cannot come
-- near either edge and take the server's operator; only the others enter
-- the block that catches the refusal, since entering it costs a
-- subtransaction. Their cost is given as an operator's, so that the planner
-- weighs a view by its common rows.
CREATE FUNCTION @SCHEMA@.times(a float8, b float8) RETURNS float8
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE COST 1 AS $f$
BEGIN
  IF (abs(a) BETWEEN 1e-150 AND 1e150 OR a = 0) AND (abs(b) BETWEEN 1e-150 AND 1e150 OR b = 0) THEN
    RETURN a * b;
  END IF;
  BEGIN
    RETURN a * b;
  EXCEPTION WHEN numeric_value_out_of_range THEN
    -- Both are finite and not zero here; a product can only underflow when
    -- one of them is at most 1 in magnitude.
    RETURN CASE WHEN (a < 0) <> (b < 0) THEN -1 ELSE 1 END
           * CASE WHEN least(abs(a), abs(b)) <= 1 THEN 0 ELSE 'Infinity'::float8 END;
  END;
END $f$;

CREATE FUNCTION @SCHEMA@.divided(a float8, b float8) RETURNS float8
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE COST 1 AS $f$
BEGIN
  IF (abs(a) BETWEEN 1e-150 AND 1e150 OR a = 0) AND abs(b) BETWEEN 1e-150 AND 1e150 THEN
    RETURN a / b;
  END IF;
  BEGIN
    RETURN a / b;
  EXCEPTION WHEN numeric_value_out_of_range THEN
    RETURN CASE WHEN (a < 0) <> (b < 0) THEN -1 ELSE 1 END
           * CASE WHEN abs(a) <= abs(b) THEN 0 ELSE 'Infinity'::float8 END;
  END;
END $f$;

-- The value a run writes for `v`, taken into internal units by f1 and o1
-- and out of them by o2 and f2, where a step may come near the edges of a
-- double (lim1 and lim2 bound the magnitudes the two steps take without
-- overflow): NULL where the run leaves the value alone (NaN, or a finite
-- value whose conversion would overflow), the marker where a step meets it.
-- The views take it for the few rows that cannot go the straight way.
CREATE FUNCTION @SCHEMA@.run_value(v float8, f1 float8, o1 float8, lim1 float8, o2 float8, f2 float8, lim2 float8)
RETURNS float8 LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE COST 10 AS $f$
DECLARE
  x float8;
  y float8;
BEGIN
  IF v = 1e35 THEN RETURN v; END IF;
  IF abs(v) > lim1 THEN
    -- Infinities convert to infinities.
    IF abs(v) <> 'Infinity' THEN RETURN NULL; END IF;
    RETURN ((f1 * v + o1) - o2) / f2;
  END IF;
  x := @SCHEMA@.times(f1, v) + o1;
  IF x = 1e35 THEN RETURN x; END IF;
  y := x - o2;
  IF abs(y) > lim2 THEN RETURN NULL; END IF;
  RETURN @SCHEMA@.divided(y, f2);
END $f$;

CREATE FUNCTION @SCHEMA@.check_ambient(ambient_pa float8) RETURNS void
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
BEGIN
  IF ambient_pa IS NULL OR NOT (ambient_pa > 0) OR ambient_pa = 'Infinity'::float8 THEN
    RAISE EXCEPTION 'ambient_pa must be a positive number of Pa' USING ERRCODE = '22023';
  END IF;
END $f$;

-- A value in `unit` in internal units, as a run takes it.
CREATE FUNCTION @SCHEMA@.to_internal(value float8, unit text, ambient_pa float8 DEFAULT 101325)
RETURNS float8 LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  u @SCHEMA@.units;
BEGIN
  IF value = 1e35 THEN RETURN value; END IF;
  PERFORM @SCHEMA@.check_ambient(ambient_pa);
  IF EXISTS (SELECT 1 FROM @SCHEMA@.passed_names AS p WHERE p.key = @SCHEMA@.unit_key(unit) AND p.to_internal) THEN
    RETURN value;
  END IF;
  u := @SCHEMA@.unit_row(unit);
  IF u."index" IS NULL THEN
    RAISE EXCEPTION 'Could not convert user units to internal units.  Unit String = "%"', unit USING ERRCODE = '22023';
  END IF;
  -- As the library, a result too large or too small for a double is an
  -- infinity or a zero, never an error.
  RETURN @SCHEMA@.times(u.factor, value) + CASE WHEN u.gauge THEN ambient_pa ELSE u."offset" END;
END $f$;

-- A value in internal units expressed in `unit`, as a run writes it.
CREATE FUNCTION @SCHEMA@.from_internal(value float8, unit text, ambient_pa float8 DEFAULT 101325)
RETURNS float8 LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $f$
DECLARE
  u @SCHEMA@.units;
  y float8;
BEGIN
  IF value = 1e35 THEN RETURN value; END IF;
  PERFORM @SCHEMA@.check_ambient(ambient_pa);
  IF EXISTS (SELECT 1 FROM @SCHEMA@.passed_names AS p WHERE p.key = @SCHEMA@.unit_key(unit) AND p.to_user) THEN
    RETURN value;
  END IF;
  u := @SCHEMA@.unit_row(unit);
  IF u."index" IS NULL THEN
    RAISE EXCEPTION 'Could not convert internal units to user units.  Unit String = "%"', unit USING ERRCODE = '22023';
  END IF;
  y := value - CASE WHEN u.gauge THEN ambient_pa ELSE u."offset" END;
  IF u.factor <> 1 THEN
    y := @SCHEMA@.divided(y, u.factor);
  END IF;
  RETURN y;
END $f$;

-- One value from one unit into another by the rule of `tavrolin value`:
-- units of one quantity convert; the mass, mole and volume forms of one
-- quantity only with the molar mass or density that joins them.
CREATE FUNCTION @SCHEMA@.convert(value float8, from_unit text, to_unit text, ambient_pa float8 DEFAULT 101325,
                                 molar_mass float8 DEFAULT NULL, molar_density float8 DEFAULT NULL)
RETURNS float8 LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE
  a @SCHEMA@.units;
  b @SCHEMA@.units;
  pass_a boolean;
  pass_b boolean;
  mm float8 := coalesce(molar_mass, 1);
  md float8 := coalesce(molar_density, 1);
  need_mass boolean;
  need_density boolean;
  pair text;
  needs text;
  x float8;
  y float8;
  p float8;
BEGIN
  IF value IS NULL OR from_unit IS NULL OR to_unit IS NULL THEN RETURN NULL; END IF;
  IF value = 1e35 THEN RETURN value; END IF;
  PERFORM @SCHEMA@.check_ambient(ambient_pa);
  pass_a := EXISTS (SELECT 1 FROM @SCHEMA@.passed_names AS n WHERE n.key = @SCHEMA@.unit_key(from_unit) AND n.to_internal);
  pass_b := EXISTS (SELECT 1 FROM @SCHEMA@.passed_names AS n WHERE n.key = @SCHEMA@.unit_key(to_unit) AND n.to_user);
  IF NOT pass_a THEN
    a := @SCHEMA@.unit_row(from_unit);
    IF a."index" IS NULL THEN
      RAISE EXCEPTION '"%" is not in the catalogue', from_unit USING ERRCODE = '22023';
    END IF;
  END IF;
  IF NOT pass_b THEN
    b := @SCHEMA@.unit_row(to_unit);
    IF b."index" IS NULL THEN
      RAISE EXCEPTION '"%" is not in the catalogue', to_unit USING ERRCODE = '22023';
    END IF;
  END IF;
  IF NOT pass_a AND NOT pass_b THEN
    pair := format('"%s" (%s) into "%s" (%s)', a.name, a.quantity, b.name, b.quantity);
    IF a.quantity <> b.quantity AND (a.family IS NULL OR a.family IS DISTINCT FROM b.family) THEN
      RAISE EXCEPTION 'cannot convert %: they measure different quantities', pair USING ERRCODE = '22023';
    END IF;
    IF a.quantity <> b.quantity THEN
      need_mass := (a.effective_basis IN (1, 4) OR b.effective_basis IN (1, 4)) AND NOT coalesce(molar_mass > 0, false);
      need_density := (a.effective_basis IN (3, 5) OR b.effective_basis IN (3, 5))
                      AND NOT coalesce(molar_density > 0, false);
      IF need_mass OR need_density THEN
        needs := CASE WHEN need_mass THEN 'the molar mass (kg/kmole, above 0)' ELSE '' END;
        IF need_density THEN
          needs := needs || CASE WHEN need_mass THEN ' and ' ELSE '' END || 'the molar density (kmole/Cubic m, above 0)';
        END IF;
        RAISE EXCEPTION 'converting % needs %', pair, needs USING ERRCODE = '22023';
      END IF;
    END IF;
  END IF;
  x := value;
  IF NOT pass_a THEN
    x := @SCHEMA@.times(a.factor, value) + CASE WHEN a.gauge THEN ambient_pa ELSE a."offset" END;
    p := CASE WHEN a.effective_basis IN (1, 4) THEN mm WHEN a.effective_basis IN (3, 5) THEN md END;
    IF p IS NOT NULL AND p > 0 AND p <> 1 THEN
      x := CASE WHEN a.effective_basis IN (1, 5) THEN @SCHEMA@.divided(x, p) ELSE @SCHEMA@.times(x, p) END;
    END IF;
  END IF;
  IF pass_b OR x = 1e35 THEN RETURN x; END IF;
  y := x;
  p := CASE WHEN b.effective_basis IN (1, 4) THEN mm WHEN b.effective_basis IN (3, 5) THEN md END;
  IF p IS NOT NULL AND p <> 0 AND p <> 1 THEN
    y := CASE WHEN b.effective_basis IN (1, 5) THEN @SCHEMA@.times(y, p) ELSE @SCHEMA@.divided(y, p) END;
  END IF;
  y := y - CASE WHEN b.gauge THEN ambient_pa ELSE b."offset" END;
  IF b.factor <> 1 THEN
    y := @SCHEMA@.divided(y, b.factor);
  END IF;
  -- A finite value whose conversion is not finite is refused, as the
  -- library refuses it.
  IF y IN ('Infinity', '-Infinity', 'NaN') AND value NOT IN ('Infinity', '-Infinity', 'NaN') THEN
    RAISE EXCEPTION '% "%" is not a finite number in "%"', value, from_unit, to_unit USING ERRCODE = '22003';
  END IF;
  RETURN y;
END $f$;
)sql";

// What the views of projects take of each unit, by key: the factor and
// offset into internal units (the identity where the run passes the value),
// the magnitude beyond which that step could overflow, the bound below which
// a value goes the straight way (values and offsets within 1e30, which the
// views' target side takes too; -1 where an offset is beyond it or so small
// that a sum could cancel to nearly nothing), and the basis that refines the
// field type (-1 for a percentage, which the run leaves alone).
const char* const VIEW_FUNCTIONS = R"sql(
CREATE FUNCTION @SCHEMA@.unit_facts(ambient_pa float8)
RETURNS TABLE (key text, f1 float8, o1 float8, lim1 float8, fast float8, b integer)
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$
  SELECT l.key,
         CASE WHEN p.passes THEN 1::float8 ELSE l.factor END,
         CASE WHEN p.passes THEN '-0'::float8 ELSE p.o END,
         CASE WHEN NOT p.passes AND l.factor > 1 THEN 1.7976931348623157e308::float8 / l.factor
              ELSE 1.7976931348623157e308::float8 END,
         CASE WHEN p.passes THEN 1e30::float8
              WHEN abs(p.o) <= 1e30 AND (p.o = 0 OR abs(p.o) >= 1e-200) THEN 1e30::float8 / greatest(abs(l.factor), 1::float8)
              ELSE -1::float8 END,
         CASE WHEN l.percent THEN -1 WHEN l.basis IN (1, 2, 3) THEN l.basis ELSE 0 END
  FROM @SCHEMA@.unit_lookup AS l,
       LATERAL (SELECT l.to_internal OR l."index" IS NULL AS passes,
                       CASE WHEN l.gauge THEN ambient_pa ELSE l."offset" END AS o) AS p
$f$;

-- The basis of a stored unit spelt otherwise than unit_spellings holds
-- (0 for a unit the catalogue lacks).
CREATE FUNCTION @SCHEMA@.folded_basis(spelling text) RETURNS integer
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE COST 10 AS $f$
BEGIN
  RETURN coalesce((SELECT f.b FROM @SCHEMA@.unit_facts(101325) AS f WHERE f.key = @SCHEMA@.unit_key(spelling)), 0);
END $f$;

-- run_value() for a stored unit spelt otherwise than unit_spellings holds;
-- a unit the catalogue lacks is taken as internal, as the run takes it.
CREATE FUNCTION @SCHEMA@.folded_value(v float8, spelling text, ambient_pa float8, o2 float8, f2 float8, lim2 float8)
RETURNS float8 LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE COST 10 AS $f$
DECLARE
  f record;
BEGIN
  SELECT * INTO f FROM @SCHEMA@.unit_facts(ambient_pa) AS u WHERE u.key = @SCHEMA@.unit_key(spelling);
  IF NOT FOUND THEN
    RETURN @SCHEMA@.run_value(v, 1, '-0', 1.7976931348623157e308, o2, f2, lim2);
  END IF;
  RETURN @SCHEMA@.run_value(v, f.f1, f.o1, f.lim1, o2, f2, lim2);
END $f$;
)sql";

}  // namespace

// Gathers the whole script in one string, checking the catalogue and the library's rules on the
// way, and opens the output only at the end. A check that fails therefore returns 1 and leaves an
// earlier OUT.cpp as it was. The order of the pieces is the order PostgreSQL runs them in: tables,
// the functions over them, the lookup tables for the views, then the functions over those.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_functions_sql OUT.cpp VERSION\n");
        return 1;
    }
    // Worked out once, before the rows are written, because a family's name depends on all
    // quantities in the catalogue.
    const std::map<Quantity, std::string> family = families();
    std::string sql;
    // OFFSET is a reserved word in PostgreSQL, so that column has to be quoted wherever the script
    // names it. The family column alone may be NULL.
    sql += "CREATE TABLE @SCHEMA@.units (\n"
           "  \"index\" integer PRIMARY KEY, name text NOT NULL, key text NOT NULL, quantity text NOT NULL,\n"
           "  basis integer NOT NULL, factor float8 NOT NULL, \"offset\" float8 NOT NULL, gauge boolean NOT NULL,\n"
           "  family text, effective_basis integer NOT NULL);\n";
    // The INSERT names no columns, so the values below must follow the order of the CREATE TABLE
    // above; a new column has to be added in the same place in both.
    sql += "INSERT INTO @SCHEMA@.units VALUES\n";
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        const UnitDef& u = UnitCatalogue[i];
        const CString name(u.name);
        // Points at the end of the map for a quantity that joins no other.
        const auto f = family.find(u.quantity);
        // The row's position in the catalogue becomes its "index", which later settles which of
        // several names with one key is found. All rows form a single statement: of two rows, the
        // first ends in a comma and the second in a semicolon, so the catalogue must hold at least
        // one.
        sql += "  (" + std::to_string(i) + ", " + job::quotedLiteral(name.toUtf8()) + ", " + job::quotedLiteral(folded(name)) + ", " +
               job::quotedLiteral(std::string(quantityName(u.quantity))) + ", " + std::to_string(u.basis) + ", " +
               number(u.factor) + ", " + number(u.offset) + ", " +
               (isGaugeRow(static_cast<std::int32_t>(i)) ? "true" : "false") + ", " +
               (f == family.end() ? std::string("NULL") : job::quotedLiteral(f->second)) + ", " +
               std::to_string(effectiveBasis(i)) + (i + 1 == UNIT_COUNT ? ");\n" : "),\n");
    }
    // The views take a value straight where no step can come near the edges
    // of a double; that holds for factors and offsets within these bounds.
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        // Magnitudes are compared, so a negative offset is held to the same limits as a positive
        // one.
        const double f = std::fabs(UnitCatalogue[i].factor), o = std::fabs(UnitCatalogue[i].offset);
        // The conditions are written as what must hold and then negated, so that a NaN, which
        // fails every comparison, is refused too. The limits leave ample room: a product and an
        // offset of at most 1e30 each, less a target offset of at most 1e30, stay within 3e30, and
        // dividing by a factor of 1e-20 gives 3e50. unit_facts() repeats the offset limits 1e-200
        // and 1e30, so they must change together. A gauge row's ambient pressure is known only at
        // run time and is tested there.
        if (!(f >= 1e-20 && f <= 1e20) || !(o == 0 || (o >= 1e-200 && o <= 1e30))) {
            std::fprintf(stderr, "make_functions_sql: row %zu's factor or offset lies beyond what the views take straight\n", i);
            return 1;
        }
    }
    // unit_row() asks for one key in order of "index" and takes the first, which this index
    // answers without a sort. It is not unique, because two catalogue names may fold to the same
    // key.
    sql += "CREATE INDEX ON @SCHEMA@.units (key, \"index\");\n";
    // The row each key finds, for views that join stored units to it.
    sql += "CREATE TABLE @SCHEMA@.unit_keys AS SELECT DISTINCT ON (key) * FROM @SCHEMA@.units ORDER BY key, \"index\";\n"
           "ALTER TABLE @SCHEMA@.unit_keys ADD PRIMARY KEY (key);\n";
    // The names the conversions hand values back for, as the library tells.
    sql += "CREATE TABLE @SCHEMA@.passed_names (key text PRIMARY KEY, to_internal boolean NOT NULL, "
           "to_user boolean NOT NULL);\n";
    // The library itself is asked about each name, so the two flags follow its rules. The names
    // must fold to different keys, as key is the table's primary key. The loop that fills
    // unit_spellings lists the same names.
    for (const wchar_t* name : {L"", L"Vessel-Volume", L"Bed Volume", L"% max"}) {
        const UnitLookup found = findUnit(name);
        // Passing in one direction is enough. The directions are stored apart because
        // to_internal() looks only at the first flag and from_internal() only at the second, while
        // convert() takes the first for its source and the second for its target.
        if (!found.passesToInternal && !found.passesToUser) {
            std::fprintf(stderr, "make_functions_sql: the library passes no value through \"%s\"\n",
                         CString(name).toUtf8().c_str());
            return 1;
        }
        // The key is folded like the catalogue's, so "Bed Volume" is stored as BED VOLUME and
        // found under any mixture of ASCII capitals and small letters.
        sql += "INSERT INTO @SCHEMA@.passed_names VALUES (" + job::quotedLiteral(folded(name)) + ", " +
               (found.passesToInternal ? "true" : "false") + ", " + (found.passesToUser ? "true" : "false") + ");\n";
    }
    // Has to follow the tables: PostgreSQL normally checks the body of an SQL function when it is
    // created, and unit_row() needs units for its return type.
    sql += FUNCTIONS;
    // What a run learns of a unit name, for the views of projects: by key (the
    // folded name) and by exact spelling, so that a view joins a stored unit
    // by its text and folds only a spelling this table lacks. It holds each
    // name as the catalogue spells it, in capitals and in small letters (ASCII
    // letters only, as the key folds them).
    const UnitLookup percent = findUnit(L"pErCeNt");
    const UnitLookup empty = findUnit(L"");
    // The script recognises a percentage by comparing the folded key with 'PERCENT', which is
    // right only if the library ignores case there; the oddly cased spelling tests that. Should
    // the library's rules change, the build stops here instead of producing views that disagree
    // with a run.
    if (!percent.percent || !findUnit(L"Percent").percent || !empty.passesToUser || !empty.passesToInternal) {
        std::fprintf(stderr, "make_functions_sql: the library's rules for \"Percent\" and \"\" are not the ones the views take\n");
        return 1;
    }
    // The full join keeps a key found in only one of the tables. A catalogue unit gets false for
    // both flags, and a passed name outside the catalogue has a NULL "index", which unit_facts()
    // reads as passing the value. PERCENT is added only if the join did not bring it, since key
    // becomes the primary key; such an added row has no factor, so unit_facts() gives it factor 1
    // and basis -1. The text stops inside an open VALUES list, which the next statements extend
    // and close.
    sql += "\nCREATE TABLE @SCHEMA@.unit_lookup AS\n"
           "  SELECT coalesce(k.key, p.key) AS key, k.\"index\", k.factor, k.\"offset\", k.gauge, k.basis,\n"
           "         coalesce(p.to_internal, false) AS to_internal, coalesce(p.to_user, false) AS to_user,\n"
           "         coalesce(k.key, p.key) = 'PERCENT' AS percent\n"
           "  FROM @SCHEMA@.unit_keys AS k FULL JOIN @SCHEMA@.passed_names AS p ON p.key = k.key;\n"
           "INSERT INTO @SCHEMA@.unit_lookup (key, to_internal, to_user, percent)\n"
           "  SELECT 'PERCENT', false, false, true WHERE NOT EXISTS (SELECT 1 FROM @SCHEMA@.unit_lookup WHERE key = 'PERCENT');\n"
           "ALTER TABLE @SCHEMA@.unit_lookup ADD PRIMARY KEY (key);\n"
           "CREATE TABLE @SCHEMA@.unit_spellings AS\n"
           "  WITH base AS (SELECT name FROM @SCHEMA@.units UNION SELECT name FROM (VALUES ('Percent')";
    // Must name the same units as the loop that fills passed_names. One missing here would still
    // convert, but through the slower folding of folded_value(); one given only here and absent
    // from the catalogue would be dropped by the join below.
    for (const wchar_t* name : {L"", L"Vessel-Volume", L"Bed Volume", L"% max"}) sql += ", (" + job::quotedLiteral(CString(name).toUtf8()) + ")";
    // Closes the VALUES list and spells each name three ways: "Bed Volume" also gives "BED VOLUME"
    // and "bed volume", all joined to the row of key BED VOLUME. UNION removes spellings that
    // coincide, and each spelling has one key with one row in unit_lookup, so name can be the
    // primary key.
    sql += ") AS v(name))\n"
           "  SELECT DISTINCT n.name, l.* FROM (\n"
           "    SELECT name FROM base UNION SELECT @SCHEMA@.unit_key(name) FROM base\n"
           "    UNION SELECT translate(name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') FROM base) AS n\n"
           "  JOIN @SCHEMA@.unit_lookup AS l ON l.key = @SCHEMA@.unit_key(n.name);\n"
           "ALTER TABLE @SCHEMA@.unit_spellings ADD PRIMARY KEY (name);\n";
    // Comes after unit_lookup, which unit_facts() reads. For a factor of 1000 and no offset, that
    // function gives a straight-way bound of 1e30 / 1000 = 1e27 and an overflow limit of about
    // 1.8e305; for a factor of 0.001 the bound stays at 1e30 and the limit at the largest double.
    sql += VIEW_FUNCTIONS;

    // Opening empties an existing file, so this waits until every check has passed. A failure to
    // open is not tested here but shows in the exit code.
    std::ofstream out(argv[1]);
    // The script goes into a raw string, so its quotes and backslashes need no escaping; it must
    // not contain the closing delimiter itself. The version lands in an ordinary string literal
    // unescaped, so it must hold no quote, backslash or line break.
    out << "// Generated by pg_sql/make_functions_sql.cpp from the unit catalogue.\n"
           "#include \"job/PgFunctionsSql.h\"\n\n"
           "namespace tavrolin::job {\n\n"
           "const char* const PG_FUNCTIONS_VERSION = \""
        << argv[2] << "\";\n\nconst char* const PG_FUNCTIONS_SQL = R\"tavrolin_sql(" << sql
        << ")tavrolin_sql\";\n\n}  // namespace tavrolin::job\n";
    // Closing flushes what is still buffered, and only then does the stream's state cover the
    // opening, the writing and the flush together. Testing it earlier could report success for a
    // file cut short by a full disk.
    out.close();
    return out ? 0 : 1;
}
