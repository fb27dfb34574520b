// The name index of the unit catalogue: upper-cased name to row position.
#include <map>
#include <string>

#include "units/UnitCatalogue.h"

namespace tavrolin {
namespace {

// One entry per distinct name (586 for the 590 rows). Empty until the first
// lookup, never changed after it, freed when the library is unloaded. Not
// synchronised: lookups come from the host's one calling thread.
std::map<std::wstring, std::int32_t>& nameIndex() {
    static std::map<std::wstring, std::int32_t> index;
    return index;
}

// Keys and lookups are both folded with CString::MakeUpper, so they agree.
void buildIndex(std::map<std::wstring, std::int32_t>& index) {
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) {
        CString key(UnitCatalogue[i].name);
        key.MakeUpper();
        // emplace keeps an existing key: of two rows with one name, the
        // earlier is found.
        index.emplace(std::move(key), static_cast<std::int32_t>(i));
    }
}

}  // namespace

std::int32_t findUnitIndex(CString unit) {
    auto& index = nameIndex();
    if (index.empty()) buildIndex(index);
    unit.MakeUpper();
    const auto it = index.find(unit);
    return it == index.end() ? -1 : it->second;
}

UnitBasis getUnitBasis(CString unit) {
    if (unit.IsEmpty()) return BASIS_NONE;
    const std::int32_t i = findUnitIndex(std::move(unit));
    return i < 0 ? BASIS_NONE : UnitCatalogue[i].basis;
}

std::size_t unitIndexSize() { return nameIndex().size(); }

}  // namespace tavrolin
