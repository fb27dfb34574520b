// One query of the SQL benchmarks, read to its last row and column with one
// prepared statement, for `bench/sql_bench.sh` to time as a whole process
// against its yardstick:
//
//   sql_view_bench PROJECT MODE EXTENSION
//
//   view     SELECT * FROM "TblFieldData_Set1": the view `tavrolin sql view`
//            made, every column as a run into set 1 would leave it
//   joins    the same rows with the same joins (the first library row of a
//            type, the set's unit of its type) and no conversion: the stored
//            columns and the target unit
//   convert  tavrolin_convert("DoubleValue", 'F', 'C') over TblFieldData
//   linear   "DoubleValue" * f + o over TblFieldData, the same arithmetic
//            written out in SQL
//
// Prints the rows read and a checksum of the numbers, so that both sides can
// be seen to have done the whole job.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void die(sqlite3* db, const std::string& what) {
    std::fprintf(stderr, "sql_view_bench: %s: %s\n", what.c_str(), db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

const char* sqlFor(const std::string& mode) {
    if (mode == "view") return "SELECT * FROM \"TblFieldData_Set1\"";
    if (mode == "joins")
        return "SELECT d.\"FieldID\", d.\"GroupID\", d.\"SubGroupIndex\", d.\"FieldTypeID\", d.\"DoubleValue\","
               " d.\"LongValue\", coalesce(s.\"Unit\", d.\"UOM\"), d.\"StringValue\", d.\"OpFieldID\""
               " FROM \"TblFieldData\" AS d"
               " LEFT JOIN (SELECT \"FieldTypeID\", \"UOMBasis\", min(rowid) FROM \"TblFieldLibrary\""
               " GROUP BY \"FieldTypeID\") AS l ON l.\"FieldTypeID\" = coalesce(d.\"FieldTypeID\", 0)"
               " LEFT JOIN (SELECT \"UOMType\", \"Unit\", min(rowid) FROM \"TblUOMSetDetail\" WHERE \"UOMSetID\" = 1"
               " GROUP BY \"UOMType\") AS s ON s.\"UOMType\" = l.\"UOMBasis\"";
    if (mode == "convert") return "SELECT tavrolin_convert(\"DoubleValue\", 'F', 'C') FROM \"TblFieldData\"";
    if (mode == "linear")
        return "SELECT \"DoubleValue\" * 0.55555555555555558 + -17.777777777777771 FROM \"TblFieldData\"";
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || sqlFor(argv[2]) == nullptr) {
        std::fprintf(stderr, "usage: sql_view_bench PROJECT view|joins|convert|linear EXTENSION\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die(db, "open");
    sqlite3_enable_load_extension(db, 1);
    char* error = nullptr;
    if (sqlite3_load_extension(db, argv[3], nullptr, &error) != SQLITE_OK) die(db, error ? error : "load");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sqlFor(argv[2]), -1, &st, nullptr) != SQLITE_OK) die(db, "prepare");
    long long rows = 0;
    double sum = 0;
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_FLOAT:
                case SQLITE_INTEGER: sum += sqlite3_column_double(st, i); break;
                case SQLITE_TEXT: bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i)); break;
                default: break;
            }
        }
    }
    if (rc != SQLITE_DONE) die(db, "step");
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::printf("%lld rows, sum %.17g, %zu text bytes\n", rows, sum, bytes);
    return 0;
}
