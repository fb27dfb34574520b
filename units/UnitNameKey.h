// The key of a unit name in the name index: the name case-folded into a
// caller's buffer, and its hash, computed in one pass without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavrolin/String.h"

namespace tavrolin {

// No catalogue name is longer; a longer name is in no row, whatever its case.
constexpr std::size_t UNIT_NAME_MAX = 32;

struct UnitNameKey {
    wchar_t text[UNIT_NAME_MAX];
    std::size_t length = 0;
    std::uint32_t hash = 0;
    bool fits = false;  // false: longer than any catalogue name
};

// The hash takes the folded name two characters at a time as one 64-bit word
// w (the first character in the low half; an odd last character alone):
// h = (h ^ w) * UNIT_HASH_MULTIPLIER from unitHashSeed(length), then
// unitHashFinish(h). Every step is a bijection of h, so two names of one
// length that differ in one word never share the state after it.
constexpr std::uint64_t UNIT_HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;

constexpr std::uint64_t unitHashSeed(std::size_t length) { return 0xCBF29CE484222325ull ^ length; }

constexpr std::uint64_t unitHashStep(std::uint64_t h, std::uint64_t word) { return (h ^ word) * UNIT_HASH_MULTIPLIER; }

// Brings the high bits of the state down to the low bits the table uses.
constexpr std::uint32_t unitHashFinish(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// One character folded as foldCase folds it (ASCII inline, the rest through
// the C library), the very folding of CString::MakeUpper.
inline wchar_t foldUnitChar(wchar_t c) {
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - (L'a' - L'A'));
    if (c < 0x80) return c;
    return foldCase(c);
}

inline std::uint64_t unitHashWord(wchar_t first, wchar_t second) {
    return static_cast<std::uint32_t>(first) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(second)) << 32);
}

// Folds `name` into `key` so that a key made here equals the key of the
// index for exactly the names that MakeUpper would make equal.
inline void makeUnitNameKey(std::wstring_view name, UnitNameKey& key) {
    const std::size_t n = name.size();
    key.length = n;
    key.fits = n <= UNIT_NAME_MAX;
    if (!key.fits) return;
    std::uint64_t h = unitHashSeed(n);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const wchar_t a = foldUnitChar(name[i]), b = foldUnitChar(name[i + 1]);
        key.text[i] = a;
        key.text[i + 1] = b;
        h = unitHashStep(h, unitHashWord(a, b));
    }
    if (i < n) {
        const wchar_t a = foldUnitChar(name[i]);
        key.text[i] = a;
        h = unitHashStep(h, static_cast<std::uint32_t>(a));
    }
    key.hash = unitHashFinish(h);
}

}  // namespace tavrolin
