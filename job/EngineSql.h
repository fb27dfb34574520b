// The SQL that the job writes into a database, chosen by the engine that
// opens it (DaoEngine::name), never by whether the database is a file or on
// a server: the project schema, the view statement, the SQL functions, and
// what the engine's columns keep of a copied value.
#pragma once

#include <cstddef>
#include <string>

#include "tavrolin/Database.h"

namespace tavrolin::job {

// The engines whose SQL the job writes; each names the view statement and
// the SQL functions of its own.
enum class Dialect { SQLite, PostgreSQL };

struct EngineSql {
    const char* engine;  // DaoEngine::name
    Dialect dialect;
    // The schema of an empty project (schema/), as installed in
    // share/tavrolin, and its text.
    const char* schemaFile;
    const char* schema;
    // The longest name the engine keeps whole, in bytes (a longer one it
    // cuts); 0 for no limit.
    std::size_t nameBytes;
    // Column names compare regardless of letter case.
    bool namesIgnoreCase;
    // What a column of the schema keeps: the bits of its integer, a NUL in
    // its text, a NaN in its double (or stores NULL for it).
    int integerBits;
    bool textKeepsNul;
    bool keepsNaN;
};

// The SQL of the engine `engine`; null for an engine the job writes none for.
const EngineSql* engineSqlOf(const DaoEngine& engine);
// The same for the engine of the database `name`.
const EngineSql* engineSqlFor(const std::string& name);

// The line that refuses a database whose engine the job writes no SQL for,
// shown as `shown`: `what` followed by the engines that have it, as in
// "views are made for" + " SQLite and PostgreSQL projects; x is a Foo
// database".
std::string withoutSql(const std::string& what, const std::string& shown, const DaoEngine& engine);

// The schema that makes a new project's tables inside a load: the engine's
// own, without IF NOT EXISTS, so that tables another program made meanwhile
// (in a database that exists) fail the load rather than join it.
std::string newProjectSchema(const EngineSql& sql);

}  // namespace tavrolin::job
