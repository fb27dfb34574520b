// Options parsed by the command itself, with std::from_chars.
#include "cli/Options.h"

#include <cstdio>
#include <limits>

#include "cli/Format.h"
#include "cli/Streams.h"

namespace tavrolin::cli {

// Each function here registers an option that arrives as text, with a callback that CLI11 runs
// while parsing the command line. The callback reads the text into a local and assigns the
// caller's variable only after its checks, so refused text leaves the target as it was and throws
// a CLI::ValidationError that quotes it. Targets are captured by reference and must outlive the
// parse. An option that is not given leaves its target alone, so the caller sets the starting
// value.
CLI::Option* addIntegerOption(CLI::App& cmd, const std::string& name, long long& target, long long min,
                              long long max, const std::string& description) {
    // "-j,--jobs" is told as --jobs.
    const std::string shown = name.substr(name.rfind(',') + 1);
    CLI::Option* option = cmd.add_option_function<std::string>(
        name,
        [&target, name = shown, min, max](const std::string& text) {
            long long value = 0;
            if (!parseInteger(text, value))
                throw CLI::ValidationError(name, "'" + text + "' is not a decimal integer");
            // Both bounds are allowed values: with 1 and 8, "8" is stored and "9" is refused.
            if (value < min || value > max)
                throw CLI::ValidationError(name, "'" + text + "' is outside " + std::to_string(min) + ".." +
                                                     std::to_string(max));
            target = value;
        },
        description);
    option->type_name("N");
    return option;
}

CLI::Option* addIntegerOption(CLI::App& cmd, const std::string& name, std::int32_t& target,
                              const std::string& description) {
    CLI::Option* option = cmd.add_option_function<std::string>(
        name,
        [&target, name](const std::string& text) {
            long long value = 0;
            // The text is read as a long long first, so 2147483648 parses but is refused here,
            // before the cast below could change its value; 2147483647 still passes.
            if (!parseInteger(text, value) || value < std::numeric_limits<std::int32_t>::min() ||
                value > std::numeric_limits<std::int32_t>::max())
                throw CLI::ValidationError(name, "'" + text + "' is not a decimal integer of 32 bits");
            target = static_cast<std::int32_t>(value);
        },
        description);
    option->type_name("ID");
    return option;
}

CLI::Option* addNumberOption(CLI::App& cmd, const std::string& name, double& target, const std::string& description) {
    CLI::Option* option = cmd.add_option_function<std::string>(
        name,
        [&target, name](const std::string& text) {
            double value = 0.0;
            if (!parseDouble(text, value))
                throw CLI::ValidationError(name, "'" + text + "' is not a number (write it like 14.7, -40 or 1e5)");
            target = value;
        },
        description);
    option->type_name("NUMBER");
    return option;
}

CLI::Option* addAmbientPressureOption(CLI::App& cmd, double& pascals) {
    // Ambient pressures on Earth, from high mountains to deep mines and
    // pressurised rooms, lie well inside this band.
    constexpr double LOWEST_PA = 1000.0;
    constexpr double HIGHEST_PA = 10e6;
    const std::string command = cmd.get_name();
    CLI::Option* option = cmd.add_option_function<std::string>(
        "--ambient-pressure",
        [&pascals, command](const std::string& text) {
            double value = 0.0;
            if (!parseDouble(text, value))
                throw CLI::ValidationError("--ambient-pressure",
                                           "'" + text + "' is not a number of Pa (write it like 101325 or 1.01325e5)");
            // This only warns: 14.7 draws the warning and is still stored as 14.7 Pa. Exactly 1000
            // or 10e6 draws none, nor do zero and negative values, which are stored too.
            if (value > 0.0 && (value < LOWEST_PA || value > HIGHEST_PA))
                warn("tavrolin %s: warning: --ambient-pressure %s is taken as %s Pa, which is no ambient "
                             "pressure (1,000 Pa to 10 MPa); the option takes Pa, e.g. 101325 for one atmosphere\n",
                             command.c_str(), text.c_str(), formatDouble(value).c_str());
            pascals = value;
        },
        "Ambient pressure in Pa for gauge units; a value outside 1,000 Pa to 10 MPa draws a warning");
    // The default string is for the help text and does not write `pascals`; the caller's variable
    // must already hold the same value.
    option->type_name("PA")->default_str("101325");
    return option;
}

CLI::Option* addBusyTimeoutOption(CLI::App& cmd, int& milliseconds) {
    constexpr double MAX_SECONDS = 24 * 3600;
    CLI::Option* option = cmd.add_option_function<std::string>(
        "--busy-timeout",
        [&milliseconds](const std::string& text) {
            double seconds = 0.0;
            if (!parseDouble(text, seconds) || seconds < 0 || seconds > MAX_SECONDS)
                throw CLI::ValidationError("--busy-timeout", "'" + text + "' is not a number of seconds from 0 to 86400");
            // The cast truncates, so adding 0.5 rounds to the nearest millisecond: 0.0016 s
            // becomes 2.1, then 2. The largest accepted value gives 86,400,000, which fits a
            // 32-bit int.
            milliseconds = static_cast<int>(seconds * 1000.0 + 0.5);
        },
        "Seconds to wait for a database that another program holds locked");
    option->type_name("SECONDS")->default_str("5");
    return option;
}

}  // namespace tavrolin::cli
