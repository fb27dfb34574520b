// The exit statuses of the tavrolin command, shared by all its commands, and
// the one place where the job's kinds of failure are mapped to them.
#pragma once

#include "tavrolin/ConvertJob.h"

namespace tavrolin::cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;     // the command ran but could not do its job
constexpr int EXIT_USAGE = 2;      // bad arguments or input files
constexpr int EXIT_DATABASE = 3;   // a database error ended the work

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
