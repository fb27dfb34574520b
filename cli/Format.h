// Text forms of numbers and fields for the tavrolin command.
#pragma once

#include <string>
#include <string_view>

#include "tavrolin/String.h"

namespace tavrolin::cli {

// The shortest decimal form that reads back as the same double (at most 17
// significant digits); "nan", "inf" and "-inf" for the special values.
std::string formatDouble(double value);

// A CSV field: quoted (with quotes doubled) when it holds a comma, a quote or
// a line break.
std::string csvField(std::string_view text);

// Parses a whole argument as a finite decimal number; false when any of it
// is not one.
bool parseDouble(const std::string& text, double& value);

// A wide string for the terminal: UTF-8 with control characters escaped.
std::string display(const CString& text);

}  // namespace tavrolin::cli
