// A SQLite VFS that fails or kills the process at the k-th read, write or sync,
// preloaded into a tavrolin process (LD_PRELOAD) to show how it meets I/O
// faults and sudden death. It wraps the default VFS and makes itself the
// default when the library is loaded. Set by the environment:
//   TAVROLIN_FAULT_KIND    read | write | sync (nothing is injected without it)
//   TAVROLIN_FAULT_AT      k, counted from 1 over the files below
//   TAVROLIN_FAULT_ACTION  error (default): that call fails with SQLite's I/O
//                          error of its kind; kill: the process gets SIGKILL;
//                          full: a write fails as on a full disk (SQLITE_FULL)
//   TAVROLIN_FAULT_PERSIST 1: every call of that kind from the k-th on fails,
//                          as on a full or dying disk
//   TAVROLIN_FAULT_FILE    count only files whose path begins with this
//                          (the project, and so its journal); default: all
//   TAVROLIN_FAULT_COUNTS  a file to which the counts of reads, writes and
//                          syncs are written when the process exits
//   TAVROLIN_FAULT_PROGRESS a file holding a FaultProgress, made by the test,
//                          in which the counts (and the journals deleted)
//                          are kept as they change, for the test to watch
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FaultProgress.h"

namespace {

enum class Kind { None, Read, Write, Sync };

struct Settings {
    Kind kind = Kind::None;
    long long at = 0;
    bool kill = false;
    bool full = false;
    bool persist = false;
    // Straight from the environment: the settings are read by a load-time
    // constructor, before any object of this file with a constructor would be.
    const char* filePrefix = "";
    const char* countsPath = "";
};

Settings g_settings;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
// The counts: in the test's progress file when it names one, else here.
tavrolin::test::FaultProgress g_ownCounts;
tavrolin::test::FaultProgress* g_counts = &g_ownCounts;

struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;  // the wrapped file, in the same allocation after this header
    bool counted;
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// True when this call is to fail; kills the process instead when so asked.
bool faultHere(sqlite3_file* f, Kind kind, std::atomic<long long>& counter) {
    if (!reinterpret_cast<ShimFile*>(f)->counted) return false;
    const long long n = ++counter;
    if (g_settings.kind != kind) return false;
    if (n != g_settings.at && !(g_settings.persist && n > g_settings.at)) return false;
    if (g_settings.kill) ::kill(::getpid(), SIGKILL);
    return true;
}

int shimClose(sqlite3_file* f) {
    sqlite3_file* real = realOf(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int shimRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (faultHere(f, Kind::Read, g_counts->reads)) return SQLITE_IOERR_READ;
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (faultHere(f, Kind::Write, g_counts->writes)) return g_settings.full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) { return realOf(f)->pMethods->xTruncate(realOf(f), size); }
int shimSync(sqlite3_file* f, int flags) {
    if (faultHere(f, Kind::Sync, g_counts->syncs)) return SQLITE_IOERR_FSYNC;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int shimLock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
int shimFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    // No memory-mapped pages: every read goes through xRead, where it is counted.
    (void)f, (void)offset, (void)amount;
    *out = nullptr;
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    (void)f, (void)offset, (void)page;
    return SQLITE_OK;
}

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->real->pMethods = nullptr;
    const std::size_t prefixLength = std::strlen(g_settings.filePrefix);
    shim->counted = prefixLength == 0 || (name != nullptr && std::strncmp(name, g_settings.filePrefix, prefixLength) == 0);
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    f->pMethods = shim->real->pMethods ? &g_methods : nullptr;
    return rc;
}

bool isCountedJournal(const char* name) {
    const std::size_t prefixLength = std::strlen(g_settings.filePrefix);
    const std::size_t length = std::strlen(name);
    return std::strncmp(name, g_settings.filePrefix, prefixLength) == 0 && length >= 8 &&
           std::strcmp(name + length - 8, "-journal") == 0;
}

int shimDelete(sqlite3_vfs*, const char* name, int syncDir) {
    const int rc = g_real->xDelete(g_real, name, syncDir);
    if (rc == SQLITE_OK && name != nullptr && isCountedJournal(name)) ++g_counts->journalsGone;
    return rc;
}
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_real->xFullPathname(g_real, name, size, out);
}
void* shimDlOpen(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void shimDlError(sqlite3_vfs*, int size, char* out) { g_real->xDlError(g_real, size, out); }
void (*shimDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_real->xDlSym(g_real, handle, symbol); }
void shimDlClose(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int shimRandomness(sqlite3_vfs*, int size, char* out) { return g_real->xRandomness(g_real, size, out); }
int shimSleep(sqlite3_vfs*, int micros) { return g_real->xSleep(g_real, micros); }
int shimCurrentTime(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int shimGetLastError(sqlite3_vfs*, int size, char* out) { return g_real->xGetLastError(g_real, size, out); }
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

Kind kindNamed(const char* text) {
    if (text == nullptr) return Kind::None;
    if (std::strcmp(text, "read") == 0) return Kind::Read;
    if (std::strcmp(text, "write") == 0) return Kind::Write;
    if (std::strcmp(text, "sync") == 0) return Kind::Sync;
    return Kind::None;
}

const char* envOr(const char* name, const char* otherwise) {
    const char* v = std::getenv(name);
    return v ? v : otherwise;
}

__attribute__((constructor)) void registerFaultVfs() {
    g_settings.kind = kindNamed(std::getenv("TAVROLIN_FAULT_KIND"));
    g_settings.at = std::atoll(envOr("TAVROLIN_FAULT_AT", "0"));
    g_settings.kill = std::strcmp(envOr("TAVROLIN_FAULT_ACTION", "error"), "kill") == 0;
    g_settings.full = std::strcmp(envOr("TAVROLIN_FAULT_ACTION", "error"), "full") == 0;
    g_settings.persist = std::strcmp(envOr("TAVROLIN_FAULT_PERSIST", "0"), "1") == 0;
    g_settings.filePrefix = envOr("TAVROLIN_FAULT_FILE", "");
    g_settings.countsPath = envOr("TAVROLIN_FAULT_COUNTS", "");
    if (const char* progress = std::getenv("TAVROLIN_FAULT_PROGRESS")) {
        const int fd = ::open(progress, O_RDWR);
        if (fd < 0) std::abort();
        void* shared = ::mmap(nullptr, sizeof(tavrolin::test::FaultProgress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (shared == MAP_FAILED) std::abort();
        // The test made the file zeroed: counts of zero, as constructed.
        g_counts = static_cast<tavrolin::test::FaultProgress*>(shared);
    }

    g_real = sqlite3_vfs_find(nullptr);
    if (g_real == nullptr) std::abort();

    g_methods = sqlite3_io_methods{};
    g_methods.iVersion = 3;
    g_methods.xClose = shimClose;
    g_methods.xRead = shimRead;
    g_methods.xWrite = shimWrite;
    g_methods.xTruncate = shimTruncate;
    g_methods.xSync = shimSync;
    g_methods.xFileSize = shimFileSize;
    g_methods.xLock = shimLock;
    g_methods.xUnlock = shimUnlock;
    g_methods.xCheckReservedLock = shimCheckReservedLock;
    g_methods.xFileControl = shimFileControl;
    g_methods.xSectorSize = shimSectorSize;
    g_methods.xDeviceCharacteristics = shimDeviceCharacteristics;
    g_methods.xShmMap = shimShmMap;
    g_methods.xShmLock = shimShmLock;
    g_methods.xShmBarrier = shimShmBarrier;
    g_methods.xShmUnmap = shimShmUnmap;
    g_methods.xFetch = shimFetch;
    g_methods.xUnfetch = shimUnfetch;

    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "tavrolin-fault";
    g_vfs.xOpen = shimOpen;
    g_vfs.xDelete = shimDelete;
    g_vfs.xAccess = shimAccess;
    g_vfs.xFullPathname = shimFullPathname;
    g_vfs.xDlOpen = shimDlOpen;
    g_vfs.xDlError = shimDlError;
    g_vfs.xDlSym = shimDlSym;
    g_vfs.xDlClose = shimDlClose;
    g_vfs.xRandomness = shimRandomness;
    g_vfs.xSleep = shimSleep;
    g_vfs.xCurrentTime = shimCurrentTime;
    g_vfs.xGetLastError = shimGetLastError;
    g_vfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
    if (sqlite3_vfs_register(&g_vfs, 1) != SQLITE_OK) std::abort();
}

__attribute__((destructor)) void writeFaultCounts() {
    if (*g_settings.countsPath == '\0') return;
    if (std::FILE* out = std::fopen(g_settings.countsPath, "w")) {
        std::fprintf(out, "%lld %lld %lld\n", g_counts->reads.load(), g_counts->writes.load(), g_counts->syncs.load());
        std::fclose(out);
    }
}

}  // namespace
