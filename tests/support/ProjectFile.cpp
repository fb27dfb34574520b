// Building and reading back small SQLite project files with raw sqlite3.
#include "support/ProjectFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tavrolin::test {

namespace {

// Writes project rows into an SQLite file and reads them back with their stored types. The row
// structs become column and value pairs through cells(), RawConnection::insert binds each value by
// its variant type, and query() and fieldData() take the reverse path. The ProjectFile constructor
// has to create the file first, because RawConnection opens existing files only. SQLite errors are
// recorded as non-fatal test failures, so the code after a failed step still runs.
template <typename T>
SqlValue optionalValue(const std::optional<T>& v) {
    return v ? SqlValue(*v) : SqlValue();
}

// An identifier cannot be bound as a statement parameter, so it goes into the SQL text, with inner
// quotes doubled: a"b becomes "a""b".
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// No conversion happens here: a cell stored with another type than T, such as text where a double
// is asked for, makes std::get throw std::bad_variant_access. Tests that store such cells read
// them with query() instead.
template <typename T>
std::optional<T> optionalOf(const SqlValue& v) {
    if (v.isNull()) return std::nullopt;
    return std::get<T>(v.value);
}

}  // namespace

RawConnection::RawConnection(const std::string& path, int busyTimeoutMs) {
    // Without SQLITE_OPEN_CREATE a wrong path is a reported failure, not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(m_db);
    // The default of 0 turns waiting off, so a locked database answers SQLITE_BUSY at once.
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

RawConnection::~RawConnection() { sqlite3_close_v2(m_db); }

int RawConnection::exec(const std::string& sql) {
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    // Busy is left to the caller, which lets a test provoke a lock and check the returned code.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
    return rc;
}

std::int64_t RawConnection::insert(const std::string& table, const Cells& cells) {
    std::string names, params;
    for (const auto& [column, value] : cells) {
        names += (names.empty() ? "" : ", ") + quoted(column);
        // Names and placeholders grow in step: columns A and B give "A", "B" and ?, ?.
        params += params.empty() ? "?" : ", ?";
    }
    // SQLite has no syntax for an empty column list, so a row without cells takes the DEFAULT
    // VALUES form.
    const std::string sql = cells.empty() ? "INSERT INTO " + quoted(table) + " DEFAULT VALUES"
                                          : "INSERT INTO " + quoted(table) + " (" + names + ") VALUES (" + params + ")";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
        return 0;
    }
    int param = 0;
    for (const auto& [column, cell] : cells) {
        // SQLite numbers parameters from 1, hence the increment before binding.
        ++param;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The bind call chosen here decides the type SQLite is given, before any column
                // affinity applies. Text and blobs are passed as SQLITE_TRANSIENT, so SQLite takes
                // its own copy; the remaining alternative, monostate, binds NULL.
                if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(stmt, param, v);
                else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt, param, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    sqlite3_bind_text64(stmt, param, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                else if constexpr (std::is_same_v<T, SqlValue::Blob>)
                    sqlite3_bind_blob64(stmt, param, v.data(), v.size(), SQLITE_TRANSIENT);
                else sqlite3_bind_null(stmt, param);
            },
            cell.value);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
    sqlite3_finalize(stmt);
    return sqlite3_last_insert_rowid(m_db);
}

// Only the first statement in `sql` is run, as the tail that prepare could return is not asked
// for.
std::vector<std::vector<SqlValue>> RawConnection::query(const std::string& sql) {
    std::vector<std::vector<SqlValue>> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
        return rows;
    }
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<SqlValue>& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // The type is read before the value, since SQLite leaves it undefined once a column
            // accessor has converted the value.
            switch (sqlite3_column_type(stmt, i)) {
                // SQLite's 64-bit type may be long long where std::int64_t is long; the explicit
                // type keeps the choice of SqlValue constructor unambiguous.
                case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(stmt, i)}); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, i)); break;
                case SQLITE_TEXT: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    // Taking the length from SQLite keeps text with embedded NUL characters whole.
                    row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
                    row.emplace_back(SqlValue::Blob(blob, blob + sqlite3_column_bytes(stmt, i)));
                    break;
                }
                default: row.emplace_back(); break;
            }
        }
    }
    // The loop ends on any code but SQLITE_ROW. An error or a busy database partway is reported,
    // and the rows read so far are still returned.
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
    sqlite3_finalize(stmt);
    return rows;
}

// Other exception types pass through to the caller. The record is returned by value because the
// exception that owns it ends with the handler.
CDaoErrorInfo thrownError(const std::function<void()>& action) {
    try {
        action();
    } catch (const CDaoException& error) {
        return *error.m_pErrorInfo;
    }
    ADD_FAILURE() << "no CDaoException was thrown";
    return {};
}

// An empty optional is still listed, as an explicit NULL, so a column default in the schema never
// fills it in.
Cells cells(const FieldDataRow& r) {
    return {{"FieldID", optionalValue(r.FieldID)},         {"GroupID", optionalValue(r.GroupID)},
            {"SubGroupIndex", optionalValue(r.SubGroupIndex)}, {"FieldTypeID", optionalValue(r.FieldTypeID)},
            {"DoubleValue", optionalValue(r.DoubleValue)}, {"LongValue", optionalValue(r.LongValue)},
            {"UOM", optionalValue(r.UOM)},                 {"StringValue", optionalValue(r.StringValue)},
            {"OpFieldID", optionalValue(r.OpFieldID)}};
}

Cells cells(const FieldLibraryRow& r) {
    return {{"FieldTypeID", optionalValue(r.FieldTypeID)},
            {"FieldName", optionalValue(r.FieldName)},
            {"UOMBasis", optionalValue(r.UOMBasis)},
            {"FieldType", optionalValue(r.FieldType)}};
}

Cells cells(const UomSetRow& r) {
    return {{"UOMSetID", optionalValue(r.UOMSetID)},
            {"UOMType", optionalValue(r.UOMType)},
            {"Unit", optionalValue(r.Unit)}};
}

// The path comes from m_dir, which must therefore stay declared before m_path in the class.
ProjectFile::ProjectFile(const ProjectTables& tables) : m_path(m_dir.file("project.db")) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot create " << m_path;
    // SQLite usually hands out a handle even when opening fails, so it is closed in both cases.
    sqlite3_close_v2(db);
    RawConnection raw(m_path);
    raw.exec(readFile(TAVROLIN_SOURCE_DIR "/schema/project.sql"));
    // One transaction spares a commit, with its disk sync, for each inserted row.
    raw.exec("BEGIN");
    for (const FieldDataRow& row : tables.fieldData) raw.insert("TblFieldData", cells(row));
    for (const FieldLibraryRow& row : tables.fieldLibrary) raw.insert("TblFieldLibrary", cells(row));
    for (const UomSetRow& row : tables.uomSets) raw.insert("TblUOMSetDetail", cells(row));
    raw.exec("COMMIT");
}

// The temporary connection closes at the end of the expression. A BEGIN sent alone is thus rolled
// back, and a transaction has to fit into one `sql` string or use a RawConnection.
int ProjectFile::exec(const std::string& sql) const { return RawConnection(m_path).exec(sql); }

std::int64_t ProjectFile::insert(const std::string& table, const Cells& values) const {
    return RawConnection(m_path).insert(table, values);
}

std::int64_t ProjectFile::insert(const FieldDataRow& row) const { return insert("TblFieldData", cells(row)); }

std::vector<std::vector<SqlValue>> ProjectFile::query(const std::string& sql) const {
    return RawConnection(m_path).query(sql);
}

std::vector<FieldDataRow> ProjectFile::fieldData() const {
    std::vector<FieldDataRow> rows;
    for (const auto& v : query("SELECT FieldID, GroupID, SubGroupIndex, FieldTypeID, DoubleValue, LongValue, UOM, "
                               "StringValue, OpFieldID FROM TblFieldData ORDER BY rowid")) {
        // Fields are filled by position, so the SELECT list, these indexes and the member order of
        // FieldDataRow must change together.
        rows.push_back({optionalOf<std::int64_t>(v[0]), optionalOf<std::int64_t>(v[1]), optionalOf<std::int64_t>(v[2]),
                        optionalOf<std::int64_t>(v[3]), optionalOf<double>(v[4]), optionalOf<std::int64_t>(v[5]),
                        optionalOf<std::string>(v[6]), optionalOf<std::string>(v[7]), optionalOf<std::int64_t>(v[8])});
    }
    return rows;
}

}  // namespace tavrolin::test
