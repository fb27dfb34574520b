// Times the whole `tavrolin convert` command on a PostgreSQL project against
// the server's best for the same job, one set-based UPDATE ... FROM run by
// psql (the script that bench/set_based_sql.cpp writes), side by side: pairs of runs, the two in turn
// (their order swapped every pair), each on a fresh copy of TblFieldData made
// just before it and not timed. The ratio convert / UPDATE is taken pair by
// pair, for wall time and for CPU time (the command's and the whole
// cluster's), and reported as the median with its range.
//
//   pg_convert_bench URI --project FILE --tavrolin PATH --psql PATH --server-pid PID --script SQL
//                    [--set ID] [--pairs N] [--schema FILE] [--stats] [--show-update] [--also PATH]
//
// --also times a second command (another build's `tavrolin`) as A2 in the
// same rounds, the three in an order that rotates every round, and adds
// A2/B and A/A2: two builds compared side by side, not series apart.
//
// bench/pg_run.sh starts a throwaway server and passes all of this. Before
// anything is timed, both rewrite one copy each and their TblFieldData must
// come out identical. --stats adds where the server's time goes: the
// command's statements as pg_stat_statements counts them (the server must
// preload it), and EXPLAIN (ANALYZE, BUFFERS) of the set-based UPDATE;
// --show-update prints the script. SQL is the script for set ID, run with
// ON_ERROR_STOP; it must run unchanged through libpq too (no psql commands).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/pg_bench_process.h"
#include "bench/pg_bench_project.h"

namespace {

struct Options {
    std::string uri, project, tavrolin, psql, schema = "schema/project.postgres.sql", also, script;
    pid_t serverPid = 0;
    int set = 2;
    int pairs = 7;
    bool stats = false;
    bool showUpdate = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: pg_convert_bench URI --project FILE --tavrolin PATH --psql PATH --server-pid PID --script SQL "
                 "[--set ID] [--pairs N] [--schema FILE] [--stats] [--show-update] [--also PATH]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--project") o.project = value();
        else if (a == "--tavrolin") o.tavrolin = value();
        else if (a == "--psql") o.psql = value();
        else if (a == "--schema") o.schema = value();
        else if (a == "--script") o.script = value();
        else if (a == "--server-pid") o.serverPid = static_cast<pid_t>(std::atol(value().c_str()));
        else if (a == "--set") o.set = std::atoi(value().c_str());
        else if (a == "--pairs") o.pairs = std::atoi(value().c_str());
        else if (a == "--stats") o.stats = true;
        else if (a == "--show-update") o.showUpdate = true;
        else if (a == "--also") o.also = value();
        else if (!a.empty() && a[0] == '-') usage();
        else if (o.uri.empty()) o.uri = a;
        else usage();
    }
    if (o.uri.empty() || o.project.empty() || o.tavrolin.empty() || o.psql.empty() || o.serverPid <= 0 || o.pairs < 1 ||
        o.script.empty())
        usage();
    return o;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "pg_convert_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "1.23 (1.10..1.40)"
std::string spread(const std::vector<double>& v, const char* format = "%.2f") {
    char m[32], lo[32], hi[32];
    std::snprintf(m, sizeof m, format, median(v));
    std::snprintf(lo, sizeof lo, format, *std::min_element(v.begin(), v.end()));
    std::snprintf(hi, sizeof hi, format, *std::max_element(v.begin(), v.end()));
    return std::string(m) + " (" + lo + ".." + hi + ")";
}

void printStatements(bench::PgConn& db) {
    std::printf("\nthe command's statements, by the server's own count (pg_stat_statements), most time first:\n");
    std::printf("%10s %10s %9s %11s %9s %9s %9s  %s\n", "calls", "exec ms", "plan ms", "rows", "blks hit", "blks read",
                "WAL MB", "statement");
    std::printf("%s", db.rows("SELECT lpad(calls::text, 10), lpad(round(total_exec_time)::text, 10), "
                              "lpad(round(total_plan_time)::text, 9), lpad(rows::text, 11), "
                              "lpad(shared_blks_hit::text, 9), lpad(shared_blks_read::text, 9), "
                              "lpad(round(wal_bytes / 1048576.0, 1)::text, 9), "
                              "left(regexp_replace(query, '\\s+', ' ', 'g'), 110) FROM pg_stat_statements "
                              "WHERE dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                              "ORDER BY total_exec_time DESC LIMIT 25")
                          .c_str());
    std::printf("%s", db.rows("SELECT 'all: ' || sum(calls) || ' calls, ' || round(sum(total_exec_time)) || ' ms executing, ' || "
                              "round(sum(total_plan_time)) || ' ms planning, ' || round(sum(wal_bytes) / 1048576.0, 1) || "
                              "' MB of WAL' FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE "
                              "datname = current_database())")
                          .c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
#ifndef NDEBUG
    std::printf("WARNING: built with assertions on\n");
#endif
    bench::PgConn db(o.uri);
    std::printf("server: %s\n", db.scalar("SELECT version()").c_str());
    bench::loadProject(db, o.project, readFile(o.schema));
    const std::string rows = db.scalar("SELECT count(*) FROM \"BenchMasterData\"");
    const std::string types = db.scalar("SELECT count(DISTINCT \"FieldTypeID\") FROM \"TblFieldLibrary\"");
    const std::string script = readFile(o.script);
    const std::string scriptPath = o.script;
    if (o.showUpdate) std::printf("the set-based UPDATE:\n%s", script.c_str());

    const std::vector<std::string> command{o.tavrolin, "convert", o.uri, "--set", std::to_string(o.set), "--quiet"};
    const std::vector<std::string> update{o.psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f", scriptPath, "-d", o.uri};

    // Both do the same job: the same rows come out.
    bench::freshFieldData(db);
    bench::runTimed(command, o.serverPid);
    db.exec("DROP TABLE IF EXISTS \"BenchResultA\"; CREATE TABLE \"BenchResultA\" AS TABLE \"TblFieldData\"");
    bench::freshFieldData(db);
    bench::runTimed(update, o.serverPid);
    const std::string differ =
        db.scalar("SELECT count(*) FROM ((TABLE \"BenchResultA\" EXCEPT ALL TABLE \"TblFieldData\") UNION ALL "
                  "(TABLE \"TblFieldData\" EXCEPT ALL TABLE \"BenchResultA\")) AS x");
    const std::string changed = db.scalar(
        "SELECT count(*) FROM (TABLE \"BenchMasterData\" EXCEPT ALL TABLE \"TblFieldData\") AS x");
    if (differ != "0") {
        std::fprintf(stderr, "pg_convert_bench: the two results differ in %s rows; the first, as stored, A, B:\n%s",
                     differ.c_str(),
                     db.rows("SELECT 'stored', m.*, 'A', a.*, 'B', b.* FROM \"BenchMasterData\" m JOIN \"BenchResultA\" a "
                             "USING (\"FieldID\") JOIN \"TblFieldData\" b USING (\"FieldID\") WHERE (a.*) IS DISTINCT "
                             "FROM (b.*) ORDER BY m.\"FieldID\" LIMIT 5")
                         .c_str());
        return 1;
    }
    db.exec("DROP TABLE \"BenchResultA\"");
    std::printf("project: %s rows, %s field types, UOM set %d: %s rows rewritten, both results identical\n",
                rows.c_str(), types.c_str(), o.set, changed.c_str());
    std::printf("A: %s convert URI --set %d --quiet\nB: psql -f <%s: one UPDATE ... FROM, one transaction, jit off>\n",
                o.tavrolin.c_str(), o.set, o.script.c_str());

    std::vector<std::string> also = command;
    also[0] = o.also;
    if (!o.also.empty()) std::printf("A2: %s convert URI --set %d --quiet\n", o.also.c_str(), o.set);
    std::vector<double> wallA, wallB, cpuA, cpuB, clientA, serverA, serverB, wallRatio, cpuRatio;
    std::vector<double> wallA2, wallRatio2, cpuRatio2, wallAA2, cpuAA2;
    long peakA = 0;
    std::printf("%4s %9s %9s %9s %9s %9s %9s %7s %7s\n", "pair", "A wall", "B wall", "A client", "A server", "B server",
                "A/B wall", "A/B cpu", "load");
    for (int i = 0; i < o.pairs; ++i) {
        // The contenders in an order that rotates every round (with two, it
        // swaps), so that none always runs first or last.
        bench::Usage a, b, a2;
        using Run = std::pair<const std::vector<std::string>*, bench::Usage*>;
        std::vector<Run> runs{{&command, &a}, {&update, &b}};
        if (!o.also.empty()) runs.insert(runs.begin() + 1, Run{&also, &a2});
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const auto& [argv, usage] = runs[(static_cast<std::size_t>(i) + k) % runs.size()];
            bench::freshFieldData(db);
            *usage = bench::runTimed(*argv, o.serverPid);
        }
        if (!o.also.empty()) {
            wallA2.push_back(a2.wall);
            wallRatio2.push_back(a2.wall / b.wall);
            cpuRatio2.push_back(a2.cpu() / b.cpu());
            wallAA2.push_back(a.wall / a2.wall);
            cpuAA2.push_back(a.cpu() / a2.cpu());
        }
        double load = 0;
        if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1) load = 0;
            std::fclose(f);
        }
        wallA.push_back(a.wall);
        wallB.push_back(b.wall);
        cpuA.push_back(a.cpu());
        cpuB.push_back(b.cpu());
        clientA.push_back(a.clientCpu);
        serverA.push_back(a.serverCpu);
        serverB.push_back(b.serverCpu);
        wallRatio.push_back(a.wall / b.wall);
        cpuRatio.push_back(a.cpu() / b.cpu());
        peakA = std::max(peakA, a.peakKb);
        std::printf("%4d %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs %9.2f %7.2f %7.1f\n", i + 1, a.wall, b.wall, a.clientCpu,
                    a.serverCpu, b.serverCpu, wallRatio.back(), cpuRatio.back(), load);
        std::fflush(stdout);
    }
    std::printf("medians of %d pairs (range):\n", o.pairs);
    std::printf("  wall   A %s s, B %s s, A/B %s\n", spread(wallA, "%.3f").c_str(), spread(wallB, "%.3f").c_str(),
                spread(wallRatio).c_str());
    std::printf("  cpu    A %s s (client %s, server %s), B %s s (server %s), A/B %s\n", spread(cpuA, "%.3f").c_str(),
                spread(clientA, "%.3f").c_str(), spread(serverA, "%.3f").c_str(), spread(cpuB, "%.3f").c_str(),
                spread(serverB, "%.3f").c_str(), spread(cpuRatio).c_str());
    if (!o.also.empty()) {
        std::printf("  A2     wall %s s, A2/B wall %s, cpu %s\n", spread(wallA2, "%.3f").c_str(),
                    spread(wallRatio2).c_str(), spread(cpuRatio2).c_str());
        std::printf("  A/A2   wall %s, cpu %s\n", spread(wallAA2).c_str(), spread(cpuAA2).c_str());
    }
    std::printf("  peak resident size of the command: %ld KiB\n", peakA);

    if (o.stats) {
        db.exec("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
        bench::freshFieldData(db);
        db.exec("SELECT pg_stat_statements_reset()");
        bench::runTimed(command, o.serverPid);
        printStatements(db);
        bench::freshFieldData(db);
        std::printf("\nthe set-based UPDATE, EXPLAIN (ANALYZE, BUFFERS, WAL):\n");
        std::string explain = script;
        explain.replace(explain.find("UPDATE"), 6, "EXPLAIN (ANALYZE, BUFFERS, WAL) UPDATE");
        explain.replace(explain.find("COMMIT;"), 7, "ROLLBACK;");
        // The script's last result is the plan; the statements before it
        // answer nothing.
        const std::string::size_type begin = explain.find("EXPLAIN");
        db.exec(explain.substr(0, begin));
        const std::string::size_type end = explain.find("ROLLBACK;");
        std::printf("%s", db.rows(explain.substr(begin, end - begin)).c_str());
        db.exec("ROLLBACK");
    }
    return 0;
}
