// The conversion loops. Each element takes exactly the operations of
// userToInternal followed by internalToUser: the linear step (factor times
// value, plus offset), the basis step, the marker test on the internal value,
// the basis step back, the offset taken off and the division by the factor.
#include "ConversionKernel.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <utility>

#include "units/Conversion.h"

namespace tavrolin::job {

namespace {

template <BasisStep Step>
inline double basisStep(double x, double parameter) {
    if constexpr (Step == BasisStep::Multiply) return x * parameter;
    if constexpr (Step == BasisStep::Divide) return x / parameter;
    return x;
}

// ToDivide is false for a target factor of exactly 1, by which a division
// changes no value, bit for bit. Built also for AVX2 (chosen at load time
// where the processor has it); neither build contracts to fused multiply-adds,
// so both give the same bits.
#if defined(__clang__)
// Clang cannot take the address of a cloned template in a constant table.
#define TAVROLIN_VECTOR_CLONES
#else
#define TAVROLIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

template <bool FromRow, BasisStep FromStep, bool ToRow, BasisStep ToStep, bool ToDivide, Counted Count>
TAVROLIN_VECTOR_CLONES std::size_t convertEach(const double* in, double* out, std::size_t n,
                                               const UnitConversion::Steps& k) {
    std::size_t overflows = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = in[i];
        double x = v;
        if constexpr (FromRow) x = basisStep<FromStep>(k.fromFactor * v + k.fromOffset, k.fromBasisBy);
        double y = x;
        if constexpr (ToRow) {
            y = basisStep<ToStep>(x, k.toBasisBy) - k.toOffset;
            if constexpr (ToDivide) y /= k.toFactor;
        }
        // The marker passes each direction unchanged.
        y = x == NO_VALUE ? x : y;
        const double result = v == NO_VALUE ? v : y;
        out[i] = result;
        // Finite: a magnitude of at most the largest double (false for
        // infinities and NaN), a compare that stays in the vector lanes.
        if constexpr (Count == Counted::NotFinite) overflows += !(std::fabs(result) <= DBL_MAX);
        if constexpr (Count == Counted::Overflows)
            overflows += (std::fabs(v) <= DBL_MAX) & !(std::fabs(result) <= DBL_MAX);
    }
    return overflows;
}

template <bool FromRow, BasisStep FromStep, bool ToRow, BasisStep ToStep, bool ToDivide>
void convertAll(const double* in, double* out, std::size_t n, const UnitConversion::Steps& k) {
    convertEach<FromRow, FromStep, ToRow, ToStep, ToDivide, Counted::Nothing>(in, out, n, k);
}

constexpr std::size_t STEPS = 3;

template <bool FromRow, bool ToRow, bool ToDivide, std::size_t... I>
constexpr auto kernelsFor(std::index_sequence<I...>) {
    return std::array<Kernel, sizeof...(I)>{
        &convertAll<FromRow, static_cast<BasisStep>(I / STEPS), ToRow, static_cast<BasisStep>(I % STEPS), ToDivide>...};
}

template <Counted Count, bool FromRow, bool ToRow, bool ToDivide, std::size_t... I>
constexpr auto countingKernelsFor(std::index_sequence<I...>) {
    return std::array<CountingKernel, sizeof...(I)>{
        &convertEach<FromRow, static_cast<BasisStep>(I / STEPS), ToRow, static_cast<BasisStep>(I % STEPS), ToDivide,
                     Count>...};
}

// The loop of the tables `t` for the steps of `k`.
template <class Tables>
auto chosen(const UnitConversion::Steps& k, const Tables& t) {
    const bool fromRow = k.fromLinear, toRow = k.toLinear, toDivide = k.toFactor != 1.0;
    const std::size_t index = static_cast<std::size_t>(k.fromBasis) * STEPS + static_cast<std::size_t>(k.toBasis);
    if (fromRow && toRow) return toDivide ? t.bothRows[index] : t.bothRowsToReference[index];
    if (fromRow) return t.fromOnly[index];
    if (toRow) return toDivide ? t.toOnly[index] : t.toReferenceOnly[index];
    return t.neither;
}

template <class K>
struct KernelTables {
    std::array<K, STEPS * STEPS> bothRows, bothRowsToReference, fromOnly, toOnly, toReferenceOnly;
    K neither;
};

}  // namespace

Kernel conversionKernel(const UnitConversion::Steps& k) {
    constexpr auto steps = std::make_index_sequence<STEPS * STEPS>();
    static constexpr KernelTables<Kernel> tables{
        kernelsFor<true, true, true>(steps),   kernelsFor<true, true, false>(steps),
        kernelsFor<true, false, false>(steps), kernelsFor<false, true, true>(steps),
        kernelsFor<false, true, false>(steps), &convertAll<false, BasisStep::None, false, BasisStep::None, false>};
    return chosen(k, tables);
}

template <Counted Count>
CountingKernel countingKernelOf(const UnitConversion::Steps& k) {
    constexpr auto steps = std::make_index_sequence<STEPS * STEPS>();
    static constexpr KernelTables<CountingKernel> tables{
        countingKernelsFor<Count, true, true, true>(steps),   countingKernelsFor<Count, true, true, false>(steps),
        countingKernelsFor<Count, true, false, false>(steps), countingKernelsFor<Count, false, true, true>(steps),
        countingKernelsFor<Count, false, true, false>(steps),
        &convertEach<false, BasisStep::None, false, BasisStep::None, false, Count>};
    return chosen(k, tables);
}

CountingKernel countingKernel(const UnitConversion::Steps& k, Counted count) {
    return count == Counted::NotFinite ? countingKernelOf<Counted::NotFinite>(k) : countingKernelOf<Counted::Overflows>(k);
}

TAVROLIN_VECTOR_CLONES std::size_t countNotFinite(const double* values, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += !(std::fabs(values[i]) <= DBL_MAX);
    return count;
}

}  // namespace tavrolin::job
