// tavrolin sets DB export | import | copy | delete: parsing and printing
// around the job library's UOM set operations.
#include "cli/CommandWords.h"
#include "cli/SetsOperations.h"

#include <cstdio>
#include <optional>

#include "cli/Declaration.h"
#include "cli/ExitStatus.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "cli/Streams.h"
#include "tavrolin/Database.h"
#include "tavrolin/UomSets.h"

namespace tavrolin::cli {

namespace {

// Problems of a file shown one a line, at most this many.
constexpr std::size_t SHOWN_PROBLEMS = 50;

// Declares four subcommands that fill one shared OperationArgs, then runs the matching job library
// call and turns its result into messages and an exit status. Sharing is sound because at most one
// subcommand can be given in a run, so the options bound to the same field never compete. Each run
// function gets the database name and these arguments, passes options() to the library, and prints
// a fault or a confirmation. Confirmations and warnings give way to --quiet; faults do not.
struct OperationArgs {
    std::int32_t setId = 0;
    std::int32_t toSetId = 0;
    std::string file;    // import: the file read
    std::optional<std::string> output;  // export: the file written, when -o is given (even as "")
    bool csv = false;
    bool json = false;
    bool allowInternal = false;
    int busyTimeoutMs = DaoOpenOptions{}.busyTimeoutMs;

    // allowInternal can be set only by import, which alone declares its flag; for the other three
    // operations it stays false.
    UomSetOptions options() const {
        UomSetOptions o;
        o.busyTimeoutMs = busyTimeoutMs;
        o.allowInternal = allowInternal;
        return o;
    }
    // No value means that neither flag was given, and the library is left to settle the format.
    // The order of the tests does not matter, as addFormatFlags lets only one of the flags
    // through.
    std::optional<UomSetFormat> format() const {
        if (csv) return UomSetFormat::Csv;
        if (json) return UomSetFormat::Json;
        return std::nullopt;
    }
};

int fail(JobFailure failure, const std::string& line) {
    std::fprintf(stderr, "tavrolin sets: %s\n", display(CString::fromUtf8(line)).c_str());
    return exitStatusFor(failure);
}

// The problems of a refused file are errors, told whatever --quiet says;
// those imported all the same (--allow-internal) are warnings.
void printProblems(const std::string& file, const std::vector<UomSetProblem>& problems, const char* after,
                   bool refused) {
    if (!refused && quiet()) return;
    for (std::size_t i = 0; i < problems.size() && i < SHOWN_PROBLEMS; ++i) {
        const UomSetProblem& p = problems[i];
        const std::string place = p.line > 0 ? file + ":" + std::to_string(p.line) : file;
        std::fprintf(stderr, "tavrolin sets: %s: %s%s\n", place.c_str(), display(CString::fromUtf8(p.text)).c_str(),
                     after);
    }
    // With 53 problems the loop prints 50 and this line says "and 3 more". The test keeps the
    // unsigned subtraction from wrapping round.
    if (problems.size() > SHOWN_PROBLEMS)
        std::fprintf(stderr, "tavrolin sets: %s: and %zu more\n", file.c_str(), problems.size() - SHOWN_PROBLEMS);
}

int runExport(const std::string& db, const OperationArgs& args) {
    const std::optional<std::string>& file = args.output;
    const UomSetExportResult r = exportUomSet(db, args.setId, args.format(), file, args.options());
    if (!r.ok()) return fail(r.failure, inCommandWords(r.fault));
    // With a file, standard output is free for a confirmation. Without one it carries the exported
    // set and nothing else, so it can be piped or redirected as it stands.
    if (file) {
        if (!quiet()) std::printf("UOM set %d (%d types) written to %s\n", args.setId, r.rows, file->c_str());
    } else {
        std::fwrite(r.text.data(), 1, r.text.size(), stdout);  // every byte, NULs and all
    }
    return EXIT_OK;
}

int runImport(const std::string& db, const OperationArgs& args) {
    const UomSetWriteResult r = importUomSet(db, args.setId, args.file, args.format(), args.options());
    // On a refusal the problems come first, one a line, and the fault that sums them up comes
    // last, giving the exit status.
    if (!r.ok()) {
        printProblems(args.file, r.problems, "", true);
        return fail(r.failure, inCommandWords(r.fault));
    }
    // A successful import may still carry problems. The wording added after each tells the user
    // that the row was written despite it, and --quiet silences them.
    printProblems(args.file, r.problems, "; imported as it is (--allow-internal)", false);
    if (!quiet()) std::printf("UOM set %d imported from %s: %d types\n", r.setId, args.file.c_str(), r.rows);
    return EXIT_OK;
}

int runCopy(const std::string& db, const OperationArgs& args) {
    const UomSetWriteResult r = copyUomSet(db, args.setId, args.toSetId, args.options());
    if (!r.ok()) return fail(r.failure, inCommandWords(r.fault));
    // Both ids are shown as the user gave them; the number of types is what the library reports as
    // written.
    if (!quiet()) std::printf("UOM set %d copied to %d: %d types\n", args.setId, args.toSetId, r.rows);
    return EXIT_OK;
}

int runDelete(const std::string& db, const OperationArgs& args) {
    const UomSetWriteResult r = deleteUomSet(db, args.setId, args.options());
    if (!r.ok()) return fail(r.failure, inCommandWords(r.fault));
    if (!quiet()) std::printf("UOM set %d deleted: %d rows\n", args.setId, r.rows);
    return EXIT_OK;
}

// The options of a format, one of them at most.
void addFormatFlags(CLI::App& cmd, OperationArgs& args, const char* csv, const char* json) {
    // --csv is declared first because --json needs its option to exclude. CLI11 applies the
    // exclusion both ways, so giving the two together is a parse error in either order and no
    // callback runs.
    CLI::Option* asCsv = cmd.add_flag("--csv", args.csv, csv);
    cmd.add_flag("--json", args.json, json)->excludes(asCsv);
}

}  // namespace

// `db` is shared with the parent command, whose positional fills it. The callbacks read it only
// when they run; here, at declaration, it is still empty.
void addSetsOperations(CLI::App& sets, const std::shared_ptr<std::string>& db, int& status) {
    auto args = std::make_shared<OperationArgs>();
    // None is allowed so that `sets DB` alone can list the sets, and two are refused, which the
    // shared arguments rely on.
    sets.require_subcommand(0, 1);

    CLI::App* exportCmd = sets.add_subcommand(
        "export", "Print UOM set ID of DB as CSV (a header line \"type,unit\", then one line a row) or JSON, or "
                  "write it to a new file");
    // Options that name a set already in the database are declared with ValueKind::SetId. Import's
    // --set and copy's --to go without it, as they name ids that must hold no rows yet.
    completes(*exportCmd, addIntegerOption(*exportCmd, "--set", args->setId, "The UOM set to export"), ValueKind::SetId)
        ->required();
    addFormatFlags(*exportCmd, *args, "CSV (the default)",
                   "JSON: {\"uomSetId\": ID, \"entries\": [{\"type\": ..., \"unit\": ...}, ...]}");
    CLI::Option* output = exportCmd->add_option("-o,--output", args->output,
                                                "Write a new FILE (an existing one is refused) rather than print; "
                                                "a name ending in .json is written as JSON unless --csv is given")
                              ->type_name("FILE");
    addBusyTimeoutOption(*exportCmd, args->busyTimeoutMs);
    // Export alone of the four is declared as reading; the others write to the database.
    onlyReads(*exportCmd);
    exportCmd->callback([db, args, output, &status] {
        // Given, even as an empty name, is not the same as left out.
        if (output->count() > 0 && !args->output) args->output = std::string();
        // By now the three cases are distinct: no value prints the set, a name writes that file,
        // and an empty name reaches the library as a file name that was given.
        status = runExport(*db, *args);
    });

    // Either every row of the file goes in or none does, so a refused file can be corrected and
    // imported again under the same id.
    CLI::App* importCmd = sets.add_subcommand(
        "import", "Write the set that FILE holds (CSV or JSON, as export writes them) as UOM set ID of DB, which must "
                  "hold no rows. Checked as convert checks a set: units the catalogue lacks, empty units, types given "
                  "twice (letter case aside) and empty types are refused with their lines, and nothing is written");
    importCmd->add_option("FILE", args->file, "The file to read")->required();
    addIntegerOption(*importCmd, "--set", args->setId, "The new UOM set's id")->required();
    addFormatFlags(*importCmd, *args, "Read FILE as CSV (by default the format is told by its name or contents)",
                   "Read FILE as JSON");
    importCmd->add_flag("--allow-internal", args->allowInternal,
                        "Import units the catalogue lacks and empty units as they are (a run then writes values of "
                        "those types in internal units); types given twice are refused still");
    addBusyTimeoutOption(*importCmd, args->busyTimeoutMs);
    importCmd->callback([db, args, &status] { status = runImport(*db, *args); });

    CLI::App* copyCmd = sets.add_subcommand("copy", "Copy UOM set ID of DB, row by row in its order, to a new id");
    completes(*copyCmd, addIntegerOption(*copyCmd, "--set", args->setId, "The UOM set to copy"), ValueKind::SetId)
        ->required();
    addIntegerOption(*copyCmd, "--to", args->toSetId, "The new id, which must hold no rows")->required();
    addBusyTimeoutOption(*copyCmd, args->busyTimeoutMs);
    copyCmd->callback([db, args, &status] { status = runCopy(*db, *args); });

    // No question is asked before deleting: naming the set with --set is the only confirmation,
    // which is why the option is required.
    CLI::App* deleteCmd = sets.add_subcommand("delete", "Delete every row of UOM set ID of DB");
    completes(*deleteCmd, addIntegerOption(*deleteCmd, "--set", args->setId, "The UOM set to delete"),
              ValueKind::SetId)
        ->required();
    addBusyTimeoutOption(*deleteCmd, args->busyTimeoutMs);
    deleteCmd->callback([db, args, &status] { status = runDelete(*db, *args); });
}

}  // namespace tavrolin::cli
