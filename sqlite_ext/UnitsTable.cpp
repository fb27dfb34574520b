// tavrolin_units: the unit catalogue as an eponymous table, one row per
// catalogue row in order: SELECT * FROM tavrolin_units, or tavrolin_units().
#include <cstring>
#include <memory>
#include <vector>

#include "sqlite_ext/Functions.h"
#include "tavrolin/Units.h"

namespace tavrolin::sqlite_ext {

namespace {

// Serves SQLite a read-only scan over the unit catalogue through its virtual table interface.
// registerUnitsTable hands SQLite the callbacks; connect declares the columns, open makes a
// cursor, and filter, eof, column and next then walk it by row number. Cursors share the one
// static vector that units() builds on first use, so each holds just a position. The enumerators
// are column numbers and must keep the order of the CREATE TABLE text in connect, because
// bestIndex and column compare SQLite's numbers with them.
enum ColumnIndex { INDEX, NAME, QUANTITY, BASIS, FACTOR, OFFSET, GAUGE };

const std::vector<UnitInfo>& units() {
    static const std::vector<UnitInfo> all = catalogueUnits();
    return all;
}

struct Cursor : sqlite3_vtab_cursor {
    std::size_t row = 0;
};

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char** error) {
    int rc = sqlite3_declare_vtab(db,
                                  "CREATE TABLE x(\"index\" INTEGER, name TEXT, quantity TEXT, basis INTEGER, "
                                  "factor REAL, \"offset\" REAL, gauge INTEGER)");
    if (rc != SQLITE_OK) return rc;
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    try {
        // Builds the catalogue here, where an exception becomes an SQL error: bestIndex, eof and
        // column call units() with no handler, and an exception must not pass through SQLite's C
        // frames.
        units();
        auto table = std::make_unique<sqlite3_vtab>();
        std::memset(table.get(), 0, sizeof(sqlite3_vtab));
        *out = table.release();
    } catch (const std::exception& e) {
        *error = sqlite3_mprintf("tavrolin_units: %s", e.what());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table) {
    std::unique_ptr<sqlite3_vtab>(table).reset();
    return SQLITE_OK;
}

int bestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    // No constraint is claimed, so a plan is a full scan and SQLite tests the WHERE terms itself.
    info->estimatedCost = static_cast<double>(units().size());
    info->estimatedRows = static_cast<sqlite3_int64>(units().size());
    // Rows come in catalogue order, so ORDER BY "index" costs nothing.
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == INDEX && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

int open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    try {
        *out = std::make_unique<Cursor>().release();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor* cursor) {
    // The cast comes before the delete because the SQLite base has no virtual destructor; the type
    // freed must be the one open allocated.
    std::unique_ptr<Cursor>(static_cast<Cursor*>(cursor)).reset();
    return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
    // SQLite may filter one cursor again, as on the inner side of a join, so the scan restarts at
    // row 0.
    static_cast<Cursor*>(cursor)->row = 0;
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* cursor) {
    ++static_cast<Cursor*>(cursor)->row;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* cursor) { return static_cast<Cursor*>(cursor)->row >= units().size(); }

int column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int i) {
    const UnitInfo& u = units()[static_cast<Cursor*>(cursor)->row];
    switch (i) {
        case INDEX: sqlite3_result_int(ctx, u.index); break;
        // SQLITE_STATIC passes the pointer without a copy, which relies on the catalogue vector
        // never changing once built.
        case NAME: sqlite3_result_text(ctx, u.name.data(), static_cast<int>(u.name.size()), SQLITE_STATIC); break;
        case QUANTITY:
            sqlite3_result_text(ctx, u.quantity.data(), static_cast<int>(u.quantity.size()), SQLITE_STATIC);
            break;
        case BASIS: sqlite3_result_int(ctx, u.basis); break;
        case FACTOR: sqlite3_result_double(ctx, u.factor); break;
        case OFFSET: sqlite3_result_double(ctx, u.offset); break;
        case GAUGE: sqlite3_result_int(ctx, u.gauge ? 1 : 0); break;
        default: sqlite3_result_null(ctx); break;
    }
    return SQLITE_OK;
}

int rowId(sqlite3_vtab_cursor* cursor, sqlite3_int64* id) {
    *id = static_cast<sqlite3_int64>(static_cast<Cursor*>(cursor)->row);
    return SQLITE_OK;
}

sqlite3_module unitsModule() {
    sqlite3_module m;
    // A callback left null counts as absent; without xUpdate the table refuses writes.
    std::memset(&m, 0, sizeof m);
    m.iVersion = 0;
    m.xCreate = nullptr;  // eponymous only: never a table of a schema
    m.xConnect = connect;
    m.xBestIndex = bestIndex;
    m.xDisconnect = disconnect;
    m.xDestroy = disconnect;
    m.xOpen = open;
    m.xClose = close;
    m.xFilter = filter;
    m.xNext = next;
    m.xEof = eof;
    m.xColumn = column;
    m.xRowid = rowId;
    return m;
}

}  // namespace

int registerUnitsTable(sqlite3* db) {
    // SQLite keeps the pointer rather than a copy, so the module must outlive every connection
    // that registers it.
    static const sqlite3_module module = unitsModule();
    return sqlite3_create_module_v2(db, "tavrolin_units", &module, nullptr, nullptr);
}

}  // namespace tavrolin::sqlite_ext
