// Installing the generated PostgreSQL functions: the script with the user's
// schema put in as a quoted identifier and a quoted literal, and every
// function body written as a quoted literal, so that no schema name can end
// a body or a statement early; run in one transaction through the engine.
#include "tavrolin/SqlFunctions.h"

#include <string>

#include "job/Databases.h"
#include "job/EngineSql.h"
#include "job/PgFunctionsSql.h"
#include "job/SqlText.h"
#include "tavrolin/Database.h"

namespace tavrolin {

namespace {

// Thrown by the helpers below to end a request early. installSqlFunctions and
// uninstallSqlFunctions catch it and copy both fields into their result, so it doesn't reach their
// callers.
struct Refusal {
    JobFailure kind;
    // Shown to the user as errorLine, so text that comes from a database error goes through
    // hidePasswords first.
    std::string line;
};

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again without end. `from` must not be empty, since an empty text is found at every place.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The names the functions of every version go by, dropped before an install.
const char* const FUNCTION_NAMES =
    "'unit_key', 'unit_row', 'times', 'divided', 'run_value', 'check_ambient', 'to_internal', 'from_internal', 'convert', "
    "'unit_facts', 'folded_basis', 'folded_value'";

// `script` with @SCHEMA@ and @SCHEMA_NAME@ put in, and each $f$...$f$ body
// turned into a quoted literal after the names are put into it.
std::string withSchema(std::string script, const std::string& schema) {
    const std::string tag = "$f$";
    std::string out;
    std::size_t at = 0;
    for (;;) {
        // Each round takes the plain text up to the next opening tag, then the body up to its
        // closing tag. The text after the last body has no tag, and ends the loop.
        const std::size_t open = script.find(tag, at);
        std::string plain = script.substr(at, open == std::string::npos ? std::string::npos : open - at);
        replaceAll(plain, "@SCHEMA_NAME@", job::quotedLiteral(schema));
        replaceAll(plain, "@SCHEMA@", job::quotedIdentifier(schema));
        out += plain;
        if (open == std::string::npos) break;
        const std::size_t close = script.find(tag, open + tag.size());
        std::string body = script.substr(open + tag.size(), close - open - tag.size());
        replaceAll(body, "@SCHEMA_NAME@", job::quotedLiteral(schema));
        replaceAll(body, "@SCHEMA@", job::quotedIdentifier(schema));
        // Quoting comes after the names are in, so their quotes are doubled once more. For the
        // schema o'b, @SCHEMA_NAME@ becomes 'o''b' in plain text, and ''o''''b'' inside a body;
        // the server undoes one level when it reads the body.
        out += job::quotedLiteral(body);
        at = close + tag.size();
    }
    return out;
}

// Refuses a schema that exists, has no tavrolin_version table and holds a relation or function. An
// empty schema passes, and so does one from an earlier install, which that table marks. SET LOCAL
// lasts until the transaction ends, so this text has to follow a BEGIN.
const char* const PROLOGUE = R"sql(
SET LOCAL standard_conforming_strings = on;
SET LOCAL client_min_messages = warning;
DO $f$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = @SCHEMA_NAME@)
     AND to_regclass(format('%I.%I', @SCHEMA_NAME@, 'tavrolin_version')) IS NULL
     AND (EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = @SCHEMA_NAME@)
          OR EXISTS (SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = @SCHEMA_NAME@))
  THEN
    RAISE EXCEPTION 'the schema % holds tables or functions of its own; give another with --schema', @SCHEMA_NAME@
      USING ERRCODE = '42P06';
  END IF;
END $f$;
CREATE SCHEMA IF NOT EXISTS @SCHEMA@;
CREATE TABLE IF NOT EXISTS @SCHEMA@.tavrolin_version (version text NOT NULL);
)sql";

// Used by both install and uninstall. The loop goes by regprocedure, which carries the argument
// types, so overloads and functions with older signatures go too. DROP FUNCTION has no CASCADE: if
// a user's view depends on one of them, the statement fails and the transaction is not committed.
// tavrolin_version is left out because install still writes to it and uninstall drops it itself.
std::string dropScript() {
    return std::string(R"sql(
DO $f$
DECLARE
  f regprocedure;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
           WHERE n.nspname = @SCHEMA_NAME@ AND p.proname IN ()sql") +
           FUNCTION_NAMES + R"sql() LOOP
    EXECUTE 'DROP FUNCTION ' || f::text;
  END LOOP;
END $f$;
DROP TABLE IF EXISTS @SCHEMA@.units, @SCHEMA@.unit_keys, @SCHEMA@.passed_names, @SCHEMA@.unit_lookup,
  @SCHEMA@.unit_spellings;
)sql";
}

void checkRequest(const SqlFunctionsRequest& r) {
    // The functions installed here are PostgreSQL's; a project of another
    // engine is told where its own are, or that it has none.
    const job::EngineSql* sql = job::engineSqlFor(r.database);
    // Has to come first, as the next test reads through sql.
    if (sql == nullptr)
        throw Refusal{JobFailure::InvalidRequest, "the functions are installed in PostgreSQL databases; " +
                                                      job::displayName(r.database) + " is a " +
                                                      job::engineOf(r.database).name + " database"};
    if (sql->dialect == job::Dialect::SQLite)
        throw Refusal{JobFailure::InvalidRequest,
                      "'" + r.database + "' is not a postgresql:// URI; on SQLite the functions are the extension "
                                         "libtavrolin_sqlite.so"};
    // PostgreSQL accepts no identifier of zero length, so this is told here before a connection is
    // opened.
    if (r.schema.empty()) throw Refusal{JobFailure::InvalidRequest, "the schema's name is empty"};
    // The server would cut a longer name and install elsewhere than asked.
    if (r.schema.size() > 63) throw Refusal{JobFailure::InvalidRequest, "the schema's name is longer than 63 bytes"};
    // A std::string can carry a NUL, but PostgreSQL's names and text cannot.
    if (r.schema.find('\0') != std::string::npos)
        throw Refusal{JobFailure::InvalidRequest, "the schema's name holds a NUL character"};
}

std::string message(const CDaoException& e) {
    return e.m_pErrorInfo ? e.m_pErrorInfo->m_strDescription.toUtf8() : std::string(e.what());
}

// Opens the database, runs the whole script and turns a CDaoException from either step into a
// Refusal. The scripts bring their own BEGIN and COMMIT, so this starts no transaction.
void runScript(const SqlFunctionsRequest& r, const std::string& script) {
    CDaoDatabase db;
    try {
        db.Open(r.database, job::projectOpenOptions(r.busyTimeoutMs));
    } catch (const CDaoException& e) {
        const job::OpenFailure f = job::describeOpenFailure(e, r.database);
        throw Refusal{f.kind, f.line};
    }
    // Kept apart from the opening, whose errors describeOpenFailure words in its own way.
    try {
        db.Execute(script);
        db.Close();
    } catch (const CDaoException& e) {
        const std::string text = job::hidePasswords(message(e), r.database);
        // The refusal is recognised by its wording in PROLOGUE, not by its ERRCODE; change the two
        // texts together, or the failure becomes a plain DatabaseError.
        const bool taken = text.find("holds tables or functions of its own") != std::string::npos;
        throw Refusal{taken ? JobFailure::Exists : JobFailure::DatabaseError, text};
    }
}

}  // namespace

// Joins the parts in the order they depend on: the check and the version table, the removal of old
// functions, the new ones, then the version. Deleting before inserting leaves one row in
// tavrolin_version after a repeated install. The schema is not checked here; installSqlFunctions
// does that first.
std::string sqlFunctionsScript(const std::string& schema) {
    return withSchema(std::string("BEGIN;\n") + PROLOGUE + dropScript() + job::PG_FUNCTIONS_SQL +
                          "\nDELETE FROM @SCHEMA@.tavrolin_version;\nINSERT INTO @SCHEMA@.tavrolin_version VALUES (" +
                          job::quotedLiteral(job::PG_FUNCTIONS_VERSION) + ");\nCOMMIT;\n",
                      schema);
}

// The version is set only once the script has run, so a refused request leaves it as the result
// was made.
SqlFunctionsResult installSqlFunctions(const SqlFunctionsRequest& request) {
    SqlFunctionsResult result;
    try {
        checkRequest(request);
        runScript(request, sqlFunctionsScript(request.schema));
        result.version = job::PG_FUNCTIONS_VERSION;
    } catch (const Refusal& r) {
        result.failure = r.kind;
        result.errorLine = r.line;
    }
    return result;
}

// Runs the same checks as an install, then a script that needs the tavrolin_version table to be
// there. The functions go first, then that table, and the schema itself only if no relation or
// function is left in it, so a user's own tables keep it alive.
SqlFunctionsResult uninstallSqlFunctions(const SqlFunctionsRequest& request) {
    SqlFunctionsResult result;
    try {
        checkRequest(request);
        // PROLOGUE is not used here, because it would create the schema and table that this script
        // is to remove; the setting for literals is therefore repeated.
        const std::string script = withSchema(std::string(R"sql(BEGIN;
SET LOCAL standard_conforming_strings = on;
DO $f$
BEGIN
  IF to_regclass(format('%I.%I', @SCHEMA_NAME@, 'tavrolin_version')) IS NULL THEN
    RAISE EXCEPTION 'the schema % holds no tavrolin functions', @SCHEMA_NAME@ USING ERRCODE = '42P01';
  END IF;
END $f$;
)sql") + dropScript() + R"sql(
DROP TABLE @SCHEMA@.tavrolin_version;
DO $f$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = @SCHEMA_NAME@)
     AND NOT EXISTS (SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = @SCHEMA_NAME@)
  THEN
    EXECUTE format('DROP SCHEMA %I', @SCHEMA_NAME@);
  END IF;
END $f$;
COMMIT;
)sql",
                                              request.schema);
        try {
            runScript(request, script);
        } catch (const Refusal& r) {
            // Matches the wording raised in the script above, which runScript reports as a
            // DatabaseError; both texts must change together.
            if (r.line.find("holds no tavrolin functions") != std::string::npos)
                throw Refusal{JobFailure::NotFound, r.line};
            // Passes the same Refusal on to the outer handler, which fills in the result.
            throw;
        }
        result.version = job::PG_FUNCTIONS_VERSION;
    } catch (const Refusal& r) {
        result.failure = r.kind;
        result.errorLine = r.line;
    }
    return result;
}

}  // namespace tavrolin
