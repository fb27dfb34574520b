// The conversions as SQL functions on a PostgreSQL server, in plain SQL and
// PL/pgSQL generated from the catalogue: no binary on the server and no
// superuser, only the right to create a schema in the database (or to create
// in an existing schema that an earlier install made). In the schema:
//   units                     the catalogue ("index", name, key, quantity, basis, factor, "offset", gauge, ...)
//   to_internal(value, unit [, ambient_pa])
//   from_internal(value, unit [, ambient_pa])
//   convert(value, from_unit, to_unit [, ambient_pa [, molar_mass [, molar_density]]])
// with the rules of the SQLite extension. Installing again replaces what an
// earlier version made; uninstalling removes it all, and the schema when
// nothing else is left in it.
#pragma once

#include <string>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

struct SqlFunctionsRequest {
    std::string database;          // a postgresql:// URI
    std::string schema = "tavrolin";
    int busyTimeoutMs = 5000;
};

struct SqlFunctionsResult {
    JobFailure failure = JobFailure::None;  // InvalidRequest, CannotOpen, NotFound, Exists, DatabaseError
    std::string errorLine;
    std::string version;          // the version installed (install) or removed (uninstall)
    std::string previousVersion;  // install: the version replaced, "" when none
    bool ok() const { return failure == JobFailure::None; }
};

// Installs (or upgrades) the functions in one transaction.
TAVROLIN_JOB_API SqlFunctionsResult installSqlFunctions(const SqlFunctionsRequest& request);
// Removes them in one transaction; NotFound when the schema holds none.
TAVROLIN_JOB_API SqlFunctionsResult uninstallSqlFunctions(const SqlFunctionsRequest& request);
// The script install runs, for a schema (to read, or to run with psql).
TAVROLIN_JOB_API std::string sqlFunctionsScript(const std::string& schema);

}  // namespace tavrolin
