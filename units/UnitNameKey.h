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

// Folds `name` with foldCase, the very folding of CString::MakeUpper, so that
// a key made here equals the key of the index for exactly the names that
// MakeUpper would make equal. ASCII is folded inline; only other characters
// go through the C library.
inline void makeUnitNameKey(std::wstring_view name, UnitNameKey& key) {
    key.length = name.size();
    key.fits = name.size() <= UNIT_NAME_MAX;
    if (!key.fits) return;
    std::uint32_t h = 2166136261u;  // FNV-1a over the folded characters
    for (std::size_t i = 0; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
        else if (c >= 0x80) c = foldCase(c);
        key.text[i] = c;
        h = (h ^ static_cast<std::uint32_t>(c)) * 16777619u;
    }
    key.hash = h;
}

}  // namespace tavrolin
