// The name index of the unit catalogue: case-folded name to row position,
// with the facts of each name that the conversions act on.
#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "units/UnitCatalogue.h"
#include "units/UnitNameKey.h"

namespace tavrolin {
namespace {

// Open addressing with linear probing over a power-of-two table, about half
// full: a lookup folds and hashes the name once into a stack buffer, then
// compares whole keys only where the hashes agree.
constexpr std::size_t SLOTS = 1024;
constexpr std::size_t KEYS = UNIT_COUNT + 2;  // the catalogue's names and two pass-through names

struct Entry {
    const wchar_t* key = nullptr;  // folded; nullptr marks an empty slot
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
    UnitLookup facts;
};

struct NameIndex {
    Entry slots[SLOTS];
    wchar_t keys[KEYS][UNIT_NAME_MAX];
    std::size_t used = 0;           // keys stored
    std::size_t catalogueKeys = 0;  // of those, names of catalogue rows

    Entry* find(const UnitNameKey& k) {
        for (std::size_t s = k.hash & (SLOTS - 1);; s = (s + 1) & (SLOTS - 1)) {
            Entry& e = slots[s];
            if (!e.key) return nullptr;
            if (e.hash == k.hash && e.length == k.length && sameKey(e.key, k.text, k.length)) return &e;
        }
    }

    static bool sameKey(const wchar_t* a, const wchar_t* b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // The entry of `name`, made if it is new; an existing entry is kept, so
    // of two rows with one name the earlier is found.
    Entry& insert(std::wstring_view name, std::int32_t row) {
        UnitNameKey k;
        makeUnitNameKey(name, k);
        if (!k.fits) std::abort();  // a name longer than UNIT_NAME_MAX: a build fault
        if (Entry* e = find(k)) return *e;
        if (used == KEYS) std::abort();  // more names than the index was sized for: a build fault
        std::size_t s = k.hash & (SLOTS - 1);
        while (slots[s].key) s = (s + 1) & (SLOTS - 1);
        wchar_t* stored = keys[used++];
        std::wmemcpy(stored, k.text, k.length);
        Entry& e = slots[s];
        e.key = stored;
        e.hash = k.hash;
        e.length = static_cast<std::uint32_t>(k.length);
        e.facts.index = row;
        e.facts.gauge = isGaugeRow(row);
        return e;
    }
};

std::atomic<bool> indexBuilt{false};

// Fills the index: the catalogue's names in catalogue order, then the
// pass-through names. "Bed Volume" is the name of the row "bed volume",
// which internalToUser still converts through.
[[gnu::noinline]] NameIndex* buildIndex() {
    static NameIndex built;
    for (std::size_t i = 0; i < UNIT_COUNT; ++i) built.insert(UnitCatalogue[i].name, static_cast<std::int32_t>(i));
    built.catalogueKeys = built.used;
    Entry& vessel = built.insert(L"Vessel-Volume", -1);
    vessel.facts.passesToInternal = vessel.facts.passesToUser = true;
    built.insert(L"Bed Volume", -1).facts.passesToInternal = true;
    built.insert(L"% max", -1).facts.passesToInternal = true;
    built.insert(L"Percent", -1).facts.percent = true;
    indexBuilt.store(true, std::memory_order_release);
    return &built;
}

// Built by the first lookup, whichever thread makes it; read-only after.
inline NameIndex& nameIndex() {
    static NameIndex* const index = buildIndex();
    return *index;
}

}  // namespace

UnitLookup findUnit(std::wstring_view unit) {
    NameIndex& index = nameIndex();
    if (unit.empty()) {
        UnitLookup none;
        none.passesToInternal = none.passesToUser = true;
        return none;
    }
    UnitNameKey k;
    makeUnitNameKey(unit, k);
    if (!k.fits) return {};
    const Entry* e = index.find(k);
    return e ? e->facts : UnitLookup{};
}

std::int32_t findUnitIndex(std::wstring_view unit) { return findUnit(unit).index; }

UnitBasis getUnitBasis(std::wstring_view unit) {
    if (unit.empty()) return BASIS_NONE;
    const std::int32_t i = findUnitIndex(unit);
    return i < 0 ? BASIS_NONE : UnitCatalogue[i].basis;
}

std::size_t unitIndexSize() { return indexBuilt.load(std::memory_order_acquire) ? nameIndex().catalogueKeys : 0; }

}  // namespace tavrolin
