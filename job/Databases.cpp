// Database names: files or server addresses, shown without passwords.
#include "job/Databases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <cstring>

#include "job/Failure.h"
#include "job/Files.h"
#include "records/FieldDataSet.h"

namespace tavrolin::job {

namespace {

// SQLite's primary result codes that an open can meet.
constexpr long SQLITE_PERM_CODE = 3;
constexpr long SQLITE_NOMEM_CODE = 7;
constexpr long SQLITE_IOERR_CODE = 10;
constexpr long SQLITE_FULL_CODE = 13;
constexpr long SQLITE_BUSY_CODE = 5;
constexpr long SQLITE_LOCKED_CODE = 6;
constexpr long SQLITE_READONLY_CODE = 8;
constexpr long SQLITE_CORRUPT_CODE = 11;
constexpr long SQLITE_CANTOPEN_CODE = 14;
constexpr long SQLITE_AUTH_CODE = 23;
constexpr long SQLITE_NOTADB_CODE = 26;

// Result codes have a meaning within one engine only, so the source is checked before a code is
// compared with the constants above. An error without m_pErrorInfo counts as not SQLite's.
bool fromSqlite(const CDaoException& error) {
    return error.m_pErrorInfo && error.m_pErrorInfo->m_strSource == L"SQLite";
}

}  // namespace

// One reading of names for the command and the library: the engines' own.
const DaoEngine& engineOf(const std::string& name) { return CDaoDatabase::EngineOf(name); }

bool isServerName(const std::string& name) { return engineOf(name).storage == DaoEngine::Storage::Server; }

DaoOpenOptions projectOpenOptions(int busyTimeoutMs, int runsAtOnce) {
    DaoOpenOptions options;
    options.busyTimeoutMs = busyTimeoutMs;
    options.runsAtOnce = runsAtOnce;
    options.projectTable = FIELD_DATA_TABLE;
    return options;
}

std::string displayName(const std::string& name) { return CDaoDatabase::DisplayName(name); }

std::string hidePasswords(std::string text, const std::string& name) {
    return CDaoDatabase::HidePasswords(std::move(text), name);
}

std::string checkDatabaseFile(const std::string& name, bool forWriting) {
    if (engineOf(name).storage != DaoEngine::Storage::File) return "";
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        // ENOTDIR means that an earlier part of the path is not a folder, so nothing can exist
        // under it: /a/b.db/c, with b.db a file, is told as "no such file". Other errors, such as
        // a folder that may not be searched, are told as permission denied.
        if (errno == ENOENT || errno == ENOTDIR) return "no such file: " + name;
        return "permission denied: " + name + " cannot be reached (" + std::strerror(errno) + ")";
    }
    if (isDirectory(name)) return name + " is a folder; give a database file";
    // Opening a FIFO would wait for a writer for ever, and a device is no
    // database: both are refused before anything opens them.
    if (!S_ISREG(st.st_mode)) return name + " is not a regular file (a device, FIFO or socket); give a database file";
    if (::access(name.c_str(), R_OK) != 0) return "permission denied: " + name + " cannot be read";
    // The folder counts as well, since SQLite creates its journal beside the database file; a
    // writable file in a read-only folder would not be enough.
    if (forWriting && (::access(name.c_str(), W_OK) != 0 || ::access(folderOf(name).c_str(), W_OK) != 0))
        return name + " cannot be written (the file or its folder is read-only); make both writable";
    return "";
}

std::optional<OpenFailure> checkDatabaseFileKind(const std::string& name, bool forWriting) {
    std::string why = checkDatabaseFile(name, forWriting);
    if (why.empty()) return std::nullopt;
    struct stat st {};
    // The line in `why` carries no kind, so stat is asked again to tell a missing file from the
    // other refusals. errno is looked at only once this stat has failed.
    if (::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return OpenFailure{JobFailure::NotFound, std::move(why)};
    // When the same check passes for reading, writing was the only obstacle. For an ordinary user,
    // a file of mode 0444 fails the first check, passes this one and is ReadOnly; a folder fails
    // both and is CannotOpen.
    if (forWriting && checkDatabaseFile(name, false).empty()) return OpenFailure{JobFailure::ReadOnly, std::move(why)};
    return OpenFailure{JobFailure::CannotOpen, std::move(why)};
}

std::string checkBackupFile(const std::string& name) {
    // Only an engine that copies to a new file has a path to check. For the others the empty
    // answer means that nothing was examined here.
    if (engineOf(name).copies != DaoEngine::Copies::ToNewFile) return "";
    if (pathExists(name)) return "backup file " + name + " exists already; choose a new name or remove it";
    const std::string folder = folderOf(name);
    if (!isDirectory(folder)) return "the folder of the backup file " + name + " does not exist; create it first";
    if (::access(folder.c_str(), W_OK) != 0) return "permission denied: the backup cannot be written in " + folder;
    return "";
}

bool isDatabaseFault(const CDaoException& error) {
    if (error.m_pErrorInfo && error.m_pErrorInfo->m_strSource == L"PostgreSQL") {
        // The engine's code is its SQLSTATE in base 36: a connection lost
        // (class 08), or ended by the server (57P01 to 57P03).
        constexpr auto sqlstate = [](std::string_view s) {
            long v = 0;
            // Digits count 0 to 9 and capital letters 10 to 35, so P is 25: "08" gives 8 and
            // "57P01" gives 8757073.
            for (char c : s) v = v * 36 + (c <= '9' ? c - '0' : c - 'A' + 10);
            return v;
        };
        const long code = errorCode(error);
        // Dividing by 36 cubed drops the last three of the five characters and leaves the class:
        // 08006 is 373254, and 373254 / 46656 is 8. The second test can be a range because 57P01
        // to 57P03 are consecutive numbers.
        return code / (36L * 36 * 36) == sqlstate("08") ||
               (code >= sqlstate("57P01") && code <= sqlstate("57P03"));
    }
    if (!fromSqlite(error)) return false;
    // SQLite's extended codes keep the primary code in the low byte: a failed read is 266, which
    // masks to 10, the I/O error.
    switch (errorCode(error) & 0xFF) {
        case SQLITE_IOERR_CODE:
        case SQLITE_NOMEM_CODE:
        case SQLITE_FULL_CODE: return true;
        default: return false;
    }
}

OpenFailure describeOpenFailure(const CDaoException& error, const std::string& name) {
    const std::string shown = displayName(name);
    const long code = errorCode(error);
    // Engine messages can quote the address they were given, so the lines below quote this text
    // and not the raw message.
    const std::string detail = hidePasswords(describe(error), name);
    // Tested before the engine's own codes and without asking for the source, so a busy database
    // is Locked whichever engine reported it.
    if (code == DAO_ERR_BUSY)
        return {JobFailure::Locked, shown + " is locked by another program; try again when it is done (" + detail + ")"};
    if (fromSqlite(error) && !isServerName(name)) {
        switch (code & 0xFF) {
            case SQLITE_BUSY_CODE:
            case SQLITE_LOCKED_CODE:
                return {JobFailure::Locked, shown + " is locked by another program; try again when it is done (" + detail + ")"};
            case SQLITE_PERM_CODE:
            case SQLITE_AUTH_CODE:
            case SQLITE_READONLY_CODE:
            case SQLITE_CANTOPEN_CODE:
                return {JobFailure::CannotOpen, "permission denied: " + shown + " cannot be opened (" + detail + ")"};
            case SQLITE_NOTADB_CODE:
                return {JobFailure::CannotOpen, shown + " is not a SQLite database; give a project file, e.g. one made by 'tavrolin demo'"};
            case SQLITE_CORRUPT_CODE:
                return {JobFailure::CannotOpen, shown + " is damaged (" + detail + "); restore it from a backup"};
            case SQLITE_IOERR_CODE:
            case SQLITE_NOMEM_CODE:
            case SQLITE_FULL_CODE:
                return {JobFailure::DatabaseError, "could not read " + shown + ": " + detail};
            default: break;
        }
    }
    return {JobFailure::CannotOpen, "could not open " + shown + ": " + detail};
}

// Opens `name` read-only; the failure line and status when it cannot.
std::optional<OpenFailure> openForReading(CDaoDatabase& db, const std::string& name, int busyTimeoutMs) {
    // Checking first gives a missing file or a folder its own kind and line. The file can still
    // change before the open, and then the exception is described instead.
    if (auto failure = checkDatabaseFileKind(name, false)) return failure;
    try {
        DaoOpenOptions options = projectOpenOptions(busyTimeoutMs);
        options.readOnly = true;
        db.Open(name, options);
    } catch (const CDaoException& e) {
        return describeOpenFailure(e, name);
    }
    return std::nullopt;
}

}  // namespace tavrolin::job
