// A map from a row's key to a small number (its place in a batch), in one
// open-addressed array that is emptied in constant time: the write group's
// batches look rows up once per update without an allocation per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrolin::dao::postgres {

class RowIndex {
public:
    // The value of `key`, if it is held.
    std::optional<std::uint32_t> find(std::uint64_t key) const {
        if (m_slots.empty()) return std::nullopt;
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) & (m_slots.size() - 1)) {
            const Slot& s = m_slots[slot];
            if (s.epoch != m_epoch) return std::nullopt;
            if (s.key == key) return s.value;
        }
    }
    bool contains(std::uint64_t key) const { return find(key).has_value(); }
    // Holds `value` under `key`, replacing what it held.
    void set(std::uint64_t key, std::uint32_t value) {
        if ((m_size + 1) * 2 > m_slots.size()) grow();
        std::size_t slot = slotOf(key);
        while (m_slots[slot].epoch == m_epoch && m_slots[slot].key != key) slot = (slot + 1) & (m_slots.size() - 1);
        Slot& s = m_slots[slot];
        if (s.epoch != m_epoch) ++m_size;
        s = {key, value, m_epoch};
    }
    // Forgets every key; the array stays.
    void clear() {
        m_size = 0;
        if (++m_epoch == 0) {
            // Once in four billion clears, the stamps start over.
            for (Slot& s : m_slots) s.epoch = 0;
            m_epoch = 1;
        }
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void swap(RowIndex& other) noexcept {
        m_slots.swap(other.m_slots);
        std::swap(m_size, other.m_size);
        std::swap(m_epoch, other.m_epoch);
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t value = 0;
        std::uint32_t epoch = 0;  // the slot is in use when it equals m_epoch
    };
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (m_slots.size() - 1);
    }
    void grow() {
        std::vector<Slot> old(m_slots.empty() ? 2048 : m_slots.size() * 2);
        old.swap(m_slots);
        const std::uint32_t epoch = m_epoch;
        m_size = 0;
        for (Slot& s : m_slots) s.epoch = 0;
        m_epoch = 1;
        for (const Slot& s : old)
            if (s.epoch == epoch) set(s.key, s.value);
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    std::uint32_t m_epoch = 1;
};

}  // namespace tavrolin::dao::postgres
