// The tables and columns that make a project, as copies and restores carry
// them from one database to another: which columns each side must have,
// the order rows are read in, and which values a destination keeps as they
// are.
#pragma once

#include <string>
#include <vector>

#include "job/EngineSql.h"
#include "tavrolin/Database.h"

namespace tavrolin::job {

// What a column of the schema holds: integers, doubles or text; Any for a
// column of the project's own beyond the schema, which the destination's
// engine takes as it takes it.
enum class CopyKind { Long, Double, Text, Any };

struct ProjectColumn {
    const char* name;
    CopyKind kind;
};

struct ProjectTable {
    const char* name;
    // The column a server's rows are read in the order of (a server's
    // physical order changes with every rewrite); SQLite's is rowid order.
    const char* orderColumn;
    std::vector<ProjectColumn> columns;
};

// TblFieldData, TblFieldLibrary and TblUOMSetDetail with the columns that
// schema/project.sql gives them, in its order.
const std::vector<ProjectTable>& projectTables();

// The columns that one database (or a schema of one) has for each of the
// project tables, in projectTables() order; a table it lacks has none.
using TableColumns = std::vector<std::vector<std::string>>;
TableColumns readTableColumns(CDaoDatabase& db, const std::string& schema);

// "" when `columns` hold every project table with every column of the
// schema, else what is missing: "it has no table TblUOMSetDetail", "its
// TblFieldData lacks the columns "UOM", "OpFieldID"". Column names compare
// as the engine `sql` compares them (regardless of letter case on SQLite).
std::string missingFromProject(const TableColumns& columns, const EngineSql& sql);

// The columns a transfer carries from one side to the other, for each table.
struct TableTransfer {
    const ProjectTable* table = nullptr;
    std::vector<std::string> columns;  // the schema's, then extra columns both sides have
    std::vector<CopyKind> kinds;
};

// What is carried from `from` to `to` (both complete projects), and, as
// "Table.Column", the columns one side has that the other lacks.
std::vector<TableTransfer> transfersBetween(const TableColumns& from, const EngineSql& fromSql, const TableColumns& to,
                                            const EngineSql& toSql, std::vector<std::string>& leftOut);

// Why `value` cannot go into a destination column of `kind` as it is, in
// words that follow `"Column" `; "" when it can, as the destination's
// engine `to` keeps values (PostgreSQL: 32-bit integers, text without NUL;
// SQLite: no NaN, which it would store as NULL).
std::string unfitForCopy(CopyKind kind, const DaoValue& value, const EngineSql& to);

}  // namespace tavrolin::job
