// tavrolin value: one number from one unit into another, through internal
// units, refused where the two units measure different quantities.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "units/Conversion.h"
#include "units/Quantity.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::cli {

namespace {

constexpr std::size_t SUGGESTIONS = 3;

struct ValueArgs {
    std::string value;
    std::string from;
    std::string to;
    double ambientPressure = 101325.0;
    double molarMass = 1.0;
    double molarDensity = 1.0;
    bool molarMassGiven = false;
    bool molarDensityGiven = false;
    long long digits = 0;  // 0: the shortest form that reads back as the same double
};

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "tavrolin value: %s\n", line.c_str());
    return status;
}

std::string quoted(const CString& unit) { return "\"" + display(unit) + "\""; }

std::string described(std::int32_t row) {
    return quoted(UnitCatalogue[row].name) + " (" + std::string(quantityName(UnitCatalogue[row].quantity)) + ")";
}

// Names the conversion passes through unchanged; they have no quantity.
bool passesThrough(const CString& unit, bool toInternal) {
    if (unit.empty() || unit.CompareNoCase(L"Vessel-Volume") == 0) return true;
    return toInternal && (unit.CompareNoCase(L"Bed Volume") == 0 || unit.CompareNoCase(L"% max") == 0);
}

std::string didYouMean(const CString& unit) {
    const std::vector<std::string> near = suggestUnits(unit, SUGGESTIONS);
    std::string line = quoted(unit) + " is not in the catalogue";
    for (std::size_t i = 0; i < near.size(); ++i)
        line += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + quoted(CString::fromUtf8(near[i]));
    return line + (near.empty() ? " (see 'tavrolin units --search TEXT')" : "?");
}

bool usesMass(UnitBasis b) { return b == BASIS_MASS || b == BASIS_PER_MASS; }
bool usesVolume(UnitBasis b) { return b == BASIS_VOLUME || b == BASIS_PER_VOLUME; }

// Between two quantities that the basis step joins, the molar mass or
// density that the step takes must be given: the default 1 would make the
// answer a number without meaning.
std::string missingBasis(const ValueArgs& args, std::int32_t from, std::int32_t to) {
    const UnitBasis a = UnitCatalogue[from].basis;
    const UnitBasis b = UnitCatalogue[to].basis;
    std::string needs;
    if ((usesMass(a) || usesMass(b)) && !(args.molarMassGiven && args.molarMass > 0))
        needs = "--molar-mass (kg/kmole, above 0)";
    if ((usesVolume(a) || usesVolume(b)) && !(args.molarDensityGiven && args.molarDensity > 0))
        needs += std::string(needs.empty() ? "" : " and ") + "--molar-density (kmole/Cubic m, above 0)";
    return needs;
}

int runValue(const ValueArgs& args) {
    double value = 0.0;
    if (!parseDouble(args.value, value))
        return fail(EXIT_USAGE, "'" + args.value + "' is not a number (write it like 14.7, -40 or 1e35)");
    if (!(args.ambientPressure > 0.0) || !std::isfinite(args.ambientPressure))
        return fail(EXIT_USAGE, "--ambient-pressure must be a positive number of Pa");
    const CString from = CString::fromUtf8(args.from);
    const CString to = CString::fromUtf8(args.to);

    // The no-value mark is never converted, whatever the units.
    if (value != NO_VALUE) {
        const std::int32_t fromRow = passesThrough(from, true) ? -1 : findUnitIndex(from);
        const std::int32_t toRow = passesThrough(to, false) ? -1 : findUnitIndex(to);
        if (fromRow >= 0 && toRow >= 0) {
            if (!unitsCompatible(fromRow, toRow))
                return fail(EXIT_USAGE, "cannot convert " + described(fromRow) + " into " + described(toRow) +
                                            ": they measure different quantities");
            if (UnitCatalogue[fromRow].quantity != UnitCatalogue[toRow].quantity) {
                if (const std::string needs = missingBasis(args, fromRow, toRow); !needs.empty())
                    return fail(EXIT_USAGE, "converting " + described(fromRow) + " into " + described(toRow) +
                                                " needs " + needs);
            }
        }
    }

    CHostApp host;
    host.m_atmosphericPressure = args.ambientPressure;
    int messages = 0;
    MessageHandler previous = setMessageHandler([&messages](const CString& text, unsigned, unsigned) {
        ++messages;
        std::fprintf(stderr, "tavrolin value: %s\n", display(text).c_str());
        return IDOK;
    });
    const double internal = userToInternal(from, value, args.molarMass, args.molarDensity);
    const double result = internalToUser(to, internal, args.molarMass, args.molarDensity);
    setMessageHandler(std::move(previous));
    if (messages > 0) {
        for (const CString* unit : {&from, &to})
            if (!passesThrough(*unit, unit == &from) && findUnitIndex(*unit) < 0)
                std::fprintf(stderr, "tavrolin value: %s\n", didYouMean(*unit).c_str());
        return EXIT_FAILED;
    }
    if (!std::isfinite(result))
        return fail(EXIT_USAGE, formatDouble(value) + " " + quoted(from) + " is " + formatDouble(result) + " in " +
                                    quoted(to) + ", which is not a finite number");
    std::printf("%s\n", (args.digits > 0 ? formatReadable(result, static_cast<int>(args.digits))
                                         : formatDouble(result)).c_str());
    return EXIT_OK;
}
}  // namespace

void addValueCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand(
        "value", "Convert VALUE from unit FROM into unit TO (units of one quantity, or the mass, mole and volume "
                 "forms of one given --molar-mass or --molar-density)");
    auto args = std::make_shared<ValueArgs>();
    cmd->add_option("VALUE", args->value, "The number to convert")->required();
    cmd->add_option("FROM", args->from, "The unit VALUE is in, e.g. psig")->required();
    cmd->add_option("TO", args->to, "The unit wanted, e.g. bar(g)")->required();
    addNumberOption(*cmd, "--ambient-pressure", args->ambientPressure,
                    "Ambient pressure in Pa for gauge units (default: 101325)");
    CLI::Option* mass = addNumberOption(*cmd, "--molar-mass", args->molarMass,
                                        "Molar mass (kg/kmole) for mass-based units (default: 1)");
    CLI::Option* density = addNumberOption(*cmd, "--molar-density", args->molarDensity,
                                           "Molar density (kmole/Cubic m) for volume-based units (default: 1)");
    addIntegerOption(*cmd, "--digits", args->digits, 1, MAX_DIGITS,
                     "Significant digits to print (default: as many as read back to the same number)");
    cmd->callback([args, mass, density, &status] {
        args->molarMassGiven = mass->count() > 0;
        args->molarDensityGiven = density->count() > 0;
        status = runValue(*args);
    });
}

}  // namespace tavrolin::cli
