// tavrolin value: one number from one unit into another, through internal
// units, refused where the two units measure different quantities.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandWords.h"
#include "cli/Commands.h"
#include "cli/Declaration.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "tavrolin/Units.h"

namespace tavrolin::cli {

namespace {

struct ValueArgs {
    // Kept as text so that runValue does the parsing and can answer a bad number with its own
    // message.
    std::string value;
    std::string from;
    std::string to;
    double ambientPressure = 101325.0;
    double molarMass = 0.0;
    double molarDensity = 0.0;
    // Set by the callback, not by the parser. A molar mass of 0 that was typed looks the same as
    // the default 0.0, and only this flag tells them apart.
    bool molarMassGiven = false;
    bool molarDensityGiven = false;
    long long digits = DEFAULT_DIGITS;
    bool exact = false;  // the shortest form that reads back as the same double
};

// Hands the status back so that a caller can print its message and return in one statement.
int fail(int status, const std::string& line) {
    std::fprintf(stderr, "tavrolin value: %s\n", line.c_str());
    return status;
}

std::string quoted(const std::string& unit) { return "\"" + display(CString::fromUtf8(unit)) + "\""; }

// The library's message, with the unit names escaped for the terminal.
std::string told(const Fault& fault) { return display(CString::fromUtf8(inCommandWords(fault))); }

int runValue(const ValueArgs& args) {
    double value = 0.0;
    if (!parseDouble(args.value, value))
        return fail(EXIT_USAGE, "'" + args.value + "' is not a number (write it like 14.7, -40 or 1e35)");
    // Molar mass and density are set only when given; otherwise the fields keep what
    // ConversionOptions starts with, and the 0.0 defaults of ValueArgs never reach the library.
    ConversionOptions options;
    options.ambientPressure = args.ambientPressure;
    if (args.molarMassGiven) options.molarMass = args.molarMass;
    if (args.molarDensityGiven) options.molarDensity = args.molarDensity;
    double result = 0.0;
    try {
        result = convertValue(value, args.from, args.to, options);
    } catch (const UnknownUnitError& e) {
        return fail(EXIT_USAGE, told(e.fault()));
    } catch (const IncompatibleUnitsError& e) {
        return fail(EXIT_USAGE, told(e.fault()));
    } catch (const ConversionArgumentError& e) {
        return fail(EXIT_USAGE, told(e.fault()));
    } catch (const ResultNotFiniteError&) {
        // HUGE_VAL is an infinity, so it fails the isfinite test below. A result the library
        // refused and a non-finite one it returned thus end in the same message.
        result = HUGE_VAL;  // told below with the numbers
    }
    if (!std::isfinite(result))
        return fail(EXIT_USAGE, formatDouble(value) + " " + quoted(args.from) + " is not a finite number in " +
                                    quoted(args.to));
    // The no-value mark is shown as the number it is: it passed through.
    const bool exact = args.exact || args.digits == MAX_DIGITS || result == NO_VALUE_MARK;
    // With --digits 5 the result goes through formatReadable with 5 digits. With --digits at
    // MAX_DIGITS it goes through formatDouble, just as --exact does.
    std::printf("%s\n", (exact ? formatDouble(result) : formatReadable(result, static_cast<int>(args.digits))).c_str());
    return EXIT_OK;
}
}  // namespace

void addValueCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand(
        "value", "Convert VALUE from unit FROM into unit TO (units of one quantity, or the mass, mole and volume "
                 "forms of one given --molar-mass or --molar-density)");
    auto args = std::make_shared<ValueArgs>();
    // Names without dashes are positionals and are filled in the order they are declared, so
    // VALUE, FROM and TO must stay in this order.
    cmd->add_option("VALUE", args->value, "The number to convert")->required();
    completes(*cmd, cmd->add_option("FROM", args->from, "The unit VALUE is in, e.g. psig"), ValueKind::Unit)->required();
    completes(*cmd, cmd->add_option("TO", args->to, "The unit wanted, e.g. bar(g)"), ValueKind::Unit)->required();
    addAmbientPressureOption(*cmd, args->ambientPressure);
    // The option is kept so that the callback can ask whether it was given.
    CLI::Option* mass = addNumberOption(*cmd, "--molar-mass", args->molarMass,
                                        "Molar mass (kg/kmole), needed between mass and mole or volume forms");
    CLI::Option* density = addNumberOption(*cmd, "--molar-density", args->molarDensity,
                                           "Molar density (kmole/Cubic m), needed between volume and mole or mass forms");
    CLI::Option* digits = addIntegerOption(*cmd, "--digits", args->digits, 1, MAX_DIGITS,
                                           "Significant digits to print");
    digits->default_str("10");
    // Only a --digits that was typed clashes with --exact; its default does not count as given.
    cmd->add_flag("--exact", args->exact, "Print the shortest form that reads back as the same number, for programs")
        ->excludes(digits);
    onlyReads(*cmd);
    // The two flags must be set before runValue, which reads them to decide what to pass on. The
    // option pointers belong to the command and stay valid as long as it does.
    cmd->callback([args, mass, density, &status] {
        args->molarMassGiven = mass->count() > 0;
        args->molarDensityGiven = density->count() > 0;
        status = runValue(*args);
    });
}

}  // namespace tavrolin::cli
