// The SQL functions the set-based checks call once per row: whether any of
// the row's values does not fit its column's kind, judged inside the engine
// from each value's storage type, so that a row's columns are read once;
// the same with the row counted into the check's groups there and then; and
// the same keeping each key's first row whole.
#include "platform/dao/sqlite/SqliteUnfitFunction.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>

#include "platform/dao/sqlite/SqliteFirstRowState.h"
#include "platform/dao/sqlite/SqliteGroupHash.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

namespace {

// As a record set's binding reads it: NULL fits every kind; a long holds a
// whole number in 32-bit range; a double holds a real, or an integer it
// represents exactly; text holds anything but a blob.
bool fitsKind(char kind, sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: return true;
        case SQLITE_INTEGER: {
            const sqlite3_int64 i = sqlite3_value_int64(v);
            if (kind == 'L') return i >= INT32_MIN && i <= INT32_MAX;
            if (kind == 'D') {
                const double d = static_cast<double>(i);
                return d < 9223372036854775808.0 && static_cast<sqlite3_int64>(d) == i;
            }
            return true;
        }
        case SQLITE_FLOAT: {
            if (kind != 'L') return true;
            const double d = sqlite3_value_double(v);
            return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
        }
        case SQLITE_TEXT: return kind == 'T';
        default: return false;  // a blob
    }
}

// unfit_value(kinds, v1, v2, ...): 1 when some vN does not fit the kind
// given by the N-th letter of kinds (L, D or T), else NULL.
void unfitValue(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto* kinds = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char kind = kinds != nullptr && i - 1 < n ? kinds[i - 1] : 'T';
        if (!fitsKind(kind, argv[i])) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_null(context);
}

// check_row(state, n, g1..gn, kinds, v1, v2, ...): counts the row in the
// state; 1 when some vN does not fit its kind (as unfit_value), else NULL
// after counting the row's g values into the state's groups, until a row is
// found unfit.
void checkRow(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* state = static_cast<CheckRowState*>(sqlite3_value_pointer(argv[0], CHECK_ROW_POINTER));
    const int n = sqlite3_value_int(argv[1]);
    if (state == nullptr || n < 0 || 3 + n > argc) return sqlite3_result_error(context, "bad check arguments", -1);
    ++state->rows;
    sqlite3_value* const kindsValue = argv[2 + n];
    const auto* kinds = reinterpret_cast<const char*>(sqlite3_value_text(kindsValue));
    const int count = sqlite3_value_bytes(kindsValue);
    for (int i = 3 + n; i < argc; ++i) {
        const int k = i - 3 - n;
        const char kind = kinds != nullptr && k < count ? kinds[k] : 'T';
        if (!fitsKind(kind, argv[i])) {
            state->unfit = true;
            sqlite3_result_int(context, 1);
            return;
        }
    }
    if (state->unfit) return sqlite3_result_null(context);
    if (state->classes == nullptr || state->classes->column >= static_cast<std::size_t>(n)) {
        state->groups->add(argv + 2);
        return sqlite3_result_null(context);
    }
    // The classed column is a fit Long one, its value as the member reads it.
    const int column = static_cast<int>(state->classes->column);
    state->groups->add(argv + 2, column, state->classes->of(fitLongOf(argv[2 + column]).value_or(0)));
    sqlite3_result_null(context);
}

// first_row(state, rowid, kinds, v1, v2, ...): counts the row in the state;
// a row with some vN that does not fit its kind (as unfit_value) is kept as
// the state's unfit row when it is the least met; until one is met, the
// row is taken as its key's first row when it is one (see FirstRowState).
// NULL: the rows come back through the state.
void firstRow(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* state = static_cast<FirstRowState*>(sqlite3_value_pointer(argv[0], FIRST_ROW_POINTER));
    const std::size_t n = argc > 3 ? static_cast<std::size_t>(argc - 3) : 0;
    if (state == nullptr || state->keyColumn >= n || state->valueColumn >= n)
        return sqlite3_result_error(context, "bad check arguments", -1);
    ++state->check.rows;
    const RowId row = sqlite3_value_int64(argv[1]);
    const auto* kinds = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    const auto count = static_cast<std::size_t>(sqlite3_value_bytes(argv[2]));
    sqlite3_value** values = argv + 3;
    const auto kindOf = [&](std::size_t k) { return kinds != nullptr && k < count ? kinds[k] : 'T'; };
    for (std::size_t k = 0; k < n; ++k) {
        if (!fitsKind(kindOf(k), values[k])) {
            if (!state->check.unfitRow || row < *state->check.unfitRow) state->check.unfitRow = row;
            return sqlite3_result_null(context);
        }
    }
    if (state->check.unfitRow) return sqlite3_result_null(context);
    // Read before the row, whose text reads may convert the values.
    const std::optional<std::int32_t> key = fitLongOf(values[state->keyColumn]);
    state->take(row, key, n, [&](std::size_t k, Value& value) { readValue(values[k], kindOf(k) == 'T', value); });
    sqlite3_result_null(context);
}

}  // namespace

void addUnfitFunction(sqlite3* db) {
    sqlite3_create_function_v2(db, UNFIT_FUNCTION, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, unfitValue,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, CHECK_ROW_FUNCTION, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, checkRow,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, FIRST_ROW_FUNCTION, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, firstRow,
                               nullptr, nullptr, nullptr);
}

}  // namespace tavrolin::dao::sqlite
