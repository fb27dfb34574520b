// tavrolin copy: the job library's copy of a project into another database
// (SQLite or PostgreSQL either way), with a progress bar and the rows written.
#include <cstdio>
#include <memory>

#include "cli/Commands.h"
#include "cli/CopyOutput.h"
#include "cli/Options.h"

namespace tavrolin::cli {

namespace {

void printCopied(const CopySummary& s) {
    std::printf("Copied %s to %s\n", shownText(s.source).c_str(), shownText(s.destination).c_str());
    for (const TableRows& t : s.tables)
        std::printf("  %-*s %10lld rows\n", TABLE_WIDTH, (t.table + ":").c_str(), t.rowsAfter);
}

}  // namespace

void addCopyCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand(
        "copy", "Copy the project SRC (its three tables, exactly) into DST, a new SQLite file or a PostgreSQL "
                "database without project tables");
    // The options write into these objects during parsing and the callback reads them later, both
    // after this function has returned. The callback's shared_ptr copies keep them alive until
    // then.
    auto request = std::make_shared<CopyRequest>();
    auto out = std::make_shared<CopyOutput>();
    cmd->add_option("SRC", request->source, "The project to copy (a SQLite file or a postgresql:// URI)")
        ->required()
        ->type_name("");
    cmd->add_option("DST", request->destination,
                    "Where to copy it: a new SQLite file, or the postgresql:// URI of a database without project "
                    "tables")
        ->required()
        ->type_name("");
    addBusyTimeoutOption(*cmd, request->busyTimeoutMs);
    addCopyOutputOptions(*cmd, *out);
    cmd->footer(
        "Doubles are copied bit for bit, NULLs kept, rows in their order (a server's by FieldID, FieldTypeID and "
        "UOMSetID). DST's tables are made as the installed schema files make them (share/tavrolin/project.sql, "
        "project.postgres.sql). Everything is written in one transaction (a SQLite file under a temporary name, "
        "moved into place at the end): an interrupted copy leaves no DST. A value that DST's column would not keep "
        "as it is is refused with its table, row and column, and nothing is written.");
    // status is captured by reference, so the caller's variable must outlive the parsing. The
    // inner lambda can borrow request because runCopyJob calls it before returning.
    cmd->callback([request, out, &status] {
        status = runCopyJob("copy", *out, [&](const CopyHooks& hooks) { return copyProject(*request, hooks); },
                            printCopied);
    });
}

}  // namespace tavrolin::cli
