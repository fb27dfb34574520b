// The record set over TblFieldData.
#include "records/FieldDataSet.h"

#include "host/HostServices.h"
#include "records/OpenSet.h"

namespace tavrolin {

CFieldDataSet::CFieldDataSet(CDaoDatabase* database) : CDaoRecordset(database) {
    // Must equal the number of DFX calls in DoFieldExchange; a column added there needs this count
    // raised with it.
    m_nFields = 9;
    m_nDefaultType = dbOpenDynaset;
}

CFieldDataSet::~CFieldDataSet() = default;

CString CFieldDataSet::GetDefaultSQL() { return L"[TblFieldData]"; }

void CFieldDataSet::DoFieldExchange(CDaoFieldExchange* fx) {
    // Has to come before the DFX calls, since it marks the fields that follow as columns rather
    // than parameters. The field cache keeps a copy of the values read, against which changed
    // fields are found.
    fx->SetFieldType(CDaoFieldExchange::outputColumn);
    DFX_Long(fx, L"[FieldID]", m_FieldID, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Long(fx, L"[GroupID]", m_GroupID, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Long(fx, L"[SubGroupIndex]", m_SubGroupIndex, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Long(fx, L"[FieldTypeID]", m_FieldTypeID, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Double(fx, L"[DoubleValue]", m_DoubleValue, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Long(fx, L"[LongValue]", m_LongValue, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Text(fx, L"[UOM]", m_UOM, 255, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Text(fx, L"[StringValue]", m_StringValue, 255, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Long(fx, L"[OpFieldID]", m_OpFieldID, AFX_DAO_ENABLE_FIELD_CACHE);
}

// The key matters only while the set is closed; to read another project's database, call
// closeIfOpen first.
bool CFieldDataSet::openForKey(std::uint32_t key) {
    if (IsOpen()) return true;
    return openSetOn(*this, findProjectDatabase(key));
}

// May be called repeatedly, or on a set that was not opened.
void CFieldDataSet::closeIfOpen() {
    if (IsOpen()) Close();
}

}  // namespace tavrolin
