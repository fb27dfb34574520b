// Text forms of numbers and fields for the tavrolin command.
#include "cli/Format.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdlib>

#include "tavrolin/MessageBox.h"

namespace tavrolin::cli {

std::string formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool parseDouble(const std::string& text, double& value) {
    // Decimal numbers only: an optional sign, digits with an optional point,
    // an optional exponent. No hex, no "nan" or "inf", no blanks.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != text.size()) return false;
    errno = 0;
    value = std::strtod(text.c_str(), nullptr);
    // A number too large for a double is refused; a tiny one rounds toward 0.
    return std::isfinite(value);
}

std::string display(const CString& text) { return escapeForLine(text); }

}  // namespace tavrolin::cli
