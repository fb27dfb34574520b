// Small SQLite project files for tests, built and read back with raw sqlite3,
// and a record set over TblFieldData to read them through the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/dao/Recordset.h"
#include "records/FieldDataSet.h"
#include "support/Command.h"

struct sqlite3;

namespace tavrolin::test {

// A value as SQLite stores it, type and all: for what the row structs below
// cannot say, such as text in a REAL column or a blob anywhere.
struct SqlValue {
    using Blob = std::vector<unsigned char>;
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> value;

    SqlValue() = default;  // NULL
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : value(std::int64_t{v}) {}
    SqlValue(std::int64_t v) : value(v) {}
    SqlValue(double v) : value(v) {}
    SqlValue(const char* v) : value(std::string(v)) {}
    SqlValue(std::string v) : value(std::move(v)) {}
    SqlValue(Blob v) : value(std::move(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value); }
    bool operator==(const SqlValue&) const = default;
};

// One row of each project table; an empty optional is NULL. Integers are 64
// bits wide so that values a 32-bit binding cannot hold can be stored.
struct FieldDataRow {
    std::optional<std::int64_t> FieldID{}, GroupID{}, SubGroupIndex{}, FieldTypeID{};
    std::optional<double> DoubleValue{};
    std::optional<std::int64_t> LongValue{};
    std::optional<std::string> UOM{}, StringValue{};
    std::optional<std::int64_t> OpFieldID{};
    bool operator==(const FieldDataRow&) const = default;
};

struct FieldLibraryRow {
    std::optional<std::int64_t> FieldTypeID{};
    std::optional<std::string> FieldName{}, UOMBasis{}, FieldType{};
};

struct UomSetRow {
    std::optional<std::int64_t> UOMSetID{};
    std::optional<std::string> UOMType{}, Unit{};
};

struct ProjectTables {
    std::vector<FieldDataRow> fieldData{};
    std::vector<FieldLibraryRow> fieldLibrary{};
    std::vector<UomSetRow> uomSets{};
};

using Cells = std::vector<std::pair<std::string, SqlValue>>;  // column, value

// A raw sqlite3 connection, standing for another process. Its failures are
// test failures.
class RawConnection {
public:
    explicit RawConnection(const std::string& path, int busyTimeoutMs = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Runs `sql`; the SQLite result code (failures other than busy are reported).
    int exec(const std::string& sql);
    // Inserts one row given column by column; its rowid.
    std::int64_t insert(const std::string& table, const Cells& cells);
    // Every row that `sql` yields, each value with its stored type.
    std::vector<std::vector<SqlValue>> query(const std::string& sql);

private:
    sqlite3* m_db = nullptr;
};

// A project file (schema/project.sql) in a fresh temporary folder that goes
// with it. Every call opens its own connection and closes it again, so none
// holds a lock between calls.
class ProjectFile {
public:
    explicit ProjectFile(const ProjectTables& tables = {});

    const std::string& path() const { return m_path; }
    // A path for another file in the same folder (which is not created).
    std::string sibling(const std::string& name) const { return m_dir.file(name); }

    int exec(const std::string& sql) const;
    std::int64_t insert(const std::string& table, const Cells& cells) const;
    std::int64_t insert(const FieldDataRow& row) const;
    std::vector<std::vector<SqlValue>> query(const std::string& sql) const;
    // TblFieldData in rowid order.
    std::vector<FieldDataRow> fieldData() const;

private:
    TempDir m_dir;
    std::string m_path;
};

Cells cells(const FieldDataRow& row);
Cells cells(const FieldLibraryRow& row);
Cells cells(const UomSetRow& row);

// The error record of the CDaoException that `action` throws; a test failure
// and an empty record when it throws none.
CDaoErrorInfo thrownError(const std::function<void()>& action);

// TblFieldData bound column by column, by the system's own set.
using FieldDataTestSet = CFieldDataSet;

}  // namespace tavrolin::test
