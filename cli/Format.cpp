// Text forms of numbers and fields for the tavrolin command.
#include "cli/Format.h"

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tavrolin/MessageBox.h"
#include "tavrolin/Units.h"

namespace tavrolin::cli {

namespace {

// Whether a decimal number (already known to be well formed) that does not
// fit a double is too small rather than too large: the power of ten of its
// first significant digit is negative.
bool isUnderflow(const std::string& text) {
    long long position = 0;  // the power of ten of the digit being read
    bool seenPoint = false, seenDigit = false;
    long long firstDigitPower = 0;
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    long long integerDigits = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenPoint) ++integerDigits;
        if (text[i] != '0' && !seenDigit) {
            seenDigit = true;
            firstDigitPower = position;
        }
        ++position;
    }
    if (!seenDigit) return true;  // zero
    // Digit k (0-based, counting all digits) has the power integerDigits - 1 - k.
    const long long power = integerDigits - 1 - firstDigitPower;
    long long exponent = 0;
    if (i < text.size()) exponent = std::clamp(std::strtoll(text.c_str() + i + 1, nullptr, 10), -1000000000LL, 1000000000LL);
    return power + exponent < 0;
}

}  // namespace

std::string formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

std::string formatReadable(double value, int digits) {
    if (value == NO_VALUE_MARK) return "unset";
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general,
                                      std::clamp(digits, 1, MAX_DIGITS));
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
    const bool negative = text[0] == '-';
    const char* first = text.data() + (text[0] == '+' || text[0] == '-' ? 1 : 0);
    double magnitude = 0.0;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), magnitude, std::chars_format::general);
    if (end != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // A number too large for a double is refused; a tiny one rounds to 0.
        if (!isUnderflow(text)) return false;
        magnitude = 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return std::isfinite(value);
}

bool parseInteger(const std::string& text, long long& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first == last) return false;
    const char* digits = *first == '-' ? first + 1 : first;
    if (digits == last) return false;
    for (const char* p = digits; p != last; ++p)
        if (*p < '0' || *p > '9') return false;
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    return ec == std::errc() && end == last;
}

std::string display(const CString& text) { return escapeForLine(text); }

}  // namespace tavrolin::cli
