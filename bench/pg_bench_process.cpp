// Timing a command and the PostgreSQL cluster that serves it.
#include "bench/pg_bench_process.h"

#include "bench/TimedChild.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace bench {

namespace {

struct ProcStat {
    pid_t ppid = 0;
    long long own = 0;       // utime + stime, in clock ticks
    long long children = 0;  // cutime + cstime: children reaped
};

// /proc/PID/stat: the fields after the command's name, which is in
// parentheses and may hold anything, are read from the last ')'. A process
// may end between its listing and this read (the read then fails with
// ESRCH): false, as for any process gone.
bool readStat(pid_t pid, ProcStat& out) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long long v[15] = {};
    fields >> state;
    for (long long& x : v) fields >> x;  // fields 4 to 18
    if (!fields) return false;
    out.ppid = static_cast<pid_t>(v[0]);
    out.own = v[10] + v[11];       // fields 14 and 15
    out.children = v[12] + v[13];  // fields 16 and 17
    return true;
}

double ticks() { return static_cast<double>(sysconf(_SC_CLK_TCK)); }

}  // namespace

std::vector<pid_t> clusterProcesses(pid_t postmaster) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return out;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        ProcStat stat;
        if (readStat(static_cast<pid_t>(pid), stat) && stat.ppid == postmaster) out.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    std::sort(out.begin(), out.end());
    return out;
}

double clusterCpuSeconds(pid_t postmaster) {
    ProcStat main;
    if (!readStat(postmaster, main)) {
        std::fprintf(stderr, "pg_convert_bench: no postmaster of pid %d\n", static_cast<int>(postmaster));
        std::exit(1);
    }
    long long total = main.own + main.children;
    for (pid_t pid : clusterProcesses(postmaster)) {
        ProcStat child;
        if (readStat(pid, child)) total += child.own;
    }
    return static_cast<double>(total) / ticks();
}

Usage runTimed(const std::vector<std::string>& args, pid_t postmaster) {
    const std::vector<pid_t> before = clusterProcesses(postmaster);
    const double serverBefore = clusterCpuSeconds(postmaster);
    const ChildRun run = runChild("pg_convert_bench", args);
    Usage out;
    out.wall = run.wall;
    out.clientCpu = run.cpu;
    out.peakKb = run.peakKb;
    // The command's backends end after it: their time is the cluster's once
    // the postmaster has reaped them.
    for (int i = 0; i < 1000; ++i) {
        const std::vector<pid_t> now = clusterProcesses(postmaster);
        if (std::includes(before.begin(), before.end(), now.begin(), now.end())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    out.serverCpu = clusterCpuSeconds(postmaster) - serverBefore;
    return out;
}

}  // namespace bench
