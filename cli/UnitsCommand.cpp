// tavrolin units: the unit catalogue, as a table or as CSV.
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/Format.h"
#include "units/UnitCatalogue.h"

namespace tavrolin::cli {

namespace {
const char* basisName(UnitBasis basis) {
    switch (basis) {
        case BASIS_NONE: return "none";
        case BASIS_MASS: return "mass";
        case BASIS_MOLE: return "mole";
        case BASIS_VOLUME: return "volume";
        case BASIS_PER_MASS: return "per mass";
        case BASIS_PER_VOLUME: return "per volume";
    }
    return "?";
}

void printCsv() {
    std::printf("index,name,basis,factor,offset\n");
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        const UnitDef& row = UnitCatalogue[i];
        std::printf("%zu,%s,%d,%s,%s\n", i, csvField(CString(row.name).toUtf8()).c_str(), static_cast<int>(row.basis),
                    formatDouble(row.factor).c_str(), formatDouble(row.offset).c_str());
    }
}

void printTable() {
    std::printf("%5s  %-22s  %-14s  %-24s  %s\n", "index", "name", "basis", "factor", "offset");
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        const UnitDef& row = UnitCatalogue[i];
        const std::string basis = std::to_string(row.basis) + " " + basisName(row.basis);
        std::printf("%5zu  %-22s  %-14s  %-24s  %s\n", i, CString(row.name).toUtf8().c_str(), basis.c_str(),
                    formatDouble(row.factor).c_str(), formatDouble(row.offset).c_str());
    }
}
}  // namespace

void addUnitsCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("units", "List the unit catalogue: name, basis code, factor and offset");
    auto csv = std::make_shared<bool>(false);
    cmd->add_flag("--csv", *csv, "CSV with a header line; numbers read back to the same double");
    cmd->callback([csv, &status] {
        if (*csv)
            printCsv();
        else
            printTable();
        status = std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILED;
    });
}

}  // namespace tavrolin::cli
