// A set of 64-bit keys in one open-addressed array, for reads that keep
// only each key's first row: a new key costs no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrolin::dao::sqlite {

// The keys met so far.
class KeySet {
public:
    // Whether `key` was not met before; it is from now on.
    bool insert(std::int64_t key) {
        if ((m_size + 1) * 2 > m_slots.size()) grow();
        std::size_t slot = slotOf(key);
        while (m_used[slot] != 0) {
            if (m_slots[slot] == key) return false;
            slot = (slot + 1) & (m_slots.size() - 1);
        }
        m_used[slot] = 1;
        m_slots[slot] = key;
        ++m_size;
        return true;
    }

private:
    std::size_t slotOf(std::int64_t key) const {
        auto h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 17) & (m_slots.size() - 1);
    }
    void grow() {
        std::vector<std::int64_t> slots(m_slots.empty() ? 1024 : m_slots.size() * 2);
        std::vector<unsigned char> used(slots.size(), 0);
        slots.swap(m_slots);
        used.swap(m_used);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (used[i] == 0) continue;
            std::size_t slot = slotOf(slots[i]);
            while (m_used[slot] != 0) slot = (slot + 1) & (m_slots.size() - 1);
            m_used[slot] = 1;
            m_slots[slot] = slots[i];
        }
    }

    std::vector<std::int64_t> m_slots;
    std::vector<unsigned char> m_used;
    std::size_t m_size = 0;
};


}  // namespace tavrolin::dao::sqlite
