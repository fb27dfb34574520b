// The command's reads of a project, through the library's record sets.
#include "job/ProjectQueries.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "job/UnitCheck.h"
#include "platform/dao/Recordset.h"
#include "records/FieldDataSet.h"
#include "records/FieldLibrarySet.h"
#include "records/UOMDefaultsSet.h"

namespace tavrolin::job {

namespace {

// The set ids of TblUOMSetDetail, the one column a run filters on.
class SetIdSet : public CDaoRecordset {
public:
    explicit SetIdSet(CDaoDatabase* db) : CDaoRecordset(db) { m_nFields = 1; }
    CString GetDefaultSQL() override { return L"[TblUOMSetDetail]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[UOMSetID]", m_UOMSetID);
    }
    std::int32_t m_UOMSetID = 0;
};

// Walks `set` from its first row to the end; the number of rows.
long long walk(CDaoRecordset& set, const std::function<void()>& each = {}) {
    set.Open();
    long long n = 0;
    for (; !set.IsEOF(); set.MoveNext()) {
        if (each) each();
        ++n;
    }
    set.Close();
    return n;
}

}  // namespace

namespace {

// A grouped value in text form as an integer column's binding reads it (NULL
// and text that is no number as 0, which is what an unfit value never is:
// the count before has checked every value against its binding).
std::int32_t integerOf(const std::optional<std::string_view>& text) {
    if (!text) return 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    // An integer's text form, the common case, read as such.
    std::int64_t i = 0;
    if (const auto [at, ec] = std::from_chars(begin, end, i); ec == std::errc() && at == end)
        return i >= INT32_MIN && i <= INT32_MAX ? static_cast<std::int32_t>(i) : 0;
    double v = 0;
    const auto [at, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || !(v >= INT32_MIN && v <= INT32_MAX)) return 0;
    return static_cast<std::int32_t>(v);
}

bool isPercent(const CString& unit) { return unit.CompareNoCase(L"Percent") == 0; }

// Names kept once each in `names`, known by their index, looked up by the
// bytes they are stored as. Rows that follow one another often name the same
// one, which is answered without a lookup.
template <class Char>
class NameIndex {
public:
    using View = std::basic_string_view<Char>;
    explicit NameIndex(std::vector<CString>& names) : m_names(names) {}
    // The index of the name stored as `key`, decoded by `decode` the first
    // time it is met.
    template <class Decode>
    std::size_t of(View key, const Decode& decode) {
        if (m_last && key == m_lastKey) return *m_last;
        auto it = m_index.find(key);
        if (it == m_index.end()) {
            m_names.push_back(decode(key));
            it = m_index.emplace(std::basic_string<Char>(key), m_names.size() - 1).first;
        }
        m_lastKey = it->first;
        m_last = it->second;
        return it->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(View v) const { return std::hash<View>()(v); }
    };
    std::vector<CString>& m_names;
    std::unordered_map<std::basic_string<Char>, std::size_t, Hash, std::equal_to<>> m_index;
    View m_lastKey;  // a key of m_index, which its node keeps in place
    std::optional<std::size_t> m_last;
};

// Counts and checks TblFieldLibrary as a run binds it, and reads each field
// type's [UOMBasis] as a run's search finds it: the first library row of
// that id, all from one read. An id read as 0 is both NULL and 0, the first
// of them counting.
long long readFieldTypes(CDaoDatabase& database, ProjectCensus& census) {
    struct Types : CDaoFirstRowVisitor {
        explicit Types(ProjectCensus& census) : census(census), names(census.uomTypes) {}
        void visit(std::optional<std::int32_t> key, std::int64_t row, std::optional<std::string_view> value) override {
            const std::size_t type =
                names.of(value.value_or(std::string_view()), [](std::string_view s) { return CString::fromUtf8(s); });
            const std::int32_t id = key.value_or(0);
            if (id != 0) {
                census.fieldTypes.add(id, static_cast<std::uint32_t>(type));
            } else if (!zeroRow || row < *zeroRow) {
                zeroRow = row;
                census.fieldTypes.set(0, static_cast<std::uint32_t>(type));
            }
        }
        ProjectCensus& census;
        NameIndex<char> names;
        std::optional<std::int64_t> zeroRow;
    } types(census);
    CFieldLibrarySet library(&database);
    return library.CountAndCheckRows(L"[FieldTypeID]", L"[UOMBasis]", types);
}

// A field type's place among the census's [UOMBasis] values.
std::uint32_t uomTypeOf(const ProjectCensus& census, std::int32_t fieldTypeId) {
    const std::uint32_t* type = census.fieldTypes.find(fieldTypeId);
    return type != nullptr ? *type : ProjectCensus::NO_FIELD_TYPE;
}

}  // namespace

ProjectCensus surveyProject(CDaoDatabase& database) {
    ProjectCensus census;
    // The library first, so that the stored values are counted by what their
    // field types name: a project has many field types but few UOM types.
    census.contents.fieldTypes = readFieldTypes(database, census);
    CFieldDataSet data(&database);
    // The stored values are checked, counted and grouped in one read. A
    // unit's text is decoded once, however many groups name it.
    struct Groups : CDaoGroupVisitor {
        explicit Groups(ProjectCensus& census) : census(census), units(census.units) {}
        void visit(const std::vector<std::optional<std::string_view>>& values, long long rows) override {
            if (!values[0]) return;
            const std::size_t unit = units.of(*values[0], [](std::string_view s) { return CString::fromUtf8(s); });
            if (unit == percent.size()) percent.push_back(isPercent(census.units[unit]) ? 1 : 0);
            if (percent[unit] != 0) return;
            std::uint32_t type = 0;
            std::from_chars(values[1]->data(), values[1]->data() + values[1]->size(), type);
            census.groups.push_back({unit, type, rows});
        }
        ProjectCensus& census;
        NameIndex<char> units;
        std::vector<char> percent;  // per unit
    } groups(census);
    census.contents.storedValues =
        data.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, L"[FieldTypeID]",
                               [&](std::int32_t id) { return uomTypeOf(census, id); }, groups);
    return census;
}

ProjectCensus surveyProjectExactly(CDaoDatabase& database) {
    ProjectCensus census;
    census.contents.fieldTypes = readFieldTypes(database, census);
    census.exact = true;

    std::unordered_map<std::uint64_t, std::size_t> index;  // by unit and type
    NameIndex<wchar_t> units(census.units);
    CFieldDataSet data(&database);
    census.contents.storedValues = walk(data, [&] {
        if (data.IsFieldNull(&data.m_UOM) || isPercent(data.m_UOM)) return;
        if (data.IsFieldNull(&data.m_DoubleValue) && data.IsFieldNull(&data.m_LongValue)) return;
        const std::size_t unit = units.of(data.m_UOM, [](std::wstring_view s) { return CString(std::wstring(s)); });
        const std::uint32_t type = uomTypeOf(census, data.m_FieldTypeID);
        auto [it, added] = index.try_emplace(static_cast<std::uint64_t>(unit) << 32 | type, census.groups.size());
        if (added) census.groups.push_back({unit, type, 0});
        ++census.groups[it->second].rows;
    });
    return census;
}

std::vector<std::pair<CString, CString>> readUomSet(CDaoDatabase& database, std::int32_t id) {
    std::vector<std::pair<CString, CString>> pairs;
    CUOMDefaultsSet set(id, &database);
    set.m_strFilter = L"UOMSetID = " + CString(std::to_wstring(id));
    walk(set, [&] { pairs.emplace_back(set.m_UOMType, set.m_Unit); });
    return pairs;
}

std::map<std::int32_t, int> listUomSets(CDaoDatabase& database) {
    std::map<std::int32_t, int> sets;
    SetIdSet set(&database);
    for (const CDaoGroup& g : set.CountGroups({L"[UOMSetID]"})) {
        if (!g.values[0]) continue;
        const std::string id = g.values[0]->toUtf8();
        sets[integerOf(std::string_view(id))] += static_cast<int>(g.count);
    }
    return sets;
}

std::map<std::int32_t, UomSetUnits> countUomSetUnits(CDaoDatabase& database) {
    std::map<std::int32_t, UomSetUnits> sets;
    SetIdSet set(&database);
    for (const CDaoGroup& g : set.CountGroups({L"[UOMSetID]", L"[Unit]"})) {
        if (!g.values[0]) continue;
        const std::string id = g.values[0]->toUtf8();
        UomSetUnits& units = sets[integerOf(std::string_view(id))];
        units.rows += static_cast<int>(g.count);
        // A NULL unit reads as the empty one.
        const CString unit = g.values[1].value_or(CString());
        if (targetUnitUnknown(unit) &&
            std::find(units.unknownUnits.begin(), units.unknownUnits.end(), unit) == units.unknownUnits.end())
            units.unknownUnits.push_back(unit);
    }
    return sets;
}

int countUomSetRows(CDaoDatabase& database, std::int32_t id) {
    CUOMDefaultsSet set(id, &database);
    set.m_strFilter = L"UOMSetID = " + CString(std::to_wstring(id));
    return static_cast<int>(walk(set));
}

void forEachStoredValue(CDaoDatabase& database, const std::function<bool(const StoredValue&)>& visit) {
    struct Type {
        CString name;
        CString uomType;
    };
    std::unordered_map<std::int32_t, Type> types;
    CFieldLibrarySet library(&database);
    walk(library, [&] { types.try_emplace(library.m_FieldTypeID, Type{library.m_FieldName, library.m_UOMBasis}); });

    CFieldDataSet set(&database);
    set.Open();
    for (; !set.IsEOF(); set.MoveNext()) {
        StoredValue v;
        v.fieldId = set.m_FieldID;
        v.fieldTypeId = set.m_FieldTypeID;
        if (auto it = types.find(set.m_FieldTypeID); it != types.end()) {
            v.fieldName = it->second.name;
            v.uomType = it->second.uomType;
        }
        if (!set.IsFieldNull(&set.m_DoubleValue)) v.doubleValue = set.m_DoubleValue;
        if (!set.IsFieldNull(&set.m_LongValue)) v.longValue = set.m_LongValue;
        if (!set.IsFieldNull(&set.m_UOM)) v.unit = set.m_UOM;
        if (!visit(v)) break;
    }
    set.Close();
}

}  // namespace tavrolin::job
