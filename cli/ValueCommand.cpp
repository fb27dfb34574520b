// tavrolin value: one number from one unit into another, through internal units.
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/Format.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "units/Conversion.h"

namespace tavrolin::cli {

namespace {
struct ValueArgs {
    std::string value;
    std::string from;
    std::string to;
    double ambientPressure = 101325.0;
    double molarMass = 1.0;
    double molarDensity = 1.0;
};

int runValue(const ValueArgs& args) {
    double value = 0.0;
    if (!parseDouble(args.value, value)) {
        std::fprintf(stderr, "tavrolin value: '%s' is not a number (write it like 14.7, -40 or 1e35)\n",
                     args.value.c_str());
        return EXIT_USAGE;
    }
    if (!(args.ambientPressure > 0.0) || !std::isfinite(args.ambientPressure)) {
        std::fprintf(stderr, "tavrolin value: --ambient-pressure must be a positive number of Pa\n");
        return EXIT_USAGE;
    }
    CHostApp host;
    host.m_atmosphericPressure = args.ambientPressure;

    int messages = 0;
    MessageHandler previous = setMessageHandler([&messages](const CString& text, unsigned, unsigned) {
        ++messages;
        std::fprintf(stderr, "tavrolin value: %s\n", display(text).c_str());
        return IDOK;
    });
    const CString from = CString::fromUtf8(args.from);
    const CString to = CString::fromUtf8(args.to);
    const double internal = userToInternal(from, value, args.molarMass, args.molarDensity);
    const double result = internalToUser(to, internal, args.molarMass, args.molarDensity);
    setMessageHandler(std::move(previous));
    if (messages > 0) return EXIT_FAILED;
    std::printf("%s\n", formatDouble(result).c_str());
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILED;
}
}  // namespace

void addValueCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("value", "Convert VALUE from unit FROM into unit TO");
    auto args = std::make_shared<ValueArgs>();
    cmd->add_option("VALUE", args->value, "The number to convert")->required();
    cmd->add_option("FROM", args->from, "The unit VALUE is in, e.g. psig")->required();
    cmd->add_option("TO", args->to, "The unit wanted, e.g. bar(g)")->required();
    cmd->add_option("--ambient-pressure", args->ambientPressure, "Ambient pressure in Pa for gauge units")
        ->capture_default_str();
    cmd->add_option("--molar-mass", args->molarMass, "Molar mass (kg/kmole) for mass-based units")
        ->capture_default_str();
    cmd->add_option("--molar-density", args->molarDensity, "Molar density (kmole/Cubic m) for volume-based units")
        ->capture_default_str();
    cmd->callback([args, &status] { status = runValue(*args); });
}

}  // namespace tavrolin::cli
