// One whole command timed as a child process: its wall time, its own CPU
// time, and the CPU time the PostgreSQL cluster spent meanwhile, so that work
// moved from the client to the server (or back) is seen on both sides.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct Usage {
    double wall = 0;       // s, from fork to exit
    double clientCpu = 0;  // s, user and system time of the command and its children
    double serverCpu = 0;  // s, user and system time of every process of the cluster
    long peakKb = 0;       // the command's largest resident size
    double cpu() const { return clientCpu + serverCpu; }
};

// CPU seconds the cluster whose postmaster is `postmaster` has used so far:
// the postmaster and its live children, and its children that have ended
// (which the kernel adds to the postmaster's own account once it reaps them).
double clusterCpuSeconds(pid_t postmaster);

// The processes the postmaster runs now (backends, the WAL writer, ...).
std::vector<pid_t> clusterProcesses(pid_t postmaster);

// Runs `args` (args[0] found on PATH) with its output thrown away and times
// it. Before the cluster's CPU time is read again, the backends the command
// started are waited for until they are gone (the server ends a backend a
// little after its client goes). Exits the program when the command fails.
Usage runTimed(const std::vector<std::string>& args, pid_t postmaster);

}  // namespace bench
