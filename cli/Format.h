// Text forms of numbers and fields for the tavrolin command.
#pragma once

#include <string>
#include <string_view>

#include "tavrolin/String.h"

namespace tavrolin::cli {

// The shortest decimal form that reads back as the same double (at most 17
// significant digits); "nan", "inf" and "-inf" for the special values.
std::string formatDouble(double value);

// `value` to `digits` significant digits (1 to 17) for tables that people
// read; the no-value mark (1e35) as the word "unset".
std::string formatReadable(double value, int digits);

constexpr int DEFAULT_DIGITS = 10;
constexpr int MAX_DIGITS = 17;

// A CSV field: quoted (with quotes doubled) when it holds a comma, a quote or
// a line break.
std::string csvField(std::string_view text);

// Parses a whole argument as a finite decimal number (in the C form whatever
// the locale); false when any of it is not one.
bool parseDouble(const std::string& text, double& value);

// Parses a whole argument as a decimal integer: an optional minus sign and
// digits, nothing else (no blanks, no "0x", no "+"); false when it is not one
// or does not fit.
bool parseInteger(const std::string& text, long long& value);

// A wide string for the terminal: UTF-8 with control characters escaped.
std::string display(const CString& text);

}  // namespace tavrolin::cli
