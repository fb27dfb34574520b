// tavrolin_run_double, tavrolin_run_long and tavrolin_run_uom: the columns of
// one TblFieldData row as a conversion run into a UOM set would leave them
// (tavrolin/RunRows.h), for the views that `tavrolin sql view` writes. Each
// takes the row's [DoubleValue], [LongValue] and [UOM], the [UOMBasis] of the
// first field library row of its type, the UOM set as a JSON array of
// [type, unit] pairs in the order a run reads them, and the ambient pressure.
//
// A value the run could not read (text in a number column, an integer beyond
// 32 bits, a blob) is answered as stored: the run refuses such a project and
// writes none of its rows.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sqlite_ext/Functions.h"
#include "tavrolin/RunRows.h"
#include "tavrolin/Units.h"

namespace tavrolin::sqlite_ext {

namespace {

enum class Column { Double, Long, Unit };

constexpr int SET_ARGUMENT = 4;

// The rules for one set and ambient pressure, kept by SQLite beside the set's
// argument for as long as that argument stays the same (a view's constant).
struct RunSet {
    RunSet(std::vector<std::pair<std::string, std::string>> set, double ambient)
        : ambientPressure(ambient), rows(std::move(set), ambient) {}
    double ambientPressure;
    RunRows rows;
};

std::vector<std::pair<std::string, std::string>> parseSet(const Arguments& args, std::string_view text) {
    std::vector<std::pair<std::string, std::string>> set;
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    bool ok = json.is_array();
    if (ok) {
        for (const auto& entry : json) {
            if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
                ok = false;
                break;
            }
            set.emplace_back(entry[0].get<std::string>(), entry[1].get<std::string>());
        }
    }
    if (!ok) args.fail("the UOM set (argument 5) must be a JSON array of [type, unit] pairs");
    return set;
}

// SQLite hands the set back to be destroyed when it lets it go.
void deleteRunSet(void* p) { std::unique_ptr<RunSet>(static_cast<RunSet*>(p)).reset(); }

RunRows& rulesFor(sqlite3_context* ctx, const Arguments& args, sqlite3_value* setValue, double ambientPressure) {
    auto* kept = static_cast<RunSet*>(sqlite3_get_auxdata(ctx, SET_ARGUMENT));
    if (kept != nullptr && kept->ambientPressure == ambientPressure) return kept->rows;
    if (sqlite3_value_type(setValue) != SQLITE_TEXT) args.fail("the UOM set (argument 5) must be text");
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(setValue));
    if (text == nullptr) throw std::bad_alloc();
    auto set = parseSet(args, std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(setValue))));
    std::unique_ptr<RunSet> made;
    try {
        made = std::make_unique<RunSet>(std::move(set), ambientPressure);
    } catch (const ConversionArgumentError&) {
        args.fail("ambient_pa (argument 6) must be a positive number of Pa");
    }
    RunSet* raw = made.release();
    sqlite3_set_auxdata(ctx, SET_ARGUMENT, raw, deleteRunSet);
    // SQLite may have deleted it at once (out of memory, or an argument that
    // is not constant): ask again.
    kept = static_cast<RunSet*>(sqlite3_get_auxdata(ctx, SET_ARGUMENT));
    if (kept == nullptr) throw CallError{"tavrolin: the UOM set could not be kept for the call"};
    return kept->rows;
}

// The stored values as the run's record set reads them; false when the run
// could not read one of them.
bool readRow(sqlite3_value** argv, StoredRow& row) {
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL: break;
        case SQLITE_FLOAT: row.doubleValue = sqlite3_value_double(argv[0]); break;
        case SQLITE_INTEGER: {
            const sqlite3_int64 i = sqlite3_value_int64(argv[0]);
            const auto d = static_cast<double>(i);
            // Only an integer that a double holds exactly.
            if (d >= 9223372036854775808.0 || static_cast<sqlite3_int64>(d) != i) return false;
            row.doubleValue = d;
            break;
        }
        default: return false;
    }
    switch (sqlite3_value_type(argv[1])) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER: {
            const sqlite3_int64 i = sqlite3_value_int64(argv[1]);
            if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
                return false;
            row.longValue = static_cast<std::int32_t>(i);
            break;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_value_double(argv[1]);
            if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<std::int32_t>::min() ||
                d > std::numeric_limits<std::int32_t>::max())
                return false;
            row.longValue = static_cast<std::int32_t>(d);
            break;
        }
        default: return false;
    }
    for (int i : {2, 3}) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_NULL) continue;
        if (type == SQLITE_BLOB) return false;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        if (text == nullptr) throw std::bad_alloc();
        (i == 2 ? row.unit : row.uomType) = std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[i])));
    }
    return true;
}

void runColumn(sqlite3_context* ctx, int argc, sqlite3_value** argv, Column column) {
    static const char* const names[] = {"tavrolin_run_double", "tavrolin_run_long", "tavrolin_run_uom"};
    const Arguments args(names[static_cast<int>(column)], argc, argv);
    args.requireCount(6, 6, "(DoubleValue, LongValue, UOM, UOMBasis, set_json, ambient_pa)");
    sqlite3_value* stored = argv[column == Column::Double ? 0 : column == Column::Long ? 1 : 2];
    if (sqlite3_value_type(argv[SET_ARGUMENT]) == SQLITE_NULL || sqlite3_value_type(argv[5]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const double ambientPressure = args.number(5, "ambient_pa");
    RunRows& rules = rulesFor(ctx, args, argv[SET_ARGUMENT], ambientPressure);
    StoredRow row;
    if (!readRow(argv, row)) return sqlite3_result_value(ctx, stored);
    const RunRowResult& r = rules.apply(row);
    if (!r.rewritten) return sqlite3_result_value(ctx, stored);
    switch (column) {
        case Column::Double:
            if (row.doubleValue) return sqlite3_result_double(ctx, r.doubleValue);
            return sqlite3_result_value(ctx, stored);
        case Column::Long:
            if (!row.doubleValue) return sqlite3_result_int(ctx, r.longValue);
            return sqlite3_result_value(ctx, stored);
        case Column::Unit:
            return sqlite3_result_text(ctx, r.unit.data(), static_cast<int>(r.unit.size()), SQLITE_TRANSIENT);
    }
}

template <Column column>
void call(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] { runColumn(ctx, argc, argv, column); });
}

}  // namespace

int registerRunFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(db, "tavrolin_run_double", -1, flags, nullptr, call<Column::Double>, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "tavrolin_run_long", -1, flags, nullptr, call<Column::Long>, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "tavrolin_run_uom", -1, flags, nullptr, call<Column::Unit>, nullptr,
                                        nullptr, nullptr);
    return rc;
}

}  // namespace tavrolin::sqlite_ext
