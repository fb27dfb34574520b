// Conversions by name through the job library: the same answers as
// `tavrolin value` for a table of conformable and non-conformable pairs
// (tests/data/conversion_agreement.tsv, which the Python tests read too),
// the library's bits, and the errors a host can catch by kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "tavrolin/Units.h"

namespace tavrolin {
namespace {

// Checks unit conversion by name along two paths that must agree: the command run as a process and
// the library called directly. agreementTable turns each row of the table into one case that holds
// its options twice, as command flags and as library fields, and outcomeOf turns the library's
// exceptions into the table's words, so a single row drives both. The other tests use fixed inputs
// for arrays, overflow counts, error contents and catalogue lookups.
struct AgreementCase {
    std::string value, from, to;
    std::vector<std::string> options;  // as the command takes them
    ConversionOptions api;
    std::string outcome;
    double expected = 0.0;
};

// std::getline yields no field after a trailing tab, so a row whose last column is empty counts 5
// fields and is reported; "-" fills a column that has nothing to say.
std::vector<AgreementCase> agreementTable() {
    std::ifstream in(std::string(TAVROLIN_SOURCE_DIR) + "/tests/data/conversion_agreement.tsv");
    std::vector<AgreementCase> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() != 6) ADD_FAILURE() << "a row of 6 fields: " << line;
        // ADD_FAILURE records the row but does not leave the function, so this second check is
        // what keeps f[5] from being read in a short row.
        if (f.size() != 6) continue;
        AgreementCase c{f[0], f[1], f[2], {}, {}, f[4], f[5] == "-" ? 0.0 : std::stod(f[5])};
        // An options column such as "ambient=0.9,mass=18" becomes --ambient-pressure 0.9
        // --molar-mass 18 for the command, and ambientPressure 0.9 with molarMass 18 for the
        // library.
        std::stringstream options(f[3] == "-" ? "" : f[3]);
        for (std::string option; std::getline(options, option, ',');) {
            const std::string name = option.substr(0, option.find('='));
            const double v = std::stod(option.substr(option.find('=') + 1));
            const std::string flag = name == "ambient" ? "--ambient-pressure" : name == "mass" ? "--molar-mass" : "--molar-density";
            c.options.insert(c.options.end(), {flag, option.substr(option.find('=') + 1)});
            if (name == "ambient") c.api.ambientPressure = v;
            if (name == "mass") c.api.molarMass = v;
            if (name == "density") c.api.molarDensity = v;
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// The result is written only when the conversion returns; an exception of another kind leaves this
// function and fails the test.
std::string outcomeOf(const AgreementCase& c, double& result) {
    try {
        result = convertValue(std::stod(c.value), c.from, c.to, c.api);
        return "ok";
    } catch (const UnknownUnitError&) {
        return "unknown";
    } catch (const IncompatibleUnitsError&) {
        return "incompatible";
    } catch (const ConversionArgumentError&) {
        return "needs";
    }
}

TEST(UnitsApi, AgreesWithTheValueCommandOnEveryPairOfTheTable) {
    const std::vector<AgreementCase> cases = agreementTable();
    // A table that could not be opened comes back empty, and the loop below would then pass
    // without checking anything.
    ASSERT_GT(cases.size(), 20u);
    for (const AgreementCase& c : cases) {
        const std::string name = c.value + " " + c.from + " -> " + c.to;
        double result = 0.0;
        EXPECT_EQ(outcomeOf(c, result), c.outcome) << name;
        std::vector<std::string> args{"value", c.value, c.from, c.to, "--exact"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::CommandResult command = test::runTavrolin(args);
        if (c.outcome == "ok") {
            ASSERT_EQ(command.status, 0) << name << ": " << command.err;
            EXPECT_EQ(std::stod(command.out), result) << name;  // the shortest form reads back bit for bit
            // The tolerance is relative: 1e-7 for an expected 100, and zero for an expected 0,
            // which must be met exactly.
            EXPECT_NEAR(result, c.expected, 1e-9 * std::fabs(c.expected)) << name;
        } else {
            // An unknown unit and units of two quantities are both usage errors.
            EXPECT_EQ(command.status, 2) << name << ": " << command.err;
        }
    }
}

TEST(UnitsApi, AnArrayIsConvertedAsEachOfItsValues) {
    const UnitConversion toCelsius("F", "C");
    const double in[] = {-40.0, 32.0, 212.0, 1e35, NAN};
    double out[5];
    toCelsius.apply(in, out, 5);
    EXPECT_DOUBLE_EQ(out[0], -40.0);
    EXPECT_NEAR(out[1], 0.0, 1e-12);
    EXPECT_NEAR(out[2], 100.0, 1e-12);
    EXPECT_EQ(out[3], 1e35);  // the no-value mark passes through
    EXPECT_TRUE(std::isnan(out[4]));
    // Exact equality holds the array path to the same rounding as the single-value operator.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], toCelsius(in[i]));
}

// Overflows are the finite values whose result is not finite: values that
// were infinite or NaN already are not counted, in place or not, and the
// results are apply()'s bit for bit.
TEST(UnitsApi, OverflowsAreCountedInTheSamePass) {
    const UnitConversion toMillimetres("m", "mm");
    const double huge = 1e308;
    const std::vector<std::vector<double>> arrays = {
        {1.0, 2.0, 3.0},
        {1.0, huge, -huge, 4.0},
        {INFINITY, NAN, -INFINITY, 1e35},
        {NAN, huge, INFINITY, 2.0, -huge, huge},
    };
    // 1e308 times 1000 is beyond the largest double, about 1.8e308, so each huge counts once: two
    // in the second array, three in the fourth.
    const std::size_t overflows[] = {0, 2, 0, 3};
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        const std::vector<double>& in = arrays[a];
        std::vector<double> expected(in.size()), out(in.size()), inPlace = in;
        toMillimetres.apply(in.data(), expected.data(), in.size());
        EXPECT_EQ(toMillimetres.applyCountingOverflows(in.data(), out.data(), in.size()), overflows[a]) << a;
        // With input and output the same array, a value must be judged before its result replaces
        // it: once 1e308 has become infinity it would look like one that was infinite already.
        EXPECT_EQ(toMillimetres.applyCountingOverflows(inPlace.data(), inPlace.data(), in.size()), overflows[a]) << a;
        // Bytes are compared because NaN is unequal to itself under ==.
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), in.size() * sizeof(double)), 0) << a;
        EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), in.size() * sizeof(double)), 0) << a;
    }
    // Long enough for the vector loop and its tail.
    std::vector<double> many(1003, 1.0), out(many.size());
    // In blocks of 4 or 8 the whole blocks end at index 1000, so 5 falls in the vector loop and
    // 1001 in the tail.
    many[5] = huge;
    many[1001] = huge;
    many[700] = NAN;
    EXPECT_EQ(toMillimetres.applyCountingOverflows(many.data(), out.data(), many.size()), 2u);
}

TEST(UnitsApi, ErrorsCarryWhatAHostNeedsToTellThem) {
    try {
        convertValue(1.0, "kgg/h", "kg/s");
        FAIL() << "no error";
    } catch (const UnknownUnitError& e) {
        EXPECT_EQ(e.unit(), "kgg/h");
        ASSERT_FALSE(e.suggestions().empty());
        EXPECT_EQ(e.suggestions()[0], "kg/h");
        EXPECT_NE(std::string(e.what()).find("did you mean \"kg/h\""), std::string::npos) << e.what();
        EXPECT_EQ(e.systemMessage(), "Could not convert user units to internal units.  Unit String = \"kgg/h\"");
    }
    try {
        convertValue(1.0, "bar", "kg");
        FAIL() << "no error";
    } catch (const IncompatibleUnitsError& e) {
        EXPECT_EQ(e.fromQuantity(), "Pressure");
        EXPECT_EQ(e.toQuantity(), "Mass");
    }
    try {
        // Mass becomes volume by way of moles, dividing by molar mass and then by molar density;
        // neither is given here, so the error must ask for both.
        convertValue(1.0, "kg", "Cubic m");
        FAIL() << "no error";
    } catch (const ConversionArgumentError& e) {
        EXPECT_TRUE(e.needsMolarMass());
        EXPECT_TRUE(e.needsMolarDensity());
    }
    EXPECT_THROW(convertValue(1e308, "m", "mm"), ResultNotFiniteError);
    ConversionOptions vacuum;
    vacuum.ambientPressure = 0.0;
    EXPECT_THROW(UnitConversion("psig", "bar", vacuum), ConversionArgumentError);
}

TEST(UnitsApi, TheCatalogueIsListedByQuantityAndFoundByName) {
    const std::vector<UnitInfo> pressures = catalogueUnits("pressure");
    ASSERT_FALSE(pressures.empty());
    for (const UnitInfo& u : pressures) EXPECT_EQ(u.quantity, "Pressure");
    const std::optional<UnitInfo> psig = findCatalogueUnit("PSIG");
    ASSERT_TRUE(psig);
    EXPECT_EQ(psig->name, "psig");
    EXPECT_TRUE(psig->gauge);
    // An unknown unit gives an empty optional, while an unknown quantity, below, throws.
    EXPECT_FALSE(findCatalogueUnit("furlong"));
    EXPECT_EQ(catalogueUnits().size(), 590u);
    EXPECT_THROW(catalogueUnits("Furlongs"), std::invalid_argument);
    EXPECT_EQ(std::string(basisWord(findCatalogueUnit("kg/h")->basis)), "mass");
}

}  // namespace
}  // namespace tavrolin
