// Reading PostgreSQL's text forms into stored values faithfully, and writing
// values as parameters.
#include "platform/dao/postgres/PgValues.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace tavrolin::dao::postgres {

namespace {

using namespace oids;

// Big-endian integers of the binary forms.
std::uint64_t readBig(const char* p, int bytes) {
    // Each byte goes through unsigned char because plain char may be signed, and 0xFF would then
    // spread ones over the higher bytes. At most 8 bytes fit the result; bytes 01 02 give 258.
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
// Fills the buffer from its last byte backwards, so the most significant byte comes first. Only
// the low `bytes` bytes of `v` are written, and `bytes` may be at most 8.
void appendBig(std::string& out, std::uint64_t v, int bytes) {
    char buffer[8];
    for (int i = bytes - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    out.append(buffer, static_cast<std::size_t>(bytes));
}

// True only when the whole text is one integer within 64 bits. "12.5" stops at the point and
// returns false with `out` already set to 12, so callers must go by the result.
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
    // Trailing zeros are dropped only after a point, since "100" would otherwise become "1".
    // "-0012.500" ends as "12.5" with `negative` set.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    std::size_t lead = 0;
    while (lead + 1 < s.size() && s[lead] == '0' && s[lead + 1] != '.') ++lead;
    s.erase(0, lead);
    if (s.empty()) s = "0";
    // Zero has no sign here, so "-0.0" and "0" compare equal.
    if (s == "0") negative = false;
    return s;
}

// Whether the double `d` is the number that the numeric text names: the
// shortest decimal that reads back as `d` spells that number.
bool doubleNames(double d, std::string_view text) {
    // Fixed notation spells out every place of very large and very small doubles, over 300
    // characters at the extremes, so the buffer must be this long.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (ec != std::errc()) return false;
    bool a = false, b = false;
    // "0.10" matches the double's "0.1"; "0.12345678901234567890" does not match
    // "0.12345678901234568", so that numeric stays text.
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

// `out` may be reused from cell to cell: its bytes are cleared first, but the number members keep
// old values unless the new type sets them. Callers must look at `type` before reading a number.
void readCell(const PGresult* result, int row, int column, Oid type, bool asText, Value& out) {
    out.bytes.clear();
    // libpq returns an empty string for a NULL, so only this test tells it from an empty text.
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
            // "42" becomes an Integer, while "42.00" stops at the point and goes on to become the
            // Real 42.
            if (parseInteger(view, out.integer)) {
                out.type = Value::Type::Integer;
                break;
            }
            const double d = parseReal(text);
            // NaN is tested by its text because it is not finite. An infinity, or a number too
            // large for a double, fails the finite test and is kept as Text.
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
                // Two digits make one byte: "\x0a1b" gives the bytes 10 and 27.
                for (std::size_t i = 2; i + 1 < view.size(); i += 2)
                    out.bytes += static_cast<char>(hexDigit(view[i]) * 16 + hexDigit(view[i + 1]));
            } else {
                std::size_t length = 0;
                // The escape form is decoded by libpq into memory of its own, which PQfreemem must
                // release. The length is passed along because the bytes may contain zeros.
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
    // Only the number cases get here; Text and Blob have returned, as their bytes already hold the
    // value.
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
            // Without a format or precision, to_chars picks the shortest spelling that reads back
            // exactly, whatever the locale: 0.1 is sent as "0.1". That takes at most 24
            // characters.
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

bool readsInBinary(Oid type, bool asText) {
    switch (type) {
        case INT2:
        case INT4:
        case INT8:
        case OID:
        case BYTEA:
        case TEXT:
        case VARCHAR:
        case BPCHAR:
        case NAME: return true;
        // A real's text form is PostgreSQL's own, which only the server writes.
        case FLOAT4:
        case FLOAT8: return !asText;
        // Numeric ends here too: its binary form is groups of base-10000 digits, which
        // readBinaryCell does not decode. A type admitted above needs a matching case there, or
        // its raw bytes come out as Text.
        default: return false;
    }
}

void readBinaryCell(const PGresult* result, int row, int column, Oid type, bool asText, Value& out) {
    out.bytes.clear();
    if (PQgetisnull(result, row, column)) {
        out.type = Value::Type::Null;
        return;
    }
    const char* p = PQgetvalue(result, row, column);
    const auto length = static_cast<std::size_t>(PQgetlength(result, row, column));
    switch (type) {
        // The cast to the signed type of the same width restores the sign before widening: FF FE
        // is 65534 unsigned, but -2 as a smallint. An oid is unsigned and keeps its upper half
        // positive.
        case INT2: out.type = Value::Type::Integer; out.integer = static_cast<std::int16_t>(readBig(p, 2)); break;
        case INT4: out.type = Value::Type::Integer; out.integer = static_cast<std::int32_t>(readBig(p, 4)); break;
        case OID: out.type = Value::Type::Integer; out.integer = static_cast<std::uint32_t>(readBig(p, 4)); break;
        case INT8: out.type = Value::Type::Integer; out.integer = static_cast<std::int64_t>(readBig(p, 8)); break;
        case FLOAT4: {
            const auto bits = static_cast<std::uint32_t>(readBig(p, 4));
            float f;
            // The bits are copied rather than converted, since they already are the IEEE form of
            // the float.
            std::memcpy(&f, &bits, sizeof f);
            out.type = Value::Type::Real;
            out.real = static_cast<double>(f);
            return;
        }
        case FLOAT8: {
            const std::uint64_t bits = readBig(p, 8);
            out.type = Value::Type::Real;
            std::memcpy(&out.real, &bits, sizeof out.real);
            return;
        }
        case BYTEA: out.type = Value::Type::Blob; out.bytes.assign(p, length); return;
        default: out.type = Value::Type::Text; out.bytes.assign(p, length); return;
    }
    // An integer's text form is its decimal digits, as PostgreSQL writes them.
    if (asText) {
        char buffer[24];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, out.integer);
        out.bytes.assign(buffer, end);
    }
}

// The block sits above the 16 bits of the offset, so ids sort in physical order: (0,7) is 7 and
// (2,5) is 2 * 65536 + 5 = 131077. The id takes 48 bits and is never negative.
std::int64_t rowIdOfBinaryTid(const char* bytes) {
    const std::uint64_t block = readBig(bytes, 4), offset = readBig(bytes + 4, 2);
    return static_cast<std::int64_t>((block << 16) | offset);
}

void appendBinaryTid(std::string& out, std::int64_t row) {
    const auto bits = static_cast<std::uint64_t>(row);
    appendBig(out, bits >> 16, 4);
    appendBig(out, bits & 0xFFFF, 2);
}

// Must come before the elements of each array; it also resets the object for reuse. The header
// takes 20 bytes, and finish relies on its layout: flag at byte 4, element type at 8, length at
// 12, lower bound at 16.
void BinaryArray::start(Oid element) {
    // One dimension, a flag for NULLs, the element type, then the
    // dimension's length (filled in by finish) and lower bound 1.
    m_bytes.clear();
    m_count = 0;
    m_nulls = false;
    appendBig(m_bytes, 1, 4);
    appendBig(m_bytes, 0, 4);
    appendBig(m_bytes, element, 4);
    appendBig(m_bytes, 0, 4);
    appendBig(m_bytes, 1, 4);
}

// Every element that is not NULL starts here, so the count stays right only if each call is
// followed by exactly `n` bytes of data.
void BinaryArray::length(std::uint32_t n) {
    appendBig(m_bytes, n, 4);
    ++m_count;
}

// A length of -1, all bits set, marks a NULL, and no data follows it.
void BinaryArray::addNull() {
    appendBig(m_bytes, 0xFFFFFFFFu, 4);
    ++m_count;
    m_nulls = true;
}

// The width written must be that of the element type given to start, as with the other fixed-width
// adders.
void BinaryArray::addInt2(std::int16_t v) {
    length(2);
    appendBig(m_bytes, static_cast<std::uint16_t>(v), 2);
}

void BinaryArray::addInt4(std::int32_t v) {
    length(4);
    appendBig(m_bytes, static_cast<std::uint32_t>(v), 4);
}

void BinaryArray::addInt8(std::int64_t v) {
    length(8);
    appendBig(m_bytes, static_cast<std::uint64_t>(v), 8);
}

void BinaryArray::addFloat8(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    length(8);
    appendBig(m_bytes, bits, 8);
}

void BinaryArray::addBytes(std::string_view bytes) {
    length(static_cast<std::uint32_t>(bytes.size()));
    m_bytes.append(bytes);
}

void BinaryArray::addTid(std::int64_t row) {
    length(6);
    appendBinaryTid(m_bytes, row);
}

// Patches the header in place without changing its size. The flag is a big-endian integer in bytes
// 4 to 7, so setting byte 7 makes it 1. The returned reference is to the object's own buffer,
// which the next start or add changes.
const std::string& BinaryArray::finish() {
    std::string count;
    appendBig(count, m_count, 4);
    m_bytes.replace(12, 4, count);
    if (m_nulls) m_bytes[7] = 1;
    return m_bytes;
}

}  // namespace tavrolin::dao::postgres
