// Times a conversion run over a large SQLite project against a baseline that
// does the same reads, conversions and updates by hand with prepared
// statements in one transaction, and reports the peak memory of each.
//
//   conversion_run_bench [ROWS]     (default 1000000)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/SqliteHandles.h"
#include "records/UOMDefaultsSet.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/TavrolinEntry.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"
#include "entry/ConversionRun.h"
#include "tavrolin/RunObserver.h"

using namespace tavrolin;

namespace {

using bench::Db;
using bench::Stmt;

// The three accepted codes let one check serve calls that end in OK (open, prepare, exec) and
// steps that end in ROW or DONE. The message is the connection's latest error, so call this before
// anything else uses `db`. Failure exits the process without running the destructors of the
// callers' locals.
void must(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

Db open(const std::string& path) {
    sqlite3* raw = nullptr;
    // A failed open normally still yields a handle, which carries the error text, so `raw` goes to
    // the check before a Db takes ownership of it.
    must(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), raw, "open");
    return Db(raw);
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    // The SQL text doubles as the label of the error line.
    must(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), db, sql);
    return Stmt(raw);
}

// `fieldType` may repeat: both "Flow Rate" rows have id 4 and differ in the stored unit, one by
// mass and one by mole. Type 8 is the one buildProject stores as an integer.
struct Kind {
    int fieldType;
    const char* uomType;
    const char* unit;
    double value;
};
// clang-format off
const Kind KINDS[] = {
    {1, "Temperature", "F", 150.0}, {2, "Pressure", "psia", 120.0}, {3, "GaugePressure", "psig", 50.0},
    {4, "Flow Rate", "lb/h", 12000.0}, {4, "Flow Rate", "kmole/h", 200.0}, {5, "Amount", "lb", 4000.0},
    {6, "Power", "BTU/h", 2.5e6}, {7, "MassDensity", "lb/Cubic ft", 55.0}, {8, "Length", "in", 24.0},
};
// "Flow Rate" and "Amount" from KINDS have no row here, because the set is searched with the type
// that refineUomType returns, such as "MassFlowRate" or "Mass".
const char* SET_ROWS[][2] = {
    {"Temperature", "C"}, {"Pressure", "bar"}, {"GaugePressure", "bar(g)"}, {"MassFlowRate", "kg/h"},
    {"MoleFlowRate", "kmole/s"}, {"Mass", "kg"}, {"Power", "kw"}, {"MassDensity", "kg/Cubic m"}, {"Length", "mm"},
};
// clang-format on

void buildProject(const std::string& path, long rows) {
    Db db = open(path);
    // The closing BEGIN leaves a transaction open until the COMMIT at the end of the function.
    // Without it each insert would be a transaction of its own, which is far slower for a million
    // rows.
    must(sqlite3_exec(db.get(),
                      "CREATE TABLE TblFieldData (FieldID INTEGER, GroupID INTEGER, SubGroupIndex INTEGER,"
                      " FieldTypeID INTEGER, DoubleValue REAL, LongValue INTEGER, UOM TEXT, StringValue TEXT,"
                      " OpFieldID INTEGER);"
                      "CREATE TABLE TblFieldLibrary (FieldTypeID INTEGER, FieldName TEXT, UOMBasis TEXT,"
                      " FieldType TEXT);"
                      "CREATE INDEX IdxFieldLibraryType ON TblFieldLibrary (FieldTypeID);"
                      "CREATE TABLE TblUOMSetDetail (UOMSetID INTEGER, UOMType TEXT, Unit TEXT);"
                      "CREATE INDEX IdxUOMSetDetailSet ON TblUOMSetDetail (UOMSetID);"
                      "BEGIN",
                      nullptr, nullptr, nullptr),
         db.get(), "schema");
    Stmt lib = prepare(db.get(), "INSERT INTO TblFieldLibrary VALUES (?, 'field', ?, 'Double')");
    for (const Kind& k : KINDS) {
        // A statement that has been stepped must be reset before it takes new bindings; on the
        // first pass this does nothing. SQLITE_STATIC is enough for the text, since string
        // literals outlive the statement.
        sqlite3_reset(lib.get());
        sqlite3_bind_int(lib.get(), 1, k.fieldType);
        sqlite3_bind_text(lib.get(), 2, k.uomType, -1, SQLITE_STATIC);
        sqlite3_step(lib.get());  // repeated types are refused by nothing and found first-wins
    }
    Stmt set = prepare(db.get(), "INSERT INTO TblUOMSetDetail VALUES (3, ?, ?)");
    for (const auto& row : SET_ROWS) {
        sqlite3_reset(set.get());
        sqlite3_bind_text(set.get(), 1, row[0], -1, SQLITE_STATIC);
        sqlite3_bind_text(set.get(), 2, row[1], -1, SQLITE_STATIC);
        must(sqlite3_step(set.get()), db.get(), "set");
    }
    Stmt val = prepare(db.get(), "INSERT INTO TblFieldData VALUES (?, 1, 0, ?, ?, ?, ?, NULL, 0)");
    const long kinds = static_cast<long>(std::size(KINDS));
    for (long i = 0; i < rows; ++i) {
        // The kinds take turns, so neighbouring rows differ in type and unit. Row i = 109 gets
        // KINDS[1] (109 % 9) and the value 120 + 9 = 129 psia.
        const Kind& k = KINDS[i % kinds];
        sqlite3_reset(val.get());
        sqlite3_bind_int64(val.get(), 1, i);
        sqlite3_bind_int(val.get(), 2, k.fieldType);
        // Exactly one of the two value columns is filled. One kind in nine goes to LongValue with
        // DoubleValue NULL, which sends it down the integer branch of the baseline.
        if (k.fieldType == 8) {
            sqlite3_bind_null(val.get(), 3);
            sqlite3_bind_int(val.get(), 4, 24);
        } else {
            sqlite3_bind_double(val.get(), 3, k.value + static_cast<double>(i % 100));
            sqlite3_bind_null(val.get(), 4);
        }
        sqlite3_bind_text(val.get(), 5, k.unit, -1, SQLITE_STATIC);
        must(sqlite3_step(val.get()), db.get(), "insert");
    }
    must(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get(), "commit");
}

// The same work by hand: the field library (first row of an id) and the UOM
// set's pairs read into memory first, one read statement over the rows, the
// same two conversions per value and one prepared update per value column,
// all in one transaction. bench/plain_convert.cpp is the fuller yardstick.
void baseline(const std::string& path) {
    Db db = open(path);
    CUOMDefaultsSet pairs(3, nullptr);
    {
        Stmt s = prepare(db.get(), "SELECT UOMType, Unit FROM TblUOMSetDetail WHERE UOMSetID = ?");
        sqlite3_bind_int(s.get(), 1, 3);
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            pairs.m_pairs.add({CString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))),
                               CString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)))});
    }
    must(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get(), "begin");
    // This cursor stays open while the loop updates the same table. That works because the walk
    // follows rowid and the updates change only value and unit columns, so no row moves ahead of
    // the cursor and is met twice.
    Stmt rows = prepare(db.get(),
                        "SELECT rowid, FieldID, GroupID, SubGroupIndex, FieldTypeID, DoubleValue, LongValue, UOM,"
                        " StringValue, OpFieldID FROM TblFieldData ORDER BY rowid");
    std::unordered_map<std::int32_t, CString> types;
    {
        Stmt s = prepare(db.get(), "SELECT FieldTypeID, UOMBasis FROM TblFieldLibrary ORDER BY rowid");
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
            // emplace keeps the entry already there, and ORDER BY rowid brings the earliest row of
            // an id first. A NULL type becomes an empty string, which the loop below skips.
            types.emplace(sqlite3_column_int(s.get(), 0), CString::fromUtf8(text ? text : ""));
        }
    }
    // A column name cannot be a bound parameter, hence one statement for each value column.
    Stmt updDouble = prepare(db.get(), "UPDATE TblFieldData SET DoubleValue = ?, UOM = ? WHERE rowid = ?");
    Stmt updLong = prepare(db.get(), "UPDATE TblFieldData SET LongValue = ?, UOM = ? WHERE rowid = ?");
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        sqlite3_stmt* r = rows.get();
        // Column numbers follow the SELECT above: 0 rowid, 4 field type, 5 DoubleValue, 6
        // LongValue, 7 UOM. A NULL unit has to be skipped here, since its text pointer would be
        // null.
        if (sqlite3_column_type(r, 7) == SQLITE_NULL) continue;
        const CString unit = CString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(r, 7)));
        // DoubleValue wins when both columns hold a value; a row with neither is left alone.
        const bool isDouble = sqlite3_column_type(r, 5) != SQLITE_NULL;
        if (!isDouble && sqlite3_column_type(r, 6) == SQLITE_NULL) continue;
        const UnitBasis basis = getUnitBasis(unit);
        const auto type = types.find(sqlite3_column_int(r, 4));
        if (type == types.end() || type->second.IsEmpty()) continue;
        // The basis of the stored unit takes part in choosing the target, so lb/h and kmole/h can
        // reach different rows of the set although both are filed under "Flow Rate".
        const CString target = pairs.lookupUnit(refineUomType(type->second, basis));
        // Bound below as SQLITE_STATIC, so SQLite reads this buffer during the step; it must live
        // until then. The next pass binds a new one before stepping again.
        const std::string targetBytes = target.toUtf8();
        sqlite3_stmt* u = isDouble ? updDouble.get() : updLong.get();
        sqlite3_reset(u);
        if (isDouble) {
            sqlite3_bind_double(u, 1, internalToUser(target, userToInternal(unit, sqlite3_column_double(r, 5), 1, 1), 1, 1));
        } else {
            std::int32_t v = 0;
            toStoredInteger(internalToUser(target, userToInternal(unit, sqlite3_column_int(r, 6), 1, 1), 1, 1), v);
            sqlite3_bind_int(u, 1, v);
        }
        sqlite3_bind_text(u, 2, targetBytes.data(), static_cast<int>(targetBytes.size()), SQLITE_STATIC);
        sqlite3_bind_int64(u, 3, sqlite3_column_int64(r, 0));
        must(sqlite3_step(u), db.get(), "update");
    }
    // This is unique_ptr's reset, not sqlite3_reset: it finalizes the read statement, so no cursor
    // is open at the COMMIT.
    rows.reset();
    must(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get(), "commit");
}

// The database is opened, made current and registered under 1 before the entry is called with that
// same 1. `project` is declared before `host`, which holds pointers to it, and so is destroyed
// after it. Opening, closing and releasing the cache all count in the measured time, as the
// baseline's own opening and closing do.
void library(const std::string& path) {
    CDaoDatabase project;
    project.Open(path);
    CHostApp host;
    host.m_pCurrentDatabase = &project;
    host.addProjectDatabase(1, &project);
    TavrolinEntry entry;
    entry.tavrolin(1, 3);
    project.Close();
    releaseUOMSetCache();
}

// The resident set size now, in KiB.
long rssKb() {
    // The first two fields of statm are the total and resident sizes in pages. With 4096-byte
    // pages, 2500 resident pages give 2500 * 4 = 10000 KiB. If the file cannot be read the result
    // is 0, which never raises a running maximum.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

template <typename F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavrolin-bench";
    // Leftovers of an earlier run must go first: CREATE TABLE in buildProject would fail on an
    // existing master.db.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string master = (dir / "master.db").string();
    buildProject(master, rows);

    int messages = 0;
    // Counts the message and answers IDOK at once, so no run waits for a user. The count goes on
    // through the timed repeats and the memory run.
    setMessageHandler([&messages](const CString&, unsigned, unsigned) { return ++messages, IDOK; });

    const int repeats = 3;
    double bestLibrary = 1e300, bestBaseline = 1e300;
    const std::string a = (dir / "library.db").string();
    const std::string b = (dir / "baseline.db").string();
    for (int i = 0; i < repeats; ++i) {
        // A run converts its file in place, so each repeat needs a new copy; otherwise it would
        // meet units already converted. Copying stays outside the timed calls.
        std::filesystem::copy_file(master, a, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(master, b, std::filesystem::copy_options::overwrite_existing);
        // The best of the repeats is kept, as interference from the rest of the machine mostly
        // adds time.
        bestLibrary = std::min(bestLibrary, seconds([&] { library(a); }));
        bestBaseline = std::min(bestBaseline, seconds([&] { baseline(b); }));
    }

    // Memory: the resident size sampled while one more (untimed) run goes,
    // against the size when it started.
    std::filesystem::copy_file(master, a, std::filesystem::copy_options::overwrite_existing);
    // Taken after the timed repeats, so memory the process still holds from them belongs to the
    // starting size and not to the growth.
    const long rssStart = rssKb();
    long rssPeak = rssStart;
    long seen = 0;
    // Installed only now, so the timed runs do not pay for sampling. Reading statm on each report
    // would be slow; at one report per row, a million rows give 244 samples. A peak between two
    // samples goes unseen.
    setRunObserver([&](const RowReport&) {
        if (++seen % 4096 == 0) rssPeak = std::max(rssPeak, rssKb());
    });
    library(a);
    // The observer refers to locals of main, so it is removed once the run is over.
    setRunObserver({});
    std::printf("rows: %ld\n", rows);
    std::printf("library run:  %.3f s (%.0f ns/row)\n", bestLibrary, bestLibrary * 1e9 / rows);
    std::printf("baseline:     %.3f s (%.0f ns/row)\n", bestBaseline, bestBaseline * 1e9 / rows);
    std::printf("ratio:        %.2f\n", bestLibrary / bestBaseline);
    // For example, a growth of 512 KiB over 1000000 rows prints as 0.524 bytes/row; a figure near
    // zero means that memory does not grow with the row count.
    std::printf("resident size growth during a run: %ld KiB (%.3f bytes/row)\n", rssPeak - rssStart,
                (rssPeak - rssStart) * 1024.0 / rows);
    std::printf("messages shown: %d\n", messages);
    std::filesystem::remove_all(dir);
    return 0;
}
