// Owners of the SQLite handles that the benchmark programs open on their own,
// straight on SQLite's C API: a connection is closed and a statement
// finalized when its owner goes.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace bench {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

}  // namespace bench
