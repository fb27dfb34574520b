// Unit names as other unit tools and habits spell them (degF, lbm, m3/h,
// EUR), each with the catalogue name of the same unit: for "did you mean"
// only, never a name that a conversion or a lookup accepts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrolin {

struct ForeignUnitName {
    std::wstring_view foreign;  // as typed elsewhere; no catalogue name matches it
    std::wstring_view ours;     // the catalogue's name of that unit
};

// Every spelling the table knows, grouped by quantity; i < foreignUnitNameCount().
std::size_t foreignUnitNameCount();
const ForeignUnitName& foreignUnitName(std::size_t i);

// The catalogue name for `typed` when it is a spelling of the table,
// compared without regard to letter case as the catalogue's names are.
std::optional<std::wstring_view> catalogueNameFor(std::wstring_view typed);

}  // namespace tavrolin
