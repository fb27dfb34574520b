// The counts of the fault VFS as a test watching the process reads them while
// it runs: kept in a file that both map, so that the test reacts to what the
// process has done (its k-th write, its n-th commit), never to time.
#pragma once

#include <atomic>

namespace tavrolin::test {

// Laid out at the start of the file named by TAVROLIN_FAULT_PROGRESS, which
// the test creates zeroed and at least this large before the process starts.
struct FaultProgress {
    std::atomic<long long> reads{0};
    std::atomic<long long> writes{0};
    std::atomic<long long> syncs{0};
    // The project's rollback journal deleted: one for each commit of a write
    // transaction in the journal mode DELETE.
    std::atomic<long long> journalsGone{0};
};

static_assert(std::atomic<long long>::is_always_lock_free, "counts shared between processes");

}  // namespace tavrolin::test
