// Text forms of numbers and fields for the tavrolin command.
#include "cli/Format.h"

#include <cerrno>
#include <charconv>
#include <cmath>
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
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    // Overflow to infinity is refused; a subnormal result is still a number.
    return !(errno == ERANGE && std::isinf(value));
}

std::string display(const CString& text) { return escapeForLine(text); }

}  // namespace tavrolin::cli
