// The command's own record sets over a project's tables.
#include "cli/ProjectQueries.h"

#include <string>
#include <unordered_map>

#include "platform/dao/Recordset.h"

namespace tavrolin::cli {

namespace {

class SetListSet : public CDaoRecordset {
public:
    explicit SetListSet(CDaoDatabase* db) : CDaoRecordset(db) { m_nFields = 1; }
    CString GetDefaultSQL() override { return L"[TblUOMSetDetail]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[UOMSetID]", m_UOMSetID);
    }
    std::int32_t m_UOMSetID = 0;
};

class ValueSet : public CDaoRecordset {
public:
    explicit ValueSet(CDaoDatabase* db) : CDaoRecordset(db) { m_nFields = 5; }
    CString GetDefaultSQL() override { return L"[TblFieldData]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[FieldID]", m_FieldID);
        DFX_Long(fx, L"[FieldTypeID]", m_FieldTypeID);
        DFX_Double(fx, L"[DoubleValue]", m_DoubleValue);
        DFX_Long(fx, L"[LongValue]", m_LongValue);
        DFX_Text(fx, L"[UOM]", m_UOM);
    }
    std::int32_t m_FieldID = 0;
    std::int32_t m_FieldTypeID = 0;
    double m_DoubleValue = 0.0;
    std::int32_t m_LongValue = 0;
    CString m_UOM;
};

class TypeSet : public CDaoRecordset {
public:
    explicit TypeSet(CDaoDatabase* db) : CDaoRecordset(db) { m_nFields = 3; }
    CString GetDefaultSQL() override { return L"[TblFieldLibrary]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[FieldTypeID]", m_FieldTypeID);
        DFX_Text(fx, L"[FieldName]", m_FieldName);
        DFX_Text(fx, L"[UOMBasis]", m_UOMBasis);
    }
    std::int32_t m_FieldTypeID = 0;
    CString m_FieldName;
    CString m_UOMBasis;
};

class CountSet : public CDaoRecordset {
public:
    explicit CountSet(CDaoDatabase* db) : CDaoRecordset(db) { m_nFields = 1; }
    CString GetDefaultSQL() override { return L"[TblFieldData]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[FieldTypeID]", m_FieldTypeID);
    }
    std::int32_t m_FieldTypeID = 0;
};

}  // namespace

std::map<std::int32_t, int> listUomSets(CDaoDatabase& database) {
    std::map<std::int32_t, int> sets;
    SetListSet set(&database);
    set.Open();
    for (; !set.IsEOF(); set.MoveNext()) {
        if (!set.IsFieldNull(&set.m_UOMSetID)) ++sets[set.m_UOMSetID];
    }
    set.Close();
    return sets;
}

void forEachStoredValue(CDaoDatabase& database, const std::function<bool(const StoredValue&)>& visit) {
    struct Type {
        CString name;
        CString uomType;
    };
    std::unordered_map<std::int32_t, Type> types;
    {
        TypeSet set(&database);
        set.Open();
        for (; !set.IsEOF(); set.MoveNext()) types.try_emplace(set.m_FieldTypeID, Type{set.m_FieldName, set.m_UOMBasis});
        set.Close();
    }
    ValueSet set(&database);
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

long long countStoredValues(CDaoDatabase& database) {
    CountSet set(&database);
    set.Open();
    long long n = 0;
    for (; !set.IsEOF(); set.MoveNext()) ++n;
    set.Close();
    return n;
}

}  // namespace tavrolin::cli
