// Field type ids and what the census knows of each, in one open-addressed
// array: a project's field library may be as large as its data, and a node
// per id would cost an allocation and a few dozen bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrolin::job {

// Field type id -> index (of the census's [UOMBasis] values, fewer than
// 2^32 - 1 of them). Any id, 0 and negative ones included.
class FieldTypeIndex {
public:
    // Makes `id` name `index` unless it names one already; whether it does now.
    bool add(std::int32_t id, std::uint32_t index) {
        if ((m_size + 1) * 2 > m_slots.size()) grow();
        Slot& slot = slotFor(id);
        if (slot.index != NONE) return false;
        slot = {id, index};
        ++m_size;
        return true;
    }
    // Makes `id` name `index`, whatever it named before.
    void set(std::int32_t id, std::uint32_t index) {
        if (!add(id, index)) slotFor(id).index = index;
    }
    // The index `id` names, or nullptr.
    const std::uint32_t* find(std::int32_t id) const {
        if (m_slots.empty()) return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = slotOf(id, mask);; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.index == NONE) return nullptr;
            if (slot.id == id) return &slot.index;
        }
    }
    std::size_t size() const { return m_size; }

private:
    // An unused slot names no index.
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    struct Slot {
        std::int32_t id = 0;
        std::uint32_t index = NONE;
    };
    static std::size_t slotOf(std::int32_t id, std::size_t mask) {
        const auto h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 20) & mask;
    }
    // The slot of `id`, or the free one where it would go.
    Slot& slotFor(std::int32_t id) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = slotOf(id, mask);
        while (m_slots[at].index != NONE && m_slots[at].id != id) at = (at + 1) & mask;
        return m_slots[at];
    }
    void grow() {
        std::vector<Slot> old(m_slots.empty() ? 1024 : m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot& slot : old)
            if (slot.index != NONE) slotFor(slot.id) = slot;
    }

    std::vector<Slot> m_slots;  // a power of two of them, at most half used
    std::size_t m_size = 0;
};

}  // namespace tavrolin::job
