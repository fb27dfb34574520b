// Projects for the fault tests: a seed as another program writes it (no
// indexes of ours), snapshots of its rows to compare byte for byte, and the
// tavrolin command run as a child that can be killed or given a fault.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "faults/FaultProgress.h"

namespace tavrolin::test {

// UOM sets of every seed: 1 holds the reference units (a second run through
// them changes no number), 2 and 3 two others.
constexpr int SET_REFERENCE = 1;
constexpr int SET_US = 2;
constexpr int SET_METRIC = 3;

// Writes a project of `rows` stored values over three field types (real
// temperatures, integer lengths, real pressures); every 50th row is a
// "Percent" value that a run leaves alone, every other row changes.
void writeSeedProject(const std::string& path, int rows);

// One row of TblFieldData as stored: the columns a run writes kept with their
// storage type and bits, the others as SQLite quotes them.
struct StoredRow {
    std::int64_t rowid = 0;
    int doubleType = 0;  // SQLite's storage class of [DoubleValue]
    std::uint64_t doubleBits = 0;
    int longType = 0;
    std::int64_t longValue = 0;
    int uomType = 0;
    std::string uom;
    std::string others;

    bool operator==(const StoredRow&) const = default;
};

std::vector<StoredRow> storedRows(const std::string& path);

// How the rows of TblFieldData in `path` stand against the same rows (by
// rowid) of other files: `matching[i]` rows are exactly as in candidate i,
// every column with its value and storage type; `none` rows are as in none.
struct RowTally {
    long long rows = 0;
    std::vector<long long> matching;
    long long none = 0;
};
RowTally tallyRows(const std::string& path, const std::vector<std::string>& candidates);

// PRAGMA integrity_check's answer ("ok" for a sound file); the connection
// rolls back a hot journal first, as any later reader would.
std::string integrityCheck(const std::string& path);

void copyFile(const std::string& from, const std::string& to);

bool fileExists(const std::string& path);

// A tavrolin process with its output in files; killed with SIGKILL if still
// running when the object goes.
class TavrolinProcess {
public:
    // `env`: variables added to the test's own environment.
    TavrolinProcess(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {});
    ~TavrolinProcess();
    TavrolinProcess(const TavrolinProcess&) = delete;
    TavrolinProcess& operator=(const TavrolinProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    void kill();
    // Waits for the end; the exit status, or -signal when a signal ended it.
    int wait();
    std::string out() const;
    std::string err() const;

private:
    std::string m_dir;
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = 0;
};

// The fault VFS's counts of one process as it runs: a file made zeroed here,
// named to the process by TAVROLIN_FAULT_PROGRESS, and mapped by both.
class ProgressFile {
public:
    explicit ProgressFile(const std::string& path);
    ~ProgressFile();
    ProgressFile(const ProgressFile&) = delete;
    ProgressFile& operator=(const ProgressFile&) = delete;

    // The variable that names the file to the process.
    std::pair<std::string, std::string> env() const { return {"TAVROLIN_FAULT_PROGRESS", m_path}; }
    const FaultProgress& counts() const { return *m_counts; }

private:
    std::string m_path;
    FaultProgress* m_counts = nullptr;
};

// The environment that preloads the fault VFS into a tavrolin process
// (`faultVfsEnv(...)` plus the kind and k).
std::vector<std::pair<std::string, std::string>> faultVfsEnv(const std::string& projectPath);

}  // namespace tavrolin::test
