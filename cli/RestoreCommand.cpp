// tavrolin restore: the job library's restore of a project from its backup
// (a file, or on PostgreSQL a backup schema), telling what it replaced.
#include <cstdio>
#include <memory>

#include "cli/Commands.h"
#include "cli/CopyOutput.h"
#include "cli/Options.h"

namespace tavrolin::cli {

namespace {

// Declares the restore command and prints its result. Parsing fills a shared request and output
// settings, then the command's callback hands restoreProject to runCopyJob, with printRestored as
// the report, and stores the outcome in the caller's status.
void printRestored(const CopySummary& s) {
    std::printf("Restored %s from %s\n", shownText(s.destination).c_str(), shownText(s.source).c_str());
    for (const TableRows& t : s.tables)
        std::printf("  %-*s %10lld rows replaced by %lld rows\n", TABLE_WIDTH, (t.table + ":").c_str(),
                     t.rowsBefore, t.rowsAfter);
}

}  // namespace

void addRestoreCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand(
        "restore", "Give PROJECT back the rows of a backup (a file, or on PostgreSQL a backup schema) in one "
                   "transaction");
    // The options keep references into these objects and the callback runs after this function has
    // returned, so they live on the heap, and the callback's copies of the pointers keep them
    // alive.
    auto request = std::make_shared<RestoreRequest>();
    auto out = std::make_shared<CopyOutput>();
    cmd->add_option("PROJECT", request->project, "The project to restore (a SQLite file or a postgresql:// URI)")
        ->required()
        ->type_name("");
    cmd->add_option("--from", request->from,
                    "The backup: a file that 'convert --backup FILE' wrote; for a project on PostgreSQL the schema "
                    "that 'convert --backup NAME' made (or a postgresql:// URI)")
        ->required()
        ->type_name("BACKUP");
    addBusyTimeoutOption(*cmd, request->busyTimeoutMs);
    addCopyOutputOptions(*cmd, *out);
    cmd->footer(
        "The rows of TblFieldData, TblFieldLibrary and TblUOMSetDetail are replaced by the backup's, all in one "
        "transaction under the project's run lock: a restore interrupted leaves the project as it was. A backup "
        "that is not a project is refused. Tells each table's rows before and after.");
    // `status` is held by reference, so the caller's variable must outlive the parse. It is
    // written only when this command is the one parsed.
    cmd->callback([request, out, &status] {
        status = runCopyJob("restore", *out, [&](const CopyHooks& hooks) { return restoreProject(*request, hooks); },
                            printRestored);
    });
}

}  // namespace tavrolin::cli
