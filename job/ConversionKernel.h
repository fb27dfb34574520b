// The loops that convert arrays, one per combination of steps, so that each
// is a straight run of floating-point operations the compiler can vectorise.
#pragma once

#include <cstddef>

#include "tavrolin/Units.h"

namespace tavrolin::job {

enum class BasisStep { None = 0, Multiply = 1, Divide = 2 };

using Kernel = void (*)(const double* in, double* out, std::size_t n, const UnitConversion::Steps& k);

// The loop for the steps of `k`: a source row (or a name passed through)
// with its basis step, a target row (or passed through) with its basis step,
// and the division by the target's factor left out when that factor is 1.
Kernel conversionKernel(const UnitConversion::Steps& k);

// How many of the n values are finite: a vectorised test of their exponent
// bits, for counting overflows block by block beside the conversion.
std::size_t countFinite(const double* values, std::size_t n);

}  // namespace tavrolin::job
