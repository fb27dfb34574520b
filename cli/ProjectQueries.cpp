// The command's reads of a project, through the library's record sets.
#include "cli/ProjectQueries.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/dao/Recordset.h"
#include "records/FieldDataSet.h"
#include "records/FieldLibrarySet.h"
#include "records/UOMDefaultsSet.h"

namespace tavrolin::cli {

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
std::int32_t integerOf(const std::optional<CString>& text) {
    if (!text) return 0;
    const std::string s = text->toUtf8();
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || !(v >= INT32_MIN && v <= INT32_MAX)) return 0;
    return static_cast<std::int32_t>(v);
}

bool isPercent(const CString& unit) { return unit.CompareNoCase(L"Percent") == 0; }

// Each field type's [UOMBasis] as a run's search finds it: the first library
// row of that id. One grouped count answers unless an id has rows with
// different types; then a walk tells which comes first.
void readUomTypes(CDaoDatabase& database, ProjectCensus& census) {
    CFieldLibrarySet library(&database);
    bool ambiguous = false;
    for (const CDaoGroup& g : library.CountGroups({L"[FieldTypeID]", L"[UOMBasis]"})) {
        const CString type = g.values[1].value_or(CString());
        auto [it, added] = census.uomTypes.try_emplace(integerOf(g.values[0]), type);
        ambiguous = ambiguous || (!added && it->second != type);
    }
    if (!ambiguous) return;
    census.uomTypes.clear();
    walk(library, [&] { census.uomTypes.try_emplace(library.m_FieldTypeID, library.m_UOMBasis); });
}

}  // namespace

ProjectCensus surveyProject(CDaoDatabase& database) {
    ProjectCensus census;
    CFieldDataSet data(&database);
    // The stored values are checked, counted and grouped in one read.
    std::vector<CDaoGroup> groups;
    census.contents.storedValues = data.CountAndCheckRows({L"[UOM]", L"[FieldTypeID]"}, groups);
    CFieldLibrarySet library(&database);
    census.contents.fieldTypes = library.CountAndCheckRows();
    readUomTypes(database, census);
    for (const CDaoGroup& g : groups) {
        if (!g.values[0] || isPercent(*g.values[0])) continue;
        census.groups.push_back({*g.values[0], integerOf(g.values[1]), g.count});
    }
    return census;
}

ProjectCensus surveyProjectExactly(CDaoDatabase& database) {
    ProjectCensus census;
    CFieldLibrarySet library(&database);
    census.contents.fieldTypes = library.CountAndCheckRows();
    readUomTypes(database, census);
    census.exact = true;

    struct Key {
        CString unit;
        std::int32_t fieldTypeId;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::wstring>()(k.unit) * 31 + std::hash<std::int32_t>()(k.fieldTypeId);
        }
    };
    std::unordered_map<Key, std::size_t, KeyHash> index;
    CFieldDataSet data(&database);
    census.contents.storedValues = walk(data, [&] {
        if (data.IsFieldNull(&data.m_UOM) || isPercent(data.m_UOM)) return;
        if (data.IsFieldNull(&data.m_DoubleValue) && data.IsFieldNull(&data.m_LongValue)) return;
        auto [it, added] = index.try_emplace(Key{data.m_UOM, data.m_FieldTypeID}, census.groups.size());
        if (added) census.groups.push_back({data.m_UOM, data.m_FieldTypeID, 0});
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
    for (const CDaoGroup& g : set.CountGroups({L"[UOMSetID]"}))
        if (g.values[0]) sets[integerOf(g.values[0])] += static_cast<int>(g.count);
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

}  // namespace tavrolin::cli
