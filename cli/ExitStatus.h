// The exit statuses of the tavrolin command, shared by all its commands, and
// the one place where the job's kinds of failure are mapped to them.
#pragma once

#include "tavrolin/ConvertJob.h"

namespace tavrolin::cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;     // the command ran but could not do its job
constexpr int EXIT_USAGE = 2;      // bad arguments or input files
constexpr int EXIT_DATABASE = 3;   // a database error ended the work
// A command that only reads, whose reader of standard output went away
// (`tavrolin units | head -1`): what a shell reports for a program that
// SIGPIPE ended (128 + 13), told without a word on standard error.
constexpr int EXIT_READER_GONE = 141;

// The one table of the statuses: the short form that `tavrolin --help`
// ends with and the long form of the man page's EXIT STATUS.
struct ExitStatusText {
    int status;
    const char* brief;
    const char* full;
};

inline constexpr ExitStatusText EXIT_STATUSES[] = {
    {EXIT_OK, "done", "Done (a run that showed messages or warnings included)."},
    {EXIT_FAILED, "the command could not do its job",
     "The command could not do its job: a unit search that finds nothing; a write command whose report could not "
     "be written to standard output (its data is as status 0 would leave it, and standard error says so); a run "
     "stopped on request."},
    {EXIT_USAGE, "a usage error: bad arguments or input, nothing written",
     "A usage error, and nothing written: bad arguments (an unknown command, option, unit or quantity, units of "
     "different quantities, a value out of range), a missing file or folder, a file that is not a SQLite database "
     "or not a project database, a read-only project, a UOM set the database does not hold, a project that the "
     "check before writing refuses, a destination or backup that exists already, a file that an import refuses."},
    {EXIT_DATABASE, "a database error: locked, unreadable, or a run ended",
     "A database error: a stored value that cannot be read (found before anything is written) or kept as it is, a "
     "database locked by another program (waited for --busy-timeout seconds, 5 by default), or an error that "
     "ended a run; the summary then tells how many rows were rewritten and how many rows meant to be rewritten are "
     "not in the file (rows lost). A run never exits 0 when rows it meant to write are not written."},
    {EXIT_READER_GONE, "the reader of standard output went away (commands that only read)",
     "The reader of standard output went away before a command that only reads (units, value, show, sets and "
     "sets export, --help) had printed everything, as in tavrolin units | head -1; nothing is said on standard "
     "error, as a shell reports a program that SIGPIPE ended. A command that writes finishes or rolls back all "
     "the same, and its status tells what became of the data."},
};

constexpr int exitStatusFor(JobFailure failure) {
    switch (failure) {
        case JobFailure::None: return EXIT_OK;
        case JobFailure::InvalidRequest:
        case JobFailure::NotFound:
        case JobFailure::CannotOpen:
        case JobFailure::NotAProject:
        case JobFailure::ReadOnly:
        case JobFailure::UnknownUomSet:
        case JobFailure::RefusedByCheck:
        case JobFailure::Exists:
        case JobFailure::IncompatibleUnits:
        case JobFailure::NotFinite: return EXIT_USAGE;
        case JobFailure::Locked:
        case JobFailure::DatabaseError: return EXIT_DATABASE;
        case JobFailure::Stopped:
        case JobFailure::Failed:
        case JobFailure::UnknownUnit: return EXIT_FAILED;
    }
    return EXIT_FAILED;
}

}  // namespace tavrolin::cli
