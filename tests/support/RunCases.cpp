// The shared table of conversion-run cases.
#include "support/RunCases.h"

#include "units/Conversion.h"

namespace tavrolin::test {

namespace {

// Builds, once, the list of project contents and settings that conversion runs are tried on. Most
// cases wrap a few field rows with project(), which adds copies of the shared library and unit
// set, while manyFieldTypes() generates its own tables. A field row names a library row by
// FieldTypeID, whose UOMBasis in turn corresponds to a UOMType in the set. SET has to equal the
// default of RunCase::set, or cases that give no set would point at one without rows.
constexpr std::int32_t SET = 4;

// Several rows are deliberate gaps. "Flow Rate" has no row in UOM_SET, which lists mass, mole and
// volume flow rates separately; "Viscosity" has none at all; types 6 and 7 tell an empty basis
// from a NULL one.
const std::vector<FieldLibraryRow> LIBRARY = {
    {.FieldTypeID = 1, .FieldName = "Temperature", .UOMBasis = "Temperature"},
    {.FieldTypeID = 2, .FieldName = "Length", .UOMBasis = "Length"},
    {.FieldTypeID = 3, .FieldName = "Holdup", .UOMBasis = "Amount"},
    {.FieldTypeID = 4, .FieldName = "Flow", .UOMBasis = "Flow Rate"},
    {.FieldTypeID = 5, .FieldName = "Pressure", .UOMBasis = "Pressure"},
    {.FieldTypeID = 6, .FieldName = "Untyped", .UOMBasis = ""},
    {.FieldTypeID = 7, .FieldName = "Nameless", .UOMBasis = std::nullopt},
    {.FieldTypeID = 8, .FieldName = "Viscosity", .UOMBasis = "Viscosity"},
    {.FieldTypeID = 9, .FieldName = "Gauge", .UOMBasis = "GaugePressure"},
    {.FieldTypeID = 10, .FieldName = "Tray spacing", .UOMBasis = "Spacing"},
    {.FieldTypeID = -1, .FieldName = "Own row", .UOMBasis = "Length"},
};

// Set 5 holds a temperature unit and nothing else, so a length has no target there.
const std::vector<UomSetRow> UOM_SET = {
    {.UOMSetID = SET, .UOMType = "Temperature", .Unit = "C"},
    {.UOMSetID = SET, .UOMType = "Length", .Unit = "m"},
    {.UOMSetID = SET, .UOMType = "Mass", .Unit = "kg"},
    {.UOMSetID = SET, .UOMType = "Mole", .Unit = "gmole"},
    {.UOMSetID = SET, .UOMType = "Volume", .Unit = "liter"},
    {.UOMSetID = SET, .UOMType = "MassFlowRate", .Unit = "kg/h"},
    {.UOMSetID = SET, .UOMType = "MoleFlowRate", .Unit = "kmole/h"},
    {.UOMSetID = SET, .UOMType = "VolumeFlowRate", .Unit = "Cubic m/h"},
    {.UOMSetID = SET, .UOMType = "Amount", .Unit = "kmole"},
    {.UOMSetID = SET, .UOMType = "Pressure", .Unit = "bar"},
    {.UOMSetID = SET, .UOMType = "GaugePressure", .Unit = "bar(g)"},
    {.UOMSetID = SET, .UOMType = "Spacing", .Unit = "mm"},
    {.UOMSetID = 5, .UOMType = "Temperature", .Unit = "F"},
};

// LongValue stays NULL here, as DoubleValue does in lng(). The "kept" text lets a comparison of
// rows reveal a change to a column beside the value and unit. `unit` must not be null; rows with a
// NULL unit are written out in full.
FieldDataRow dbl(std::int64_t id, std::int64_t type, double value, const char* unit) {
    return {.FieldID = id, .FieldTypeID = type, .DoubleValue = value, .UOM = unit, .StringValue = "kept"};
}
FieldDataRow lng(std::int64_t id, std::int64_t type, std::int64_t value, const char* unit) {
    return {.FieldID = id, .FieldTypeID = type, .LongValue = value, .UOM = unit, .StringValue = "kept"};
}

// Each case gets its own copies of LIBRARY and UOM_SET, so it can append rows without affecting
// the others.
ProjectTables project(std::vector<FieldDataRow> rows) {
    return {.fieldData = std::move(rows), .fieldLibrary = LIBRARY, .uomSets = UOM_SET};
}

// Thousands of field types, each with its own UOM type, and rows spread over them.
RunCase manyFieldTypes() {
    RunCase c;
    c.name = "thousands of field types";
    const char* units[] = {"ft", "in", "cm", "F", "psi", "lb"};
    // Matches `units` index by index, so that both sides measure the same kind of quantity: in
    // goes to mm, psi to bar.
    const char* targets[] = {"m", "mm", "m", "C", "bar", "kg"};
    for (int t = 1; t <= 3000; ++t) {
        const std::string type = "Type" + std::to_string(t);
        c.tables.fieldLibrary.push_back({.FieldTypeID = t, .FieldName = type, .UOMBasis = type});
        c.tables.uomSets.push_back({.UOMSetID = SET, .UOMType = type, .Unit = targets[t % 6]});
    }
    for (int i = 1; i <= 4000; ++i) {
        // 7919 shares no factor with 3000, so the first 3000 rows reach each type once and the
        // last 1000 revisit some. Row 1 gets type 1 + 1919 = 1920; 1920 % 6 is 0, which pairs ft
        // with m.
        const int type = 1 + (i * 7919) % 3000;
        // Every third row holds an integer: row 3 has type 2758, index 4, so 3 psi with bar as the
        // target.
        c.tables.fieldData.push_back(i % 3 == 0 ? lng(i, type, i, units[type % 6]) : dbl(i, type, i * 1.25, units[type % 6]));
    }
    return c;
}

}  // namespace

// The first call copies LIBRARY and UOM_SET, so it must come after this file's globals are
// initialised. Later calls return the same vector.
const std::vector<RunCase>& runCases() {
    static const std::vector<RunCase> cases = [] {
        std::vector<RunCase> c;
        // Row 1 is 100 C. Rows 4 to 6 give one flow type a mass, a mole and a volume unit. Rows 10
        // and 11 hold integers with a fractional result, 2133.6 mm, in both signs, and row 13
        // fills both value columns.
        c.push_back({"every kind of rewrite",
                     project({dbl(1, 1, 212.0, "F"), lng(2, 2, 10, "ft"), dbl(3, 3, 10.0, "lb"), dbl(4, 4, 36.0, "kg/s"),
                              dbl(5, 4, 1.0, "kmole/s"), dbl(6, 4, 1.0, "Cubic m/s"), dbl(7, 3, 2.0, "furlong"),
                              dbl(8, 1, 300.0, ""), dbl(9, 1, NO_VALUE, "F"), lng(10, 10, 7, "ft"),
                              lng(11, 10, -7, "ft"), dbl(12, -1, 100.0, "cm"),
                              {.FieldID = 13, .FieldTypeID = 2, .DoubleValue = 1.0, .LongValue = 99, .UOM = "ft"}})});
        // Each row lacks something different: a unit, a value, a library row (type 42) or a basis
        // (types 6 and 7). The two percent rows differ in letter case.
        RunCase alone{"rows left alone",
                      project({{.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 5.0, .UOM = std::nullopt},
                               dbl(2, 1, 5.0, "Percent"), dbl(3, 1, 5.0, "pERCENT"),
                               {.FieldID = 4, .FieldTypeID = 1, .UOM = "F"}, dbl(5, 42, 5.0, "F"), dbl(6, 6, 5.0, "F"),
                               dbl(7, 7, 5.0, "F"), dbl(8, 6, 5.0, "-- ; DROP TABLE \"TblFieldData\"")})};
        alone.rewritesSomething = false;
        c.push_back(alone);
        c.push_back({"a type the set lacks", project({dbl(1, 8, 2.0, "cp"), dbl(2, 8, 3.0, "poise")})});
        RunCase gauge{"gauge pressures", project({dbl(1, 5, 14.7, "psig"), dbl(2, 9, 14.7, "PSIG")})};
        // Differs from the default of 101325, so ignoring the case's own setting can show. One row
        // targets absolute bar, the other bar(g).
        gauge.ambientPressure = 100000.0;
        c.push_back(gauge);
        // Row 41 would become 1e311 mm, beyond the largest double of about 1.8e308. Row 42 carries
        // a negative zero.
        c.push_back({"values that cannot be stored",
                     project({lng(31, 2, 2000000000, "in"), lng(32, 2, 2000000, "ft"), dbl(41, 10, 1e308, "m"),
                              dbl(42, 2, -0.0, "ft")})});
        // The trailing 5 sets RunCase::set. There 100 C becomes 212 F, while the length finds no
        // unit.
        c.push_back({"another UOM set", project({dbl(1, 1, 100.0, "C"), dbl(2, 2, 3.0, "m")}), 5});
        RunCase empty{"an empty project", project({})};
        empty.rewritesSomething = false;
        c.push_back(empty);
        // Text that would end a statement or a literal comes back as it was.
        RunCase hostile{"hostile text in units and types",
                        project({dbl(1, 11, 1.0, "-- ; DROP TABLE \"TblFieldData\""), dbl(2, 12, 2.0, "ft"),
                                 dbl(3, 2, 3.0, "x'); DROP TABLE \"TblUOMSetDetail\"; --")})};
        // Type 11 gets no row in the unit set, whereas type 12 does.
        hostile.tables.fieldLibrary.push_back({.FieldTypeID = 11, .UOMBasis = "-- ; DROP TABLE \"TblFieldLibrary\""});
        hostile.tables.fieldLibrary.push_back({.FieldTypeID = 12, .UOMBasis = "Robert'); DROP TABLE x; --"});
        // The UOMType must repeat the basis of type 12 exactly, so that its own hostile Unit is
        // reached.
        hostile.tables.uomSets.push_back({.UOMSetID = SET, .UOMType = "Robert'); DROP TABLE x; --",
                                          .Unit = "'; DELETE FROM \"TblFieldData\"; --"});
        c.push_back(hostile);
        c.push_back(manyFieldTypes());
        return c;
    }();
    return cases;
}

}  // namespace tavrolin::test
