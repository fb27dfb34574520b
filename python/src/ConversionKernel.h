// The loops that convert arrays, one per combination of steps, so that each
// is a straight run of floating-point operations the compiler can vectorise.
#pragma once

#include "ConversionPlan.h"

namespace tavrolin::python {

enum class BasisStep { None, Multiply, Divide };

// The loop for a conversion whose source is a catalogue row (or passed
// through) with basis step `fromStep`, and whose target is a row (or passed
// through) with `toStep`; `toDivide` is false when the target's factor is 1.
ConversionPlan::Kernel conversionKernel(bool fromRow, BasisStep fromStep, bool toRow, BasisStep toStep,
                                        bool toDivide);

}  // namespace tavrolin::python
