// Sets of 64-bit keys, and keys naming indexes, each in one open-addressed
// array, for reads that keep only each key's first row: a new key costs no
// allocation of its own, and a lookup one hash and, mostly, one probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrolin::dao {

// A Long column's value as a key of these sets: NULL under a value that no
// 32-bit key has.
inline std::int64_t keyOrNull(std::optional<std::int32_t> key) {
    return key ? std::int64_t{*key} : std::int64_t{1} << 40;
}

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


// Keys naming indexes into an array kept beside it.
class KeyIndex {
public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    void clear() {
        m_slots.clear();
        m_size = 0;
    }
    // Room for `n` keys without growing.
    void reserve(std::size_t n) {
        std::size_t size = 1024;
        while (size < n * 2) size *= 2;
        if (size > m_slots.size()) rehash(size);
    }
    // The index `key` names, or NONE.
    std::uint32_t find(std::int64_t key) const {
        if (m_slots.empty()) return NONE;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = slotOf(key, mask);; slot = (slot + 1) & mask) {
            const Slot& s = m_slots[slot];
            if (s.index == NONE || s.key == key) return s.index;
        }
    }
    // Makes `key` name `index` unless it names one already; whether it does now.
    bool insert(std::int64_t key, std::uint32_t index) {
        if ((m_size + 1) * 2 > m_slots.size()) rehash(m_slots.empty() ? 1024 : m_slots.size() * 2);
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = slotOf(key, mask);
        while (m_slots[slot].index != NONE) {
            if (m_slots[slot].key == key) return false;
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = {key, index};
        ++m_size;
        return true;
    }

private:
    struct Slot {
        std::int64_t key = 0;
        std::uint32_t index = NONE;
    };
    static std::size_t slotOf(std::int64_t key, std::size_t mask) {
        const auto h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 17) & mask;
    }
    void rehash(std::size_t size) {
        std::vector<Slot> slots(size);
        slots.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& s : slots) {
            if (s.index == NONE) continue;
            std::size_t slot = slotOf(s.key, mask);
            while (m_slots[slot].index != NONE) slot = (slot + 1) & mask;
            m_slots[slot] = s;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
};

}  // namespace tavrolin::dao
