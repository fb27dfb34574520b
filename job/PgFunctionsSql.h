// The PostgreSQL script of the conversions as SQL functions, generated at
// build time from the catalogue (pg_sql/make_functions_sql.cpp).
#pragma once

namespace tavrolin::job {

// The version of the functions the script makes.
extern const char* const PG_FUNCTIONS_VERSION;
// The tables and functions, in a schema named @SCHEMA@ (put in quoted).
extern const char* const PG_FUNCTIONS_SQL;

}  // namespace tavrolin::job
