// Conversion by name against its limits, in one binary: our pair of calls
// (userToInternal then internalToUser, each finding its unit by name) against
// the ideal hash (keys folded ahead, one std::unordered_map lookup per unit and
// the multiply-add) and, when built with UDUNITS-2, against that library
// parsing both units at every call and with a converter made ahead.
//
// After the runs it prints each benchmark's time over the ideal's and over
// ours, so the ratios come from one run on one machine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavrolin/MessageBox.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

#ifdef TAVROLIN_WITH_UDUNITS
#include <udunits2.h>
#endif

using namespace tavrolin;

namespace {

// Pairs that a run meets, written as the catalogue and as UDUNITS-2 name them.
struct Pair {
    const wchar_t* from;
    const wchar_t* to;
    const char* utFrom;
    const char* utTo;
};
// clang-format off
const Pair PAIRS[] = {
    {L"F",           L"C",          "degF",                 "degC"},
    {L"psia",        L"bar",        "psi",                  "bar"},
    {L"lb/h",        L"kg/h",       "lb/h",                 "kg/h"},
    {L"BTU/h",       L"kw",         "Btu/h",                "kW"},
    {L"in",          L"mm",         "in",                   "mm"},
    {L"lb/Cubic ft", L"kg/Cubic m", "lb/ft3",               "kg/m3"},
    {L"gal/min",     L"Cubic m/h",  "US_liquid_gallon/min", "m3/h"},
    {L"BTU",         L"KJ",         "Btu",                  "kJ"},
    {L"kmole/h",     L"kmole/s",    "kmol/h",               "kmol/s"},
    {L"kcal/Kg",     L"KJ/kg",      "kcal/kg",              "kJ/kg"},
    {L"atm",         L"kPa",        "atm",                  "kPa"},
    {L"day",         L"h",          "day",                  "h"},
    {L"ft/s",        L"m/s",        "ft/s",                 "m/s"},
    {L"lbf",         L"N",          "lbf",                  "N"},
};
// clang-format on
constexpr std::size_t PAIR_COUNT = std::size(PAIRS);

// The names as a caller holds them: strings read from a project.
struct Names {
    std::vector<CString> from, to;
    Names() {
        for (const Pair& p : PAIRS) {
            from.emplace_back(p.from);
            to.emplace_back(p.to);
        }
    }
};

void BM_ConvertByName(benchmark::State& state) {
    const Names names;
    std::size_t i = 0;
    double v = 42.0;
    for (auto _ : state) {
        v = internalToUser(names.to[i], userToInternal(names.from[i], v, 1.0, 1.0), 1.0, 1.0);
        benchmark::DoNotOptimize(v);
        if (++i == PAIR_COUNT) i = 0, v = 42.0;
    }
}
BENCHMARK(BM_ConvertByName);

void BM_FindUnitIndex(benchmark::State& state) {
    const Names names;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findUnitIndex(names.from[i]));
        if (++i == PAIR_COUNT) i = 0;
    }
}
BENCHMARK(BM_FindUnitIndex);

// The ideal: every name folded once ahead, a hash map from folded name to
// factor and offset, two lookups and the arithmetic per pair.
struct Linear {
    double factor, offset;
};
void BM_IdealHash(benchmark::State& state) {
    std::unordered_map<std::wstring, Linear> rows;
    for (std::size_t r = UNIT_COUNT; r-- > 0;) {  // the earlier row of a name wins
        CString key(UnitCatalogue[r].name);
        rows[key.MakeUpper()] = {UnitCatalogue[r].factor, UnitCatalogue[r].offset};
    }
    std::vector<std::wstring> from, to;
    for (const Pair& p : PAIRS) {
        from.push_back(CString(p.from).MakeUpper());
        to.push_back(CString(p.to).MakeUpper());
    }
    std::size_t i = 0;
    double v = 42.0;
    for (auto _ : state) {
        const Linear& a = rows.find(from[i])->second;
        const Linear& b = rows.find(to[i])->second;
        v = (a.factor * v + a.offset - b.offset) / b.factor;
        benchmark::DoNotOptimize(v);
        if (++i == PAIR_COUNT) i = 0, v = 42.0;
    }
}
BENCHMARK(BM_IdealHash);

void BM_IdealFind(benchmark::State& state) {
    std::unordered_map<std::wstring, std::int32_t> rows;
    for (std::size_t r = UNIT_COUNT; r-- > 0;) rows[CString(UnitCatalogue[r].name).MakeUpper()] = std::int32_t(r);
    std::vector<std::wstring> from;
    for (const Pair& p : PAIRS) from.push_back(CString(p.from).MakeUpper());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rows.find(from[i])->second);
        if (++i == PAIR_COUNT) i = 0;
    }
}
BENCHMARK(BM_IdealFind);

#ifdef TAVROLIN_WITH_UDUNITS
ut_system* unitSystem() {
    static ut_system* system = [] {
        ut_set_error_message_handler(ut_ignore);
        ut_system* s = ut_read_xml(nullptr);
        if (!s) std::fprintf(stderr, "UDUNITS-2: no unit database (%d)\n", ut_get_status());
        return s;
    }();
    return system;
}

// Both units parsed and a converter made at every call, as a program that
// is handed two unit names does it.
void BM_UdunitsParseEveryCall(benchmark::State& state) {
    ut_system* system = unitSystem();
    if (!system) return state.SkipWithError("no UDUNITS-2 database");
    std::size_t i = 0;
    double v = 42.0;
    for (auto _ : state) {
        ut_unit* from = ut_parse(system, PAIRS[i].utFrom, UT_ASCII);
        ut_unit* to = ut_parse(system, PAIRS[i].utTo, UT_ASCII);
        cv_converter* c = ut_get_converter(from, to);
        v = cv_convert_double(c, v);
        benchmark::DoNotOptimize(v);
        cv_free(c);
        ut_free(to);
        ut_free(from);
        if (++i == PAIR_COUNT) i = 0, v = 42.0;
    }
}
BENCHMARK(BM_UdunitsParseEveryCall);

// Converters made once per pair ahead of the loop.
void BM_UdunitsConverterAhead(benchmark::State& state) {
    ut_system* system = unitSystem();
    if (!system) return state.SkipWithError("no UDUNITS-2 database");
    std::vector<cv_converter*> converters;
    for (const Pair& p : PAIRS) {
        ut_unit* from = ut_parse(system, p.utFrom, UT_ASCII);
        ut_unit* to = ut_parse(system, p.utTo, UT_ASCII);
        converters.push_back(ut_get_converter(from, to));
        ut_free(to);
        ut_free(from);
    }
    std::size_t i = 0;
    double v = 42.0;
    for (auto _ : state) {
        v = cv_convert_double(converters[i], v);
        benchmark::DoNotOptimize(v);
        if (++i == PAIR_COUNT) i = 0, v = 42.0;
    }
    for (cv_converter* c : converters) cv_free(c);
}
BENCHMARK(BM_UdunitsConverterAhead);
#endif

// Keeps each benchmark's time per iteration (the median when repeated) for
// the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved results read plainly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool plain = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (plain || median) m_ns[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    void printRatios() const {
        const auto at = [&](const char* name) {
            const auto it = m_ns.find(name);
            return it == m_ns.end() ? 0.0 : it->second;
        };
        const double ours = at("BM_ConvertByName"), ideal = at("BM_IdealHash");
        if (ours <= 0 || ideal <= 0) return;
        std::printf("\nconversion by name, a pair of calls: %.1f ns; ideal hash %.1f ns; ratio %.2f (goal <= 2)\n",
                    ours, ideal, ours / ideal);
        const double find = at("BM_FindUnitIndex"), idealFind = at("BM_IdealFind");
        if (find > 0 && idealFind > 0)
            std::printf("one lookup: findUnitIndex %.1f ns; ideal %.1f ns; ratio %.2f\n", find, idealFind,
                        find / idealFind);
        if (const double parse = at("BM_UdunitsParseEveryCall"); parse > 0)
            std::printf("UDUNITS-2 parsing at every call: %.1f ns, %.1f times ours (goal >= 20)\n", parse,
                        parse / ours);
        if (const double ahead = at("BM_UdunitsConverterAhead"); ahead > 0)
            std::printf("UDUNITS-2 with a converter made ahead: %.1f ns, %.2f times ours\n", ahead, ahead / ours);
    }

private:
    std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv) {
    // A name the catalogue lacks must not stop the benchmark at a message box.
    setMessageHandler([](const CString&, unsigned, unsigned) { return IDOK; });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
