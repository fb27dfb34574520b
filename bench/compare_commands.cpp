// Times two whole commands side by side on fresh copies of one project file:
// A and B run in turn (A B A B ...), each on its own copy made just before it
// and not timed, and the ratio A/B is taken pair by pair so that a machine
// whose speed drifts during the call still gives a fair ratio.
//
//   compare_commands [--runs N] [--budget S] [--label TEXT] [--master-b MASTER_B] [--prepare SHELL]
//                    MASTER -- A ARGS... --vs B ARGS...
//
// With --master-b, B works on copies of MASTER_B instead: the same command on
// two shapes of project, side by side. MASTER "-" copies no file: the
// commands work on what --prepare SHELL (run by /bin/sh before each run of
// either command, not timed; "{}" stands for A or B) makes afresh, such as a
// database on a server.
//
// A pair that takes longer than the budget (default 600 s) on its first,
// warming run is not repeated: that run is then the only one counted.
//
// "{}" in a command's arguments (or in a part of one) stands for the copy it
// works on. Prints one
// line: the label; the medians of A and B in wall seconds and the median of
// their ratios with its range; the same for CPU seconds (user and system,
// the children's own accounting); and each command's largest resident size
// (KiB) over its runs.
// Their output is thrown away; a run that exits non-zero (127: it could not
// be started) stops the comparison with its status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/TimedChild.h"

namespace {

struct Outcome {
    double seconds;
    double cpu;
    long peakKb;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: compare_commands [--runs N] [--budget S] [--label TEXT] [--master-b MASTER_B] "
                         "[--prepare SHELL] MASTER -- A ARGS... --vs B ARGS...\n");
    std::exit(2);
}

Outcome runOnce(std::vector<std::string> args, const std::string& work) {
    for (auto& a : args)
        for (std::size_t at = a.find("{}"); at != std::string::npos; at = a.find("{}", at + work.size()))
            a.replace(at, 2, work);
    const bench::ChildRun run = bench::runChild("compare_commands", std::move(args));
    return {run.wall, run.cpu, run.peakKb};
}

// Runs `shell` with "{}" standing for `work`, untimed; a failure stops the
// comparison.
void prepare(std::string shell, const std::string& work) {
    for (std::size_t at = shell.find("{}"); at != std::string::npos; at = shell.find("{}", at + work.size()))
        shell.replace(at, 2, work);
    const pid_t pid = fork();
    if (pid == 0) {
        const int sink = open("/dev/null", O_WRONLY);
        if (sink >= 0) dup2(sink, STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "compare_commands: --prepare failed: %s\n", shell.c_str());
        std::exit(1);
    }
}

struct Spread {
    double median, low, high;
};

Spread spreadOf(const std::vector<double>& v);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Spread spreadOf(const std::vector<double>& v) {
    return {median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    double budget = 600;
    std::string label = "-";
    std::string master, masterB, prepareShell;
    std::vector<std::string> a, b;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--budget" && i + 1 < argc) budget = std::atof(argv[++i]);
        else if (arg == "--label" && i + 1 < argc) label = argv[++i];
        else if (arg == "--master-b" && i + 1 < argc) masterB = argv[++i];
        else if (arg == "--prepare" && i + 1 < argc) prepareShell = argv[++i];
        else if (master.empty()) master = arg;
        else usage();
    }
    for (std::vector<std::string>* side = &a; i < argc; ++i) {
        if (std::string(argv[i]) == "--vs") side = &b;
        else side->push_back(argv[i]);
    }
    if (master.empty() || a.empty() || b.empty()) usage();

    if (masterB.empty()) masterB = master;
    const bool files = master != "-";
    const std::filesystem::path workA = files ? master + ".a.db" : "a", workB = files ? masterB + ".b.db" : "b";
    const auto fresh = [&](const std::filesystem::path& work) {
        const std::string& from = work == workA ? master : masterB;
        if (files) std::filesystem::copy_file(from, work, std::filesystem::copy_options::overwrite_existing);
        if (!prepareShell.empty()) prepare(prepareShell, work.string());
    };
    std::vector<double> timesA, timesB, ratios, cpuA, cpuB, cpuRatios;
    long peakA = 0, peakB = 0;
    for (int r = 0; r <= runs; ++r) {  // run 0 warms the page cache and is not counted
        fresh(workA);
        const Outcome oa = runOnce(a, workA.string());
        fresh(workB);
        const Outcome ob = runOnce(b, workB.string());
        if (r == 0 && oa.seconds + ob.seconds <= budget) continue;
        timesA.push_back(oa.seconds);
        timesB.push_back(ob.seconds);
        ratios.push_back(oa.seconds / ob.seconds);
        cpuA.push_back(oa.cpu);
        cpuB.push_back(ob.cpu);
        cpuRatios.push_back(ob.cpu > 0 ? oa.cpu / ob.cpu : 0.0);
        peakA = std::max(peakA, oa.peakKb);
        peakB = std::max(peakB, ob.peakKb);
        if (r == 0) break;
    }
    if (files) {
        std::filesystem::remove(workA);
        std::filesystem::remove(workB);
    }
    const Spread wall = spreadOf(ratios), cpu = spreadOf(cpuRatios);
    std::printf("%s  wall A %.3f s  B %.3f s  ratio %.2f (%.2f..%.2f)  cpu A %.3f s  B %.3f s  ratio %.2f (%.2f..%.2f)"
                "  peak A %ld KiB  B %ld KiB\n",
                label.c_str(), median(timesA), median(timesB), wall.median, wall.low, wall.high, median(cpuA),
                median(cpuB), cpu.median, cpu.low, cpu.high, peakA, peakB);
    return 0;
}
