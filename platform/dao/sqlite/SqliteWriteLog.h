// A write group's log of its updates: each update's row, the UPDATE that
// writes it and its values, held in two flat arrays that are reused from
// group to group, so that keeping an update allocates nothing and costs a
// few dozen bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/Engine.h"

namespace tavrolin::dao::sqlite {

// A value as the log holds it; the bytes of text and blobs point into the
// log and stay valid until it is cleared or grows.
struct LoggedValue {
    Value::Type type = Value::Type::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view bytes;
};

class WriteLog {
public:
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // Forgets every update, keeping the memory for the next group.
    void clear() {
        m_entries.clear();
        m_bytes.clear();
    }

    // Keeps the update of `row` by UPDATE `shape` to `values`.
    void append(std::uint32_t shape, RowId row, const std::vector<Value>& values) {
        m_entries.push_back({row, m_bytes.size(), shape, static_cast<std::uint32_t>(values.size())});
        for (const Value& value : values) {
            m_bytes.push_back(static_cast<char>(value.type));
            switch (value.type) {
                case Value::Type::Null: break;
                case Value::Type::Integer: appendRaw(&value.integer, sizeof value.integer); break;
                case Value::Type::Real: appendRaw(&value.real, sizeof value.real); break;
                case Value::Type::Text:
                case Value::Type::Blob: {
                    // The length in seven-bit groups, low first: one byte for
                    // the short text of a unit.
                    std::size_t n = value.bytes.size();
                    do {
                        const auto low = static_cast<unsigned char>(n & 0x7F);
                        n >>= 7;
                        m_bytes.push_back(static_cast<char>(n != 0 ? low | 0x80 : low));
                    } while (n != 0);
                    m_bytes.append(value.bytes);
                    break;
                }
            }
        }
    }

    RowId row(std::size_t i) const { return m_entries[i].row; }
    std::uint32_t shape(std::size_t i) const { return m_entries[i].shape; }
    std::uint32_t count(std::size_t i) const { return m_entries[i].count; }

    // Calls visit(k, value) for the values of update `i`, in order.
    template <class Visit>
    void forEachValue(std::size_t i, Visit visit) const {
        const Entry& entry = m_entries[i];
        std::size_t at = entry.offset;
        for (std::uint32_t k = 0; k < entry.count; ++k) visit(k, next(at));
    }
    // Value `k` of update `i`.
    LoggedValue value(std::size_t i, std::uint32_t k) const {
        std::size_t at = m_entries[i].offset;
        for (std::uint32_t skipped = 0; skipped < k; ++skipped) next(at);
        return next(at);
    }

private:
    struct Entry {
        RowId row;
        std::size_t offset;  // of its first value in m_bytes
        std::uint32_t shape;
        std::uint32_t count;  // values
    };

    void appendRaw(const void* bytes, std::size_t n) { m_bytes.append(static_cast<const char*>(bytes), n); }

    // The value at `at`, moving `at` past it.
    LoggedValue next(std::size_t& at) const {
        LoggedValue value;
        value.type = static_cast<Value::Type>(m_bytes[at++]);
        switch (value.type) {
            case Value::Type::Null: break;
            case Value::Type::Integer:
                std::memcpy(&value.integer, m_bytes.data() + at, sizeof value.integer);
                at += sizeof value.integer;
                break;
            case Value::Type::Real:
                std::memcpy(&value.real, m_bytes.data() + at, sizeof value.real);
                at += sizeof value.real;
                break;
            case Value::Type::Text:
            case Value::Type::Blob: {
                std::size_t n = 0;
                for (int shift = 0;; shift += 7) {
                    const auto byte = static_cast<unsigned char>(m_bytes[at++]);
                    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
                    if ((byte & 0x80) == 0) break;
                }
                value.bytes = std::string_view(m_bytes).substr(at, n);
                at += n;
                break;
            }
        }
        return value;
    }

    std::vector<Entry> m_entries;
    std::string m_bytes;
};

}  // namespace tavrolin::dao::sqlite
