// Rows held packed: each one's row id, a number its owner gives it and its
// values, in two flat arrays that are reused once they have grown, so that
// keeping a row allocates nothing and costs a few dozen bytes. A write
// group's log of its updates (the number: the UPDATE that writes it) and a
// search's first rows of a large table are held so.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/Engine.h"

namespace tavrolin::dao::sqlite {

// A value as the rows hold it; the bytes of text and blobs point into them
// and stay valid until they are cleared or grow.
struct PackedValue {
    Value::Type type = Value::Type::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view bytes;
};

class PackedRows {
public:
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Forgets every row, keeping the memory for the next ones.
    void clear() {
        m_entries.clear();
        m_bytes.clear();
    }

    // Keeps row `row`, numbered `tag`, holding `values`; with `numberTexts`,
    // a number's bytes, when it has any, as its text form (a number read for
    // a text binding), else numbers alone.
    void append(std::uint64_t tag, RowId row, const std::vector<Value>& values, bool numberTexts = false) {
        m_entries.push_back({row, m_bytes.size()});
        appendCount(tag);
        appendCount(values.size());
        for (const Value& value : values) {
            if (numberTexts && (value.type == Value::Type::Integer || value.type == Value::Type::Real) &&
                !value.bytes.empty()) [[unlikely]] {
                appendNumberText(value);
                continue;
            }
            m_bytes.push_back(static_cast<char>(value.type));
            switch (value.type) {
                case Value::Type::Null: break;
                case Value::Type::Integer: appendRaw(&value.integer, sizeof value.integer); break;
                case Value::Type::Real: appendRaw(&value.real, sizeof value.real); break;
                case Value::Type::Text:
                case Value::Type::Blob:
                    appendCount(value.bytes.size());
                    m_bytes.append(value.bytes);
                    break;
            }
        }
    }

    RowId row(std::size_t i) const { return m_entries[i].row; }
    // Where row `i`'s bytes begin, and how many bytes the rows take: a row
    // can be unpacked from its offset alone (unpackAt), without its entry.
    std::size_t offset(std::size_t i) const { return m_entries[i].offset; }
    std::size_t bytes() const { return m_bytes.size(); }
    std::uint32_t tag(std::size_t i) const {
        std::size_t at = m_entries[i].offset;
        return static_cast<std::uint32_t>(readCount(at));
    }
    std::uint32_t count(std::size_t i) const {
        std::size_t at = m_entries[i].offset;
        readCount(at);
        return static_cast<std::uint32_t>(readCount(at));
    }
    // Gives back the memory that growing left unused.
    void shrink() {
        m_entries.shrink_to_fit();
        m_bytes.shrink_to_fit();
    }

    // Calls visit(k, value) for the values of row `i`, in order.
    template <class Visit>
    void forEachValue(std::size_t i, Visit visit) const {
        std::size_t at = m_entries[i].offset;
        readCount(at);
        const auto count = static_cast<std::uint32_t>(readCount(at));
        for (std::uint32_t k = 0; k < count; ++k) visit(k, next(at));
    }
    // Value `k` of row `i`.
    PackedValue value(std::size_t i, std::uint32_t k) const {
        std::size_t at = m_entries[i].offset;
        readCount(at);
        readCount(at);
        for (std::uint32_t skipped = 0; skipped < k; ++skipped) next(at);
        return next(at);
    }
    // Row `i` into `values`, reusing their capacity.
    void unpack(std::size_t i, std::vector<Value>& values) const { unpackAt(m_entries[i].offset, values); }
    // The row whose bytes begin at `at` into `values`; its number.
    std::uint64_t unpackAt(std::size_t at, std::vector<Value>& values) const {
        const std::uint64_t tag = readCount(at);
        values.resize(readCount(at));
        for (Value& to : values) {
            const PackedValue from = next(at);
            to.type = from.type;
            to.integer = from.integer;
            to.real = from.real;
            to.bytes.assign(from.bytes);
        }
        return tag;
    }
    // Keeps row `i` of `other` as it is, with its number.
    void appendFrom(const PackedRows& other, std::size_t i) {
        const Entry& from = other.m_entries[i];
        const std::size_t end = i + 1 < other.m_entries.size() ? other.m_entries[i + 1].offset : other.m_bytes.size();
        m_entries.push_back({from.row, m_bytes.size()});
        m_bytes.append(other.m_bytes, from.offset, end - from.offset);
    }

private:
    // A row's bytes: its number and how many values it holds, then each
    // value as a type byte and 8 bytes for a number, or its length and its
    // bytes (a number with its text form: type INTEGER_WITH_TEXT or
    // REAL_WITH_TEXT, the 8 bytes, the text's length and bytes); counts and
    // lengths in seven-bit groups, low first (one byte for the short text of
    // a unit).
    static constexpr char INTEGER_WITH_TEXT = 5;
    static constexpr char REAL_WITH_TEXT = 6;
    struct Entry {
        RowId row;
        std::size_t offset;  // of its bytes in m_bytes
    };

    void appendRaw(const void* bytes, std::size_t n) { m_bytes.append(static_cast<const char*>(bytes), n); }
    void appendCount(std::size_t n) {
        do {
            const auto low = static_cast<unsigned char>(n & 0x7F);
            n >>= 7;
            m_bytes.push_back(static_cast<char>(n != 0 ? low | 0x80 : low));
        } while (n != 0);
    }
    std::size_t readCount(std::size_t& at) const {
        std::size_t n = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(m_bytes[at++]);
            n |= static_cast<std::size_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return n;
        }
    }

    // The value at `at`, moving `at` past it.
    PackedValue next(std::size_t& at) const {
        PackedValue value;
        const char type = m_bytes[at++];
        switch (type) {
            case static_cast<char>(Value::Type::Null): break;
            case static_cast<char>(Value::Type::Integer):
                value.type = Value::Type::Integer;
                std::memcpy(&value.integer, m_bytes.data() + at, sizeof value.integer);
                at += sizeof value.integer;
                break;
            case static_cast<char>(Value::Type::Real):
                value.type = Value::Type::Real;
                std::memcpy(&value.real, m_bytes.data() + at, sizeof value.real);
                at += sizeof value.real;
                break;
            case static_cast<char>(Value::Type::Text):
            case static_cast<char>(Value::Type::Blob): {
                value.type = static_cast<Value::Type>(type);
                const std::size_t n = readCount(at);
                value.bytes = std::string_view(m_bytes).substr(at, n);
                at += n;
                break;
            }
            default: return nextNumberText(type, at);
        }
        return value;
    }

    // The rare forms, out of the way of the common ones, which the write
    // group's log meets for every value it applies: a number with its text.
    [[gnu::cold, gnu::noinline]] void appendNumberText(const Value& value) {
        m_bytes.push_back(value.type == Value::Type::Integer ? INTEGER_WITH_TEXT : REAL_WITH_TEXT);
        appendRaw(value.type == Value::Type::Integer ? static_cast<const void*>(&value.integer)
                                                     : static_cast<const void*>(&value.real),
                  sizeof value.integer);
        appendCount(value.bytes.size());
        m_bytes.append(value.bytes);
    }
    [[gnu::cold, gnu::noinline]] PackedValue nextNumberText(char type, std::size_t& at) const {
        PackedValue value;
        if (type == INTEGER_WITH_TEXT) {
            value.type = Value::Type::Integer;
            std::memcpy(&value.integer, m_bytes.data() + at, sizeof value.integer);
        } else {
            value.type = Value::Type::Real;
            std::memcpy(&value.real, m_bytes.data() + at, sizeof value.real);
        }
        at += sizeof value.integer;
        const std::size_t n = readCount(at);
        value.bytes = std::string_view(m_bytes).substr(at, n);
        at += n;
        return value;
    }

    std::vector<Entry> m_entries;
    std::string m_bytes;
};

}  // namespace tavrolin::dao::sqlite
