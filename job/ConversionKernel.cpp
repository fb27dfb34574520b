// The conversion loops. Each element takes exactly the operations of
// userToInternal followed by internalToUser: the linear step (factor times
// value, plus offset), the basis step, the marker test on the internal value,
// the basis step back, the offset taken off and the division by the factor.
#include "ConversionKernel.h"

#include <array>
#include <cstdint>
#include <cstring>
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

template <bool FromRow, BasisStep FromStep, bool ToRow, BasisStep ToStep, bool ToDivide>
TAVROLIN_VECTOR_CLONES void convertAll(const double* in, double* out, std::size_t n, const UnitConversion::Steps& k) {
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
        out[i] = v == NO_VALUE ? v : y;
    }
}

constexpr std::size_t STEPS = 3;

template <bool FromRow, bool ToRow, bool ToDivide, std::size_t... I>
constexpr auto kernelsFor(std::index_sequence<I...>) {
    return std::array<Kernel, sizeof...(I)>{
        &convertAll<FromRow, static_cast<BasisStep>(I / STEPS), ToRow, static_cast<BasisStep>(I % STEPS), ToDivide>...};
}

}  // namespace

TAVROLIN_VECTOR_CLONES std::size_t countFinite(const double* values, std::size_t n) {
    constexpr std::uint64_t EXPONENT = 0x7ff0000000000000ULL;
    std::size_t finite = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        finite += (bits & EXPONENT) != EXPONENT;
    }
    return finite;
}

Kernel conversionKernel(const UnitConversion::Steps& k) {
    const bool fromRow = k.fromLinear, toRow = k.toLinear, toDivide = k.toFactor != 1.0;
    const auto fromStep = static_cast<BasisStep>(k.fromBasis), toStep = static_cast<BasisStep>(k.toBasis);
    constexpr auto steps = std::make_index_sequence<STEPS * STEPS>();
    static constexpr auto bothRows = kernelsFor<true, true, true>(steps);
    static constexpr auto bothRowsToReference = kernelsFor<true, true, false>(steps);
    static constexpr auto fromOnly = kernelsFor<true, false, false>(steps);
    static constexpr auto toOnly = kernelsFor<false, true, true>(steps);
    static constexpr auto toReferenceOnly = kernelsFor<false, true, false>(steps);
    const std::size_t index = static_cast<std::size_t>(fromStep) * STEPS + static_cast<std::size_t>(toStep);
    if (fromRow && toRow) return toDivide ? bothRows[index] : bothRowsToReference[index];
    if (fromRow) return fromOnly[index];
    if (toRow) return toDivide ? toOnly[index] : toReferenceOnly[index];
    return &convertAll<false, BasisStep::None, false, BasisStep::None, false>;
}

}  // namespace tavrolin::job
