// A project read in the units of a UOM set without rewriting it: a view of
// TblFieldData whose every column is what a conversion run into that set
// would leave (tavrolin/RunRows.h). On SQLite it stands on the SQL functions
// of the extension libtavrolin_sqlite.so, which a connection must load to
// read it; on PostgreSQL on the catalogue that `tavrolin sql install` put in
// a schema (tavrolin/SqlFunctions.h), in plain SQL.
//
// The set's rows and the ambient pressure are written into the view when it
// is made, as a run reads them when it starts; a view made again follows a
// changed set. The project's rows and field types are read live.
#pragma once

#include <cstdint>
#include <string>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

struct ProjectViewRequest {
    std::string project;                // a SQLite file or a postgresql:// URI
    std::int32_t setId = 0;             // the UOM set
    std::string uomDb;                  // the database of the set; empty: the project
    double ambientPressure = 101325.0;  // Pa, for gauge units
    std::string name;                   // the view's name; empty: TblFieldData_Set<ID>
    int busyTimeoutMs = 5000;
    std::string functionsSchema = "tavrolin";  // PostgreSQL: where the functions are installed
};

// The conversions a view stands on, as the project's engine has them.
enum class ViewFunctions {
    None,             // the project's engine has no views
    SqliteExtension,  // the extension libtavrolin_sqlite.so, which a connection loads to read the view
    InstalledSchema,  // the functions that `tavrolin sql install` put in ProjectViewRequest::functionsSchema
};

struct ProjectViewResult {
    JobFailure failure = JobFailure::None;  // as in ConvertResult
    std::string errorLine;
    std::string name;  // the view's name
    std::string sql;   // the CREATE VIEW statement, ending in ";\n"
    ViewFunctions functions = ViewFunctions::None;
    bool ok() const { return failure == JobFailure::None; }
};

// The statement that makes the view; the project is only read.
TAVROLIN_JOB_API ProjectViewResult projectViewSql(const ProjectViewRequest& request);

// Makes the view in the project in one transaction; Exists when a
// table, view, index or trigger has its name (letter case aside).
TAVROLIN_JOB_API ProjectViewResult createProjectView(const ProjectViewRequest& request);

}  // namespace tavrolin
