// Carrying a project's rows from one database into another's open load: read
// in one snapshot, each value checked against the column it goes to, written
// in batches, with progress and a way to stop.
#pragma once

#include <string>
#include <vector>

#include "job/JobSteps.h"
#include "job/ProjectTables.h"
#include "tavrolin/ProjectCopy.h"

namespace tavrolin::job {

// One side of a transfer: an open database, the schema that holds its
// tables (a server's backup; empty otherwise), its name as the user gave it
// (for keeping passwords out of messages) and as it is shown, whether it is
// on a server, and its engine's SQL (never null once the side is checked).
struct TransferSide {
    CDaoDatabase* db = nullptr;
    std::string schema;
    std::string name;
    std::string shown;
    bool server = false;
    const EngineSql* sql = nullptr;
};

// Reads the tables of `transfers` from `from` and appends them, in their
// order, to the load open on `to`; `rowsWritten` gets each table's rows.
// Stops at the first value that its destination column would not keep as
// it is, at a stop request, or at a failure of either side, answering the
// line that tells it (which says that nothing was written: the caller rolls
// the load back).
Step transferRows(const TransferSide& from, const TransferSide& to, const std::vector<TableTransfer>& transfers,
                  const CopyHooks& hooks, std::vector<long long>& rowsWritten);

// A database error of `side` while `what` ("could not read X"): a lock as
// Locked, anything else as a database error, without passwords.
Stop sideStop(const TransferSide& side, const CDaoException& error, const std::string& what);

}  // namespace tavrolin::job
