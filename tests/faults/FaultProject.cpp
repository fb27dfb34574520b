// Seed projects, row snapshots and killable tavrolin processes for the fault tests.
#include "faults/FaultProject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "support/Command.h"

// Builds SQLite project files with direct SQLite calls, reads them back for exact comparison, and
// runs the tavrolin command as a child process that a test can watch or kill. The helpers share no
// connection: each opens its own by path and closes it on return, so the child can use the same
// file in between. SQLite errors are recorded as test failures and do not throw, so a helper still
// returns whatever it has. For a fault run, a ProgressFile has to exist before the TavrolinProcess
// starts, and its env() goes to the process along with the pairs from faultVfsEnv.
extern char** environ;

namespace tavrolin::test {

namespace {

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The handle is owned before the result is checked, because SQLite usually hands one out even when
// opening fails; it carries the error message and must still be closed.
Connection openFile(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection db(raw, &sqlite3_close_v2);
    if (rc != SQLITE_OK) ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(raw);
    // Waits up to ten seconds for a lock that another process holds, instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 10000);
    return db;
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
}

// Compiles only the first statement of the text. After an error the returned Statement holds null.
Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return Statement(raw, &sqlite3_finalize);
}

// The tables as a program other than ours creates them: no indexes, columns
// without declared types beyond what the data needs.
constexpr const char* SEED_SCHEMA = R"(
CREATE TABLE TblFieldData (FieldID INTEGER, GroupID INTEGER, SubGroupIndex INTEGER, FieldTypeID INTEGER,
                           DoubleValue REAL, LongValue INTEGER, UOM TEXT, StringValue TEXT, OpFieldID INTEGER);
CREATE TABLE TblFieldLibrary (FieldTypeID INTEGER, FieldName TEXT, UOMBasis TEXT, FieldType TEXT);
CREATE TABLE TblUOMSetDetail (UOMSetID INTEGER, UOMType TEXT, Unit TEXT);
INSERT INTO TblFieldLibrary VALUES (1, 'Temperature', 'Temperature', 'Double'),
                                   (2, 'Tray Spacing', 'Length', 'Long'),
                                   (3, 'Pressure', 'Pressure', 'Double'),
                                   (4, 'Efficiency', 'Percent', 'Double');
INSERT INTO TblUOMSetDetail VALUES (1, 'Temperature', 'K'), (1, 'Length', 'm'), (1, 'Pressure', 'pa'),
                                   (2, 'Temperature', 'F'), (2, 'Length', 'in'), (2, 'Pressure', 'psia'),
                                   (3, 'Temperature', 'C'), (3, 'Length', 'mm'), (3, 'Pressure', 'bar');
)";

}  // namespace

void writeSeedProject(const std::string& path, int rows) {
    std::filesystem::remove(path);
    Connection db = openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    exec(db.get(), SEED_SCHEMA);
    // One transaction for all rows; otherwise every insert would be a commit of its own with its
    // own syncs.
    exec(db.get(), "BEGIN");
    Statement insert = prepare(db.get(), "INSERT INTO TblFieldData VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < rows; ++i) {
        sqlite3_stmt* s = insert.get();
        sqlite3_reset(s);
        // A reset keeps the old bindings. Without this, a length row would inherit DoubleValue
        // from the row before it, where NULL is wanted.
        sqlite3_clear_bindings(s);
        sqlite3_bind_int(s, 1, 1000 + i);
        sqlite3_bind_int(s, 2, i / 100);
        sqlite3_bind_int(s, 3, i % 7);
        // Tested before the i % 3 cases, so it takes rows from all of them: row 49 would otherwise
        // be a length (49 % 3 = 1) and row 99 a temperature. Row 49 gets 0.5 + 9 * 0.01 = 0.59.
        if (i % 50 == 49) {
            sqlite3_bind_int(s, 4, 4);
            sqlite3_bind_double(s, 5, 0.5 + (i % 40) * 0.01);
            sqlite3_bind_text(s, 7, "Percent", -1, SQLITE_STATIC);
        } else if (i % 3 == 0) {
            sqlite3_bind_int(s, 4, 1);
            sqlite3_bind_double(s, 5, 20.0 + (i % 997) * 0.37);
            sqlite3_bind_text(s, 7, "C", -1, SQLITE_STATIC);
        } else if (i % 3 == 1) {
            sqlite3_bind_int(s, 4, 2);
            // Lengths go to LongValue and run from 1 to 613, never zero; row 1 gets 2.
            sqlite3_bind_int(s, 6, 1 + i % 613);
            sqlite3_bind_text(s, 7, "ft", -1, SQLITE_STATIC);
        } else {
            sqlite3_bind_int(s, 4, 3);
            sqlite3_bind_double(s, 5, 14.7 + (i % 311) * 1.25);
            sqlite3_bind_text(s, 7, "psia", -1, SQLITE_STATIC);
        }
        sqlite3_bind_text(s, 8, i % 11 == 0 ? "note" : "", -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 9, i % 5);
        if (sqlite3_step(s) != SQLITE_DONE) ADD_FAILURE() << "seed insert: " << sqlite3_errmsg(db.get());
    }
    insert.reset();
    exec(db.get(), "COMMIT");
}

// Ordering by rowid lets two snapshots be compared element by element. A read that breaks off
// returns the rows so far and records a failure.
std::vector<StoredRow> storedRows(const std::string& path) {
    std::vector<StoredRow> rows;
    Connection db = openFile(path, SQLITE_OPEN_READONLY);
    // quote() turns NULL into the text NULL. A bare NULL column would make the whole concatenation
    // NULL and hide the other columns. It also keeps the number 1 apart from the text '1'.
    Statement q = prepare(db.get(),
                          "SELECT rowid, DoubleValue, LongValue, UOM, quote(FieldID) || ',' || quote(GroupID) || ',' || "
                          "quote(SubGroupIndex) || ',' || quote(FieldTypeID) || ',' || quote(StringValue) || ',' || "
                          "quote(OpFieldID) FROM TblFieldData ORDER BY rowid");
    int rc = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        StoredRow& r = rows.emplace_back();
        r.rowid = sqlite3_column_int64(q.get(), 0);
        // The storage class is read before the value, since reading a value as another type may
        // convert it in place. It is also what tells NULL from a stored zero, as both read as 0.0.
        r.doubleType = sqlite3_column_type(q.get(), 1);
        const double d = sqlite3_column_double(q.get(), 1);
        std::memcpy(&r.doubleBits, &d, sizeof d);
        r.longType = sqlite3_column_type(q.get(), 2);
        r.longValue = sqlite3_column_int64(q.get(), 2);
        r.uomType = sqlite3_column_type(q.get(), 3);
        if (const unsigned char* text = sqlite3_column_text(q.get(), 3)) r.uom = reinterpret_cast<const char*>(text);
        if (const unsigned char* text = sqlite3_column_text(q.get(), 4)) r.others = reinterpret_cast<const char*>(text);
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << "reading " << path << ": " << sqlite3_errmsg(db.get());
    return rows;
}

// Attaches each candidate and counts in a single query. With two candidates it has the form
// count(*), sum(m0), sum(m1), sum(NOT m0 AND NOT m1), where m0 and m1 are the EXISTS tests. A row
// equal in several candidates counts for each, so the matches may add up to more than the rows.
RowTally tallyRows(const std::string& path, const std::vector<std::string>& candidates) {
    Connection db = openFile(path, SQLITE_OPEN_READONLY);
    std::string columns, none;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string alias = "c" + std::to_string(i);
        Statement attach = prepare(db.get(), ("ATTACH ? AS " + alias).c_str());
        sqlite3_bind_text(attach.get(), 1, candidates[i].c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(attach.get()) != SQLITE_DONE) ADD_FAILURE() << "attach: " << sqlite3_errmsg(db.get());
        std::string same;
        for (const char* column : {"FieldID", "GroupID", "SubGroupIndex", "FieldTypeID", "DoubleValue", "LongValue",
                                   "UOM", "StringValue", "OpFieldID"}) {
            const std::string a = std::string("t.") + column, b = std::string("o.") + column;
            // IS makes NULL match NULL, where = would give NULL. The typeof test is needed because
            // SQLite holds 1 and 1.0 equal.
            same += " AND " + a + " IS " + b + " AND typeof(" + a + ") = typeof(" + b + ")";
        }
        const std::string match = "EXISTS (SELECT 1 FROM " + alias +
                                  ".TblFieldData o WHERE o.rowid = t.rowid" + same + ")";
        columns += ", sum(" + match + ")";
        none += (none.empty() ? "" : " AND ") + std::string("NOT ") + match;
    }
    // With no candidates the last sum is sum(1), so every row counts as matching none.
    const std::string sql = "SELECT count(*)" + columns + ", sum(" + (none.empty() ? "1" : none) +
                            ") FROM main.TblFieldData t";
    Statement q = prepare(db.get(), sql.c_str());
    RowTally tally;
    // An aggregate without GROUP BY yields one row even for an empty table; its sums are then NULL
    // and read as 0. On an error, matching stays empty.
    if (sqlite3_step(q.get()) != SQLITE_ROW) {
        ADD_FAILURE() << "tallying " << path << ": " << sqlite3_errmsg(db.get());
        return tally;
    }
    tally.rows = sqlite3_column_int64(q.get(), 0);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        tally.matching.push_back(sqlite3_column_int64(q.get(), static_cast<int>(i) + 1));
    tally.none = sqlite3_column_int64(q.get(), static_cast<int>(candidates.size()) + 1);
    return tally;
}

std::string integrityCheck(const std::string& path) {
    // Opened for writing because rolling back a hot journal changes the file.
    Connection db = openFile(path, SQLITE_OPEN_READWRITE);
    Statement q = prepare(db.get(), "PRAGMA integrity_check");
    std::string answer;
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
        if (!answer.empty()) answer += "\n";
        answer += reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
    }
    // No row at all means the check could not run, so SQLite's error message is returned in place
    // of an answer.
    if (answer.empty()) answer = sqlite3_errmsg(db.get());
    return answer;
}

// Copies the named file alone, not a journal beside it, and throws if the copy fails.
void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TavrolinProcess::TavrolinProcess(const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-proc-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the directory's real name.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    m_dir = pattern;

    // Keyed by name, so a variable in env replaces the inherited one instead of appearing twice.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) vars[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : env) {
        std::string& slot = vars[name];
        // Sanitizer options add to those the suite runs with.
        slot = (name == "ASAN_OPTIONS" && !slot.empty()) ? slot + ":" + value : value;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
    // Pointers are taken only once envStrings is complete, since a growing vector moves its
    // strings and would leave them dangling. The same holds for argv and cargv below.
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv{TAVROLIN_CLI_FILE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files, so the child cannot block on a full pipe, and what it wrote can still
    // be read after a kill.
    posix_spawn_file_actions_addopen(&actions, 1, (m_dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (m_dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&m_pid, cargv[0], &actions, nullptr, cargv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << cargv[0];
        m_pid = -1;
        // Marked as ended so that no later call uses the pid: kill(-1, SIGKILL) would signal every
        // process the user may signal. The status -1000 lies outside both exit codes and negated
        // signal numbers.
        m_done = true;
        m_status = -1000;
    }
    posix_spawn_file_actions_destroy(&actions);
}

TavrolinProcess::~TavrolinProcess() {
    if (!m_done) {
        // SIGKILL only requests the end; waiting reaps the child before its output directory is
        // removed.
        kill();
        wait();
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// Polls without blocking. The call that finds the child ended also reaps it, so the status must be
// kept here for wait(): exit code 3 gives 3, SIGKILL gives -9.
bool TavrolinProcess::running() {
    if (m_done) return false;
    int wstatus = 0;
    const pid_t r = ::waitpid(m_pid, &wstatus, WNOHANG);
    if (r == 0) return true;
    m_done = true;
    m_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? -WTERMSIG(wstatus) : -1000;
    return false;
}

void TavrolinProcess::kill() {
    // Once reaped, the pid may belong to another process, hence the check. Until then it stays
    // reserved, even if the child has already died.
    if (!m_done) ::kill(m_pid, SIGKILL);
}

int TavrolinProcess::wait() {
    if (m_done) return m_status;
    int wstatus = 0;
    ::waitpid(m_pid, &wstatus, 0);
    m_done = true;
    m_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? -WTERMSIG(wstatus) : -1000;
    return m_status;
}

// Read from the file at each call, so the text may be incomplete while the process runs.
std::string TavrolinProcess::out() const { return readFile(m_dir + "/out"); }
std::string TavrolinProcess::err() const { return readFile(m_dir + "/err"); }

ProgressFile::ProgressFile(const std::string& path) : m_path(path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Extending the emptied file fills it with zero bytes, the state the fault VFS expects of its
    // counts.
    if (fd < 0 || ::ftruncate(fd, sizeof(FaultProgress)) != 0) std::abort();
    // MAP_SHARED makes the child's increments visible here; the mapping outlives the closed
    // descriptor.
    void* shared = ::mmap(nullptr, sizeof(FaultProgress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (shared == MAP_FAILED) std::abort();
    m_counts = new (shared) FaultProgress();
}

ProgressFile::~ProgressFile() {
    ::munmap(m_counts, sizeof(FaultProgress));
    ::unlink(m_path.c_str());
}

std::vector<std::pair<std::string, std::string>> faultVfsEnv(const std::string& projectPath) {
    // The fault VFS compares path prefixes as text and SQLite passes it full paths, so a relative
    // path would match nothing. The weak form also accepts a project that does not exist yet. The
    // ASAN option stops the sanitizer from refusing to start because another library is preloaded
    // ahead of it.
    return {{"LD_PRELOAD", TAVROLIN_FAULT_VFS_FILE},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
            {"TAVROLIN_FAULT_FILE", std::filesystem::weakly_canonical(projectPath).string()}};
}

}  // namespace tavrolin::test
