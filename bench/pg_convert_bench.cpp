// Times a conversion run over a large PostgreSQL project against a baseline
// that does the same rewrite in one set-based UPDATE ... FROM a mapping table
// of each stored unit's factor, offset and target unit, in-process. The whole
// command against the server's best for the job is bench/pg_whole.sh.
//
//   pg_convert_bench URI [ROWS]     (default 1000000; bench/pg_run.sh starts a
//                                    throwaway server and passes its URI)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>


#include "records/UOMDefaultsSet.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/TavrolinEntry.h"
#include "units/Conversion.h"

using namespace tavrolin;

namespace {

constexpr std::int32_t SET = 3;
constexpr std::uint32_t KEY = 1;

struct Kind {
    int fieldType;
    const char* uomType;
    const char* unit;
    const char* target;
    double value;
};
// clang-format off
// The same mix of stored units as the SQLite benchmark: each rewrite is
// linear, v * factor + offset, so one mapping row serves a stored unit.
const Kind KINDS[] = {
    {1, "Temperature", "F", "C", 150.0},        {2, "Pressure", "psia", "bar", 120.0},
    {3, "GaugePressure", "psig", "bar(g)", 50.0}, {4, "Flow Rate", "lb/h", "kg/h", 12000.0},
    {4, "Flow Rate", "kmole/h", "kmole/s", 200.0}, {5, "Amount", "lb", "kg", 4000.0},
    {6, "Power", "BTU/h", "kw", 2.5e6},           {7, "MassDensity", "lb/Cubic ft", "kg/Cubic m", 55.0},
    {8, "Length", "in", "mm", 24.0},
};
const char* SET_ROWS[][2] = {
    {"Temperature", "C"}, {"Pressure", "bar"}, {"GaugePressure", "bar(g)"}, {"MassFlowRate", "kg/h"},
    {"MoleFlowRate", "kmole/s"}, {"Mass", "kg"}, {"Power", "kw"}, {"MassDensity", "kg/Cubic m"}, {"Length", "mm"},
};
// clang-format on

std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

double convert(const char* from, const char* to, double v) {
    return internalToUser(CString::fromUtf8(to), userToInternal(CString::fromUtf8(from), v, 1.0, 1.0), 1.0, 1.0);
}

// A fresh TblFieldData of `rows` rows, and VACUUM so that both contenders
// start from the same pages.
void loadFieldData(CDaoDatabase& db, long rows) {
    std::string units = "ARRAY[", types = "ARRAY[", values = "ARRAY[";
    for (std::size_t i = 0; i < std::size(KINDS); ++i) {
        const char* sep = i + 1 < std::size(KINDS) ? "," : "]";
        units += literal(KINDS[i].unit) + sep;
        types += std::to_string(KINDS[i].fieldType) + sep;
        values += std::to_string(KINDS[i].value) + sep;
    }
    const std::string n = std::to_string(std::size(KINDS));
    db.Execute("DROP TABLE IF EXISTS \"TblFieldData\"; CREATE TABLE \"TblFieldData\" (\"FieldID\" integer, \"GroupID\" "
               "integer, \"SubGroupIndex\" integer, \"FieldTypeID\" integer, \"DoubleValue\" double precision, "
               "\"LongValue\" integer, \"UOM\" text, \"StringValue\" text, \"OpFieldID\" integer); "
               "INSERT INTO \"TblFieldData\" SELECT i, i / 100, i % 10, (" + types + ")[i % " + n + " + 1], (" +
               values + ")[i % " + n + " + 1] + i % 7, NULL, (" + units + ")[i % " + n + " + 1], NULL, 0 "
               "FROM generate_series(1, " + std::to_string(rows) + ") AS i");
    db.Execute("VACUUM ANALYZE \"TblFieldData\"");
}

// The resident set size now, in KiB.
long rssKb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pg_convert_bench URI [ROWS]\n");
        return 2;
    }
    const std::string uri = argv[1];
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
#ifndef NDEBUG
    std::printf("WARNING: built with assertions on\n");
#endif
    int messages = 0;
    setMessageHandler([&](const CString&, unsigned, unsigned) {
        ++messages;
        return IDOK;
    });

    CDaoDatabase db;
    db.Open(uri);
    std::string setup =
        "DROP TABLE IF EXISTS \"TblFieldLibrary\", \"TblUOMSetDetail\", \"Mapping\"; "
        "CREATE TABLE \"TblFieldLibrary\" (\"FieldTypeID\" integer, \"FieldName\" text, \"UOMBasis\" text, "
        "\"FieldType\" text); CREATE TABLE \"TblUOMSetDetail\" (\"UOMSetID\" integer, \"UOMType\" text, \"Unit\" text); "
        "CREATE TABLE \"Mapping\" (\"FieldTypeID\" integer, \"FromUnit\" text, \"Factor\" double precision, "
        "\"Offset\" double precision, \"ToUnit\" text);";
    for (const Kind& k : KINDS) {
        setup += "INSERT INTO \"TblFieldLibrary\" VALUES (" + std::to_string(k.fieldType) + ", " + literal(k.uomType) +
                 ", " + literal(k.uomType) + ", 'double');";
        // v -> v * factor + offset, from the library's own conversions.
        const double offset = convert(k.unit, k.target, 0.0);
        const double factor = convert(k.unit, k.target, 1.0) - offset;
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, "%.17g, %.17g", factor, offset);
        setup += "INSERT INTO \"Mapping\" VALUES (" + std::to_string(k.fieldType) + ", " + literal(k.unit) + ", " +
                 numbers + ", " + literal(k.target) + ");";
    }
    for (const auto& r : SET_ROWS)
        setup += "INSERT INTO \"TblUOMSetDetail\" VALUES (" + std::to_string(SET) + ", " + literal(r[0]) + ", " +
                 literal(r[1]) + ");";
    db.Execute(setup);

    // The library's run, as a host calls it.
    loadFieldData(db, rows);
    CHostApp host;
    host.m_pCurrentDatabase = &db;
    host.addProjectDatabase(KEY, &db);
    // The resident size is sampled every 10 ms by a thread of its own, so
    // that the run goes as it would without anyone watching.
    const long rssStart = rssKb();
    std::atomic<long> rssPeak{rssStart};
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running) {
            rssPeak = std::max(rssPeak.load(), rssKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto start = std::chrono::steady_clock::now();
    {
        TavrolinEntry entry;
        entry.tavrolin(KEY, SET);
    }
    db.CommitPending();
    const double library = seconds(start);
    running = false;
    sampler.join();
    releaseUOMSetCache();

    // The baseline: the same rewrite, set-based, in one statement, planned
    // as a good engineer would have it: every table ANALYZEd (so that the
    // small mapping table is hashed, not the data sorted for a merge join)
    // and no JIT compilation of a statement that runs once.
    loadFieldData(db, rows);
    db.Execute("ANALYZE \"Mapping\"; SET jit = off");
    start = std::chrono::steady_clock::now();
    db.Execute("UPDATE \"TblFieldData\" AS d SET \"DoubleValue\" = d.\"DoubleValue\" * m.\"Factor\" + m.\"Offset\", "
               "\"UOM\" = m.\"ToUnit\" FROM \"Mapping\" AS m WHERE d.\"FieldTypeID\" = m.\"FieldTypeID\" AND "
               "d.\"UOM\" = m.\"FromUnit\"");
    const double baseline = seconds(start);

    std::printf("engine: PostgreSQL, rows: %ld\n", rows);
    std::printf("library run:  %.3f s (%.0f ns/row)\n", library, library * 1e9 / rows);
    std::printf("baseline:     %.3f s (%.0f ns/row), one UPDATE ... FROM a mapping table\n", baseline,
                baseline * 1e9 / rows);
    std::printf("ratio:        %.2f\n", library / baseline);
    std::printf("resident size growth during the run: %ld KiB (%.3f bytes/row)\n", rssPeak.load() - rssStart,
                (rssPeak.load() - rssStart) * 1024.0 / rows);
    std::printf("messages shown: %d\n", messages);
    return 0;
}
