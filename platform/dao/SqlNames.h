// How both engines write a table or column name into their SQL: as a quoted
// identifier, so that no name, whatever it holds, changes what a statement
// does.
#pragma once

#include <string>

namespace tavrolin::dao {

// "name" with every " doubled: standard SQL, read the same by SQLite and
// PostgreSQL.
std::string quoted(const std::string& name);

}  // namespace tavrolin::dao
