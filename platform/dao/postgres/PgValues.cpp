// Reading PostgreSQL's text forms into stored values faithfully, and writing
// values as parameters.
#include "platform/dao/postgres/PgValues.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tavrolin::dao::postgres {

namespace {

// Type OIDs, fixed by PostgreSQL's catalogue.
constexpr Oid BYTEA = 17, INT8 = 20, INT2 = 21, INT4 = 23, OID = 26, FLOAT4 = 700, FLOAT8 = 701, NUMERIC = 1700;

bool parseInteger(std::string_view text, std::int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// PostgreSQL writes "Infinity", "-Infinity" and "NaN"; strtod reads them.
double parseReal(const char* text) { return std::strtod(text, nullptr); }

// A numeric's text without a sign, leading zeros, trailing fraction zeros and
// a bare point, so that two spellings of one number compare equal.
std::string canonicalDecimal(std::string_view text, bool& negative) {
    negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
    std::string s(text);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    std::size_t lead = 0;
    while (lead + 1 < s.size() && s[lead] == '0' && s[lead + 1] != '.') ++lead;
    s.erase(0, lead);
    if (s.empty()) s = "0";
    if (s == "0") negative = false;
    return s;
}

// Whether the double `d` is the number that the numeric text names: the
// shortest decimal that reads back as `d` spells that number.
bool doubleNames(double d, std::string_view text) {
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (ec != std::errc()) return false;
    bool a = false, b = false;
    return canonicalDecimal(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), a) ==
               canonicalDecimal(text, b) &&
           a == b;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void readCell(const PGresult* result, int row, int column, Oid type, bool asText, Value& out) {
    out.bytes.clear();
    if (PQgetisnull(result, row, column)) {
        out.type = Value::Type::Null;
        return;
    }
    const char* text = PQgetvalue(result, row, column);
    const std::string_view view(text, static_cast<std::size_t>(PQgetlength(result, row, column)));
    switch (type) {
        case INT2:
        case INT4:
        case INT8:
        case OID:
            out.type = Value::Type::Integer;
            parseInteger(view, out.integer);
            break;
        case FLOAT4:
            // Read as the float it is, so that the double holds it exactly.
            out.type = Value::Type::Real;
            out.real = static_cast<double>(std::strtof(text, nullptr));
            break;
        case FLOAT8:
            out.type = Value::Type::Real;
            out.real = parseReal(text);
            break;
        case NUMERIC: {
            if (parseInteger(view, out.integer)) {
                out.type = Value::Type::Integer;
                break;
            }
            const double d = parseReal(text);
            if (view == "NaN" || (std::isfinite(d) && doubleNames(d, view))) {
                out.type = Value::Type::Real;
                out.real = d;
                break;
            }
            out.type = Value::Type::Text;
            out.bytes.assign(view);
            return;
        }
        case BYTEA: {
            out.type = Value::Type::Blob;
            // The hex form, "\x0a1b...", which servers write by default.
            if (view.size() >= 2 && view[0] == '\\' && view[1] == 'x') {
                for (std::size_t i = 2; i + 1 < view.size(); i += 2)
                    out.bytes += static_cast<char>(hexDigit(view[i]) * 16 + hexDigit(view[i + 1]));
            } else {
                std::size_t length = 0;
                unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
                if (raw != nullptr) {
                    out.bytes.assign(reinterpret_cast<const char*>(raw), length);
                    PQfreemem(raw);
                }
            }
            return;
        }
        default:
            out.type = Value::Type::Text;
            out.bytes.assign(view);
            return;
    }
    if (asText) out.bytes.assign(view);
}

std::optional<std::string> parameterText(const Value& value) {
    switch (value.type) {
        case Value::Type::Null: return std::nullopt;
        case Value::Type::Integer: return std::to_string(value.integer);
        case Value::Type::Real: {
            if (std::isnan(value.real)) return std::string("NaN");
            if (std::isinf(value.real)) return std::string(value.real > 0 ? "Infinity" : "-Infinity");
            char buffer[64];
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.real);
            return std::string(buffer, static_cast<std::size_t>(end - buffer));
        }
        case Value::Type::Text: return value.bytes;
        case Value::Type::Blob: {
            static const char* digits = "0123456789abcdef";
            std::string out = "\\x";
            for (unsigned char c : value.bytes) {
                out += digits[c >> 4];
                out += digits[c & 15];
            }
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace tavrolin::dao::postgres
