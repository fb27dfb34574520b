// The growable array of (UOM type, unit) pairs that a loaded UOM set holds.
#pragma once

#include <cstdint>
#include <memory>

#include "tavrolin/String.h"

namespace tavrolin {

struct UOMPair {
    CString uomType;
    CString unit;
};

inline constexpr const wchar_t* MSG_ARRAY_OUT_OF_BOUNDS = L"Attempted to access array member out-of-bounds";

// Grows by a fixed step of `growBy` slots (0, 10, 20, ...). Every slot of the
// block holds a constructed pair; slots 0 to count - 1 hold the pairs added,
// in the order they were added.
class UOMPairArray {
public:
    UOMPairArray() = default;
    UOMPairArray(const UOMPairArray&) = delete;
    UOMPairArray& operator=(const UOMPairArray&) = delete;

    // Appends a copy of `pair`.
    void add(const UOMPair& pair);

    // Slot `index`, for 0 <= index < count. Any other index is reported with
    // MSG_ARRAY_OUT_OF_BOUNDS and yields an empty pair.
    const UOMPair& operator[](std::int32_t index) const;

    std::int32_t count() const { return m_count; }
    std::int32_t capacity() const { return m_capacity; }
    std::int32_t growBy() const { return m_growBy; }
    bool hasBlock() const { return m_data != nullptr; }

private:
    std::unique_ptr<UOMPair[]> m_data;
    std::int32_t m_capacity = 0;
    std::int32_t m_growBy = 10;
    std::int32_t m_count = 0;
};

}  // namespace tavrolin
