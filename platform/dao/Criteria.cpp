// Parsing the table sources, column names and criteria that callers hand the
// record-set layer. Whatever passes here reaches SQL only as a quoted
// identifier or a bound integer.
#include "platform/dao/Criteria.h"

#include <limits>

#include "tavrolin/String.h"

namespace tavrolin::dao {

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isBareStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
bool isControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

std::wstring_view trimmed(std::wstring_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::string> bracketedName(std::wstring_view s) {
    if (s.size() < 3 || s.front() != L'[' || s.back() != L']') return std::nullopt;
    const std::wstring_view inner = s.substr(1, s.size() - 2);
    for (wchar_t c : inner) {
        if (c == L']' || isControl(c)) return std::nullopt;
    }
    return CString(std::wstring(inner)).toUtf8();
}

// A decimal integer with an optional minus sign, within 64 bits.
std::optional<std::int64_t> decimal(std::wstring_view s) {
    const bool negative = !s.empty() && s.front() == L'-';
    if (negative) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // Accumulate the magnitude as unsigned so that the most negative value,
    // whose magnitude has no positive int64, parses too.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : std::numeric_limits<std::int64_t>::max();
    std::uint64_t magnitude = 0;
    for (wchar_t c : s) {
        if (!isDigit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - L'0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<std::string> parseColumnName(std::wstring_view text) {
    if (!text.empty() && text.front() == L'[') return bracketedName(text);
    if (text.empty() || !isBareStart(text.front())) return std::nullopt;
    for (wchar_t c : text) {
        if (!isBareStart(c) && !isDigit(c)) return std::nullopt;
    }
    return CString(std::wstring(text)).toUtf8();
}

std::optional<std::string> parseTableSource(std::wstring_view text) { return bracketedName(text); }

std::optional<Criterion> parseCriterion(std::wstring_view text) {
    const std::size_t equals = text.find(L'=');
    if (equals == std::wstring_view::npos) return std::nullopt;
    std::optional<std::string> column = parseColumnName(trimmed(text.substr(0, equals)));
    if (!column) return std::nullopt;
    const std::optional<std::int64_t> value = decimal(trimmed(text.substr(equals + 1)));
    if (!value) return std::nullopt;
    return Criterion{std::move(*column), *value};
}

}  // namespace tavrolin::dao
