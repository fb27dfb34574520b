// libtavrolin_sqlite.so: the library's conversions and catalogue as SQL
// functions and a table of any SQLite connection that loads it (the sqlite3
// shell's .load, sqlite3_load_extension, Python's load_extension).
#include "sqlite_ext/Functions.h"

SQLITE_EXTENSION_INIT1

namespace {

int registerAll(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    using namespace tavrolin::sqlite_ext;
    int rc = registerConvertFunctions(db);
    if (rc == SQLITE_OK) rc = registerRunFunctions(db);
    if (rc == SQLITE_OK) rc = registerUnitsTable(db);
    if (rc != SQLITE_OK && error != nullptr)
        *error = sqlite3_mprintf("tavrolin: the functions could not be registered: %s", sqlite3_errstr(rc));
    return rc;
}

}  // namespace

// The entry point SQLite derives from the file's name, and the one it tries
// when that is missing.
extern "C" __attribute__((visibility("default"))) int sqlite3_tavrolinsqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
    return registerAll(db, error, api);
}

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** error,
                                                                           const sqlite3_api_routines* api) {
    return registerAll(db, error, api);
}
