// The statement of a project's view in a UOM set on PostgreSQL.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrolin::job {

// CREATE VIEW `name` over TblFieldData with `columns` (its columns, in
// order), for the set's (type, unit) rows in the order a run reads them, the
// ambient pressure, and the functions' schema.
std::string pgViewStatement(const std::string& name, const std::vector<std::string>& columns,
                            const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                            const std::string& functionsSchema);

// The SELECT of that view.
std::string pgViewQuery(const std::vector<std::string>& columns,
                        const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                        const std::string& functionsSchema);

// A script that makes the view in one transaction, in the schema that holds
// TblFieldData (not the first of the search path, which may be another).
std::string pgCreateViewScript(const std::string& name, const std::vector<std::string>& columns,
                               const std::vector<std::pair<std::string, std::string>>& set, double ambientPressure,
                               const std::string& functionsSchema);

}  // namespace tavrolin::job
