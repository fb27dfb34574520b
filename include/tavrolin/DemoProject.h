// An example project to try the library and the command on: a few hundred
// stored values in the mix of units a real project gathers, with three UOM
// sets (1 SI, 2 US customary, 3 metric engineering).
#pragma once

#include <string>

#include "tavrolin/Errors.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

struct DemoResult {
    JobFailure failure = JobFailure::None;  // Exists, NotFound, CannotOpen, Locked, DatabaseError, InvalidRequest
    std::string errorLine;
    Fault fault;
    std::string project;  // as given, shown without password
    long long storedValues = 0;
    long long fieldTypes = 0;
    bool ok() const { return failure == JobFailure::None; }
};

// Writes the example project to `destination`: a new SQLite file (Exists
// when something is there), or a server database without project tables
// (Exists otherwise), through the record-set layer, in one load that
// commits whole or leaves nothing. Every example project is the same. Never
// throws for what the databases hold.
TAVROLIN_JOB_API DemoResult writeDemoProject(const std::string& destination, int busyTimeoutMs = 5000);

}  // namespace tavrolin
