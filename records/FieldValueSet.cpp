// The conversion run's record set over TblFieldData.
#include "records/FieldValueSet.h"

#include "host/HostServices.h"
#include "records/OpenSet.h"

namespace tavrolin {

// Binds five columns of TblFieldData to members, so that moving through the open set refills them
// row by row. openForKey finds the database for a key and leaves the opening and its messages to
// openSetOn.
CFieldValueSet::CFieldValueSet(CDaoDatabase* database) : CDaoRecordset(database) {
    // Must equal the number of DFX calls in DoFieldExchange, here five.
    m_nFields = 5;
    m_nDefaultType = dbOpenDynaset;
}

CFieldValueSet::~CFieldValueSet() = default;

CString CFieldValueSet::GetDefaultSQL() { return L"[TblFieldData]"; }

void CFieldValueSet::DoFieldExchange(CDaoFieldExchange* fx) {
    fx->SetFieldType(CDaoFieldExchange::outputColumn);
    DFX_Long(fx, L"[FieldID]", m_FieldID, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Long(fx, L"[FieldTypeID]", m_FieldTypeID, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Double(fx, L"[DoubleValue]", m_DoubleValue, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Long(fx, L"[LongValue]", m_LongValue, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Text(fx, L"[UOM]", m_UOM, 255, AFX_DAO_ENABLE_FIELD_CACHE);
}

bool CFieldValueSet::openForKey(std::uint32_t key) {
    // An open set is kept as it is, so another key has no effect until closeIfOpen has run.
    if (IsOpen()) return true;
    return openSetOn(*this, findProjectDatabase(key));
}

void CFieldValueSet::closeIfOpen() {
    if (IsOpen()) Close();
}

}  // namespace tavrolin
