// The SQL functions the set-based checks call once per row, and the states
// they count into.
#pragma once

#include <sqlite3.h>

#include "platform/dao/Engine.h"
#include "platform/dao/sqlite/SqliteValues.h"

namespace tavrolin::dao::sqlite {

// The name of the SQL function unfit_value(kinds, values...) that the set-based
// check calls (added to every connection by addUnfitFunction): 1 when a value
// does not fit its column's kind (the kinds as letters L, D, T), else NULL.
inline constexpr const char* UNFIT_FUNCTION = "tavrolin_unfit_value";
// The letter by which these functions read a column's kind.
inline char kindLetter(ColumnKind kind) {
    return kind == ColumnKind::Long ? 'L' : kind == ColumnKind::Double ? 'D' : 'T';
}
// tavrolin_check_row(state, n, g1..gn, kinds, values...), added with it:
// counts the row into the CheckRowState bound as a pointer of type
// CHECK_ROW_POINTER, and its n grouped values g into the state's groups
// until a row is found unfit (the values of the state's classed column, if
// it has one, counted by class); 1 for an unfit row, else NULL. So that one
// step of a statement checks and counts a whole part of a table.
inline constexpr const char* CHECK_ROW_FUNCTION = "tavrolin_check_row";
alignas(POINTER_TYPE_ALIGN) inline constexpr char CHECK_ROW_POINTER[] = "tavrolin-check-row";
class GroupHash;
struct CheckRowState {
    GroupHash* groups = nullptr;
    long long rows = 0;
    bool unfit = false;
    const GroupClasses* classes = nullptr;
};
// tavrolin_first_row(state, rowid, kinds, values...), added with it: counts
// the row into the FirstRowState bound as a pointer of type
// FIRST_ROW_POINTER and, until a row is found unfit, keeps the row whole
// when it is the first of its key that the state meets; 1 for an unfit row,
// else NULL. So that one step of a statement that reads a part in rowid
// order checks it and finds each key's first row in it.
inline constexpr const char* FIRST_ROW_FUNCTION = "tavrolin_first_row";
alignas(POINTER_TYPE_ALIGN) inline constexpr char FIRST_ROW_POINTER[] = "tavrolin-first-row";
void addUnfitFunction(sqlite3* db);

}  // namespace tavrolin::dao::sqlite
