// The loops that convert arrays, one per combination of steps, so that each
// is a straight run of floating-point operations the compiler can vectorise.
#pragma once

#include <cstddef>

#include "tavrolin/Units.h"

namespace tavrolin::job {

enum class BasisStep { None = 0, Multiply = 1, Divide = 2 };

using Kernel = void (*)(const double* in, double* out, std::size_t n, const UnitConversion::Steps& k);
// The same loop that also counts, in the same pass, what `Counted` says.
using CountingKernel = std::size_t (*)(const double* in, double* out, std::size_t n, const UnitConversion::Steps& k);
enum class Counted {
    Nothing,
    NotFinite,  // results that are not finite: one test an element
    Overflows,  // finite values whose result is not finite: two tests, for `out` that is `in`
};

// The loop for the steps of `k`: a source row (or a name passed through)
// with its basis step, a target row (or passed through) with its basis step,
// and the division by the target's factor left out when that factor is 1.
Kernel conversionKernel(const UnitConversion::Steps& k);
CountingKernel countingKernel(const UnitConversion::Steps& k, Counted count);

// How many of the n values are not finite.
std::size_t countNotFinite(const double* values, std::size_t n);

}  // namespace tavrolin::job
