// Stored values and bound members: which values a binding holds
// faithfully, how they are moved into the members and back, and how a value
// that does not fit is reported. Shared by the record set's walks and its
// whole-row reads; not part of the installed headers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/Recordset.h"

namespace tavrolin::dao {

inline const char* kindName(CDaoFieldExchange::Kind kind) {
    switch (kind) {
        case CDaoFieldExchange::Kind::Long: return "DFX_Long";
        case CDaoFieldExchange::Kind::Double: return "DFX_Double";
        case CDaoFieldExchange::Kind::Text: return "DFX_Text";
    }
    return "?";
}

// A stored value as a message shows it.
inline std::string describe(const Value& value) {
    char number[64];
    switch (value.type) {
        case Value::Type::Null: return "NULL";
        case Value::Type::Integer: return "INTEGER " + std::to_string(value.integer);
        case Value::Type::Real:
            std::snprintf(number, sizeof number, "%.17g", value.real);
            return std::string("REAL ") + number;
        case Value::Type::Text: {
            constexpr std::size_t shown = 40;
            std::string text = value.bytes.substr(0, shown);
            for (char& c : text) {
                if (static_cast<unsigned char>(c) < 0x20) c = '?';
            }
            return "TEXT '" + text + (value.bytes.size() > shown ? "'..." : "'");
        }
        case Value::Type::Blob: return "BLOB of " + std::to_string(value.bytes.size()) + " bytes";
    }
    return "?";
}

// Whether a stored integer converts to a double and back unchanged.
inline bool exactAsDouble(std::int64_t i) {
    const double d = static_cast<double>(i);
    // 2^63 itself is one past the int64 range, so the check stops short of it.
    return d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == i;
}

inline bool fitsLong(double d) {
    return std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<std::int32_t>::min() &&
           d <= std::numeric_limits<std::int32_t>::max();
}

// Whether a binding of `kind` holds `value` faithfully.
inline bool fits(CDaoFieldExchange::Kind kind, const Value& value) {
    if (value.type == Value::Type::Null) return true;
    switch (kind) {
        case CDaoFieldExchange::Kind::Long:
            return (value.type == Value::Type::Integer && value.integer >= std::numeric_limits<std::int32_t>::min() &&
                    value.integer <= std::numeric_limits<std::int32_t>::max()) ||
                   (value.type == Value::Type::Real && fitsLong(value.real));
        case CDaoFieldExchange::Kind::Double:
            return value.type == Value::Type::Real ||
                   (value.type == Value::Type::Integer && exactAsDouble(value.integer));
        case CDaoFieldExchange::Kind::Text: return value.type != Value::Type::Blob;
    }
    return false;
}

[[noreturn]] inline void mismatch(const std::string& source, RowId row, const CDaoFieldExchange::Binding& binding,
                                  const Value& value) {
    fail(DAO_ERR_DATA_MISMATCH, LAYER_SOURCE,
         "Data type mismatch in " + source + ", row id " + std::to_string(row) + ", column " + binding.column.toUtf8() +
             ": the stored " + describe(value) + " does not fit its " + kindName(binding.kind) + " binding");
}

// Decodes stored UTF-8 into `member`, in place: ASCII, the common case, is
// widened into the member's own buffer without a new allocation.
inline void assignText(CString& member, const std::string& bytes) {
    const std::size_t n = bytes.size();
    member.resize(n);
    wchar_t* out = member.data();
    const char* in = bytes.data();
    unsigned char high = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        high |= c;
        out[i] = static_cast<wchar_t>(c);
    }
    if (high >= 0x80) member = CString::fromUtf8(bytes);
}

// Encodes `member` as UTF-8 into `bytes`, in place: ASCII, the common case,
// is narrowed into the string's own buffer without a new allocation.
inline void assignUtf8(std::string& bytes, const CString& member) {
    for (wchar_t c : member) {
        if (static_cast<std::uint32_t>(c) >= 0x80) {
            bytes = member.toUtf8();
            return;
        }
    }
    bytes.resize(member.size());
    for (std::size_t i = 0; i < member.size(); ++i) bytes[i] = static_cast<char>(member[i]);
}

// Moves one row's values into the bound members, noting which are NULL. A
// value that its binding cannot hold faithfully is reported (as row
// `rowId()`), never rounded or replaced.
template <class RowIdOf>
inline void loadValues(const std::vector<CDaoFieldExchange::Binding>& bindings, const std::vector<Value>& row,
                       std::vector<char>& nulls, const std::string& source, const RowIdOf& rowId) {
    const std::size_t n = bindings.size();
    for (std::size_t i = 0; i < n; ++i) {
        const CDaoFieldExchange::Binding& binding = bindings[i];
        const Value& value = row[i];
        const bool null = value.type == Value::Type::Null;
        nulls[i] = null;
        switch (binding.kind) {
            case CDaoFieldExchange::Kind::Long: {
                auto& member = *static_cast<std::int32_t*>(binding.member);
                if (value.type == Value::Type::Integer && value.integer >= std::numeric_limits<std::int32_t>::min() &&
                    value.integer <= std::numeric_limits<std::int32_t>::max())
                    member = static_cast<std::int32_t>(value.integer);
                else if (null)
                    member = 0;
                else if (value.type == Value::Type::Real && fitsLong(value.real))
                    member = static_cast<std::int32_t>(value.real);
                else
                    mismatch(source, rowId(), binding, value);
                break;
            }
            case CDaoFieldExchange::Kind::Double: {
                auto& member = *static_cast<double*>(binding.member);
                if (value.type == Value::Type::Real)
                    member = value.real;
                else if (null)
                    member = 0.0;
                else if (value.type == Value::Type::Integer && exactAsDouble(value.integer))
                    member = static_cast<double>(value.integer);
                else
                    mismatch(source, rowId(), binding, value);
                break;
            }
            case CDaoFieldExchange::Kind::Text: {
                auto& member = *static_cast<CString*>(binding.member);
                if (null)
                    member.clear();
                else if (value.type != Value::Type::Blob)
                    // Text as stored; a number in the engine's text form.
                    assignText(member, value.bytes);
                else
                    mismatch(source, rowId(), binding, value);
                break;
            }
        }
    }
}


}  // namespace tavrolin::dao
