// The record set over TblFieldLibrary and its search by field type.
#include "records/FieldLibrarySet.h"

#include <string>

#include "host/HostServices.h"
#include "records/OpenSet.h"

namespace tavrolin {

CFieldLibrarySet::CFieldLibrarySet(CDaoDatabase* database) : CDaoRecordset(database) {
    m_nFields = 4;
    m_nDefaultType = dbOpenDynaset;
}

CFieldLibrarySet::~CFieldLibrarySet() = default;

CString CFieldLibrarySet::GetDefaultSQL() { return L"[TblFieldLibrary]"; }

void CFieldLibrarySet::DoFieldExchange(CDaoFieldExchange* fx) {
    fx->SetFieldType(CDaoFieldExchange::outputColumn);
    DFX_Long(fx, L"[FieldTypeID]", m_FieldTypeID, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Text(fx, L"[FieldName]", m_FieldName, 255, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Text(fx, L"[UOMBasis]", m_UOMBasis, 255, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Text(fx, L"[FieldType]", m_FieldType, 255, AFX_DAO_ENABLE_FIELD_CACHE);
}

bool CFieldLibrarySet::ensureOpen(std::uint32_t key) {
    if (IsOpen()) return true;
    m_foundFieldTypeID.reset();
    return openSetOn(*this, findProjectDatabase(key));
}

bool CFieldLibrarySet::search(std::int32_t fieldTypeId) {
    // The shortcut holds only while the set has not moved since it found the
    // first row of the id: a caller that moved it, even to another row of
    // the same id, gets a new search.
    if (m_foundFieldTypeID == fieldTypeId && moveCount() == m_foundAtMove) return true;
    m_foundFieldTypeID.reset();
    if (IsEOF() && IsBOF()) return false;
    // FindFirst searches from the first row whatever the position, so no
    // MoveFirst is needed before it.
    m_criterion.value = fieldTypeId;
    if (!FindFirst(m_criterion)) return false;
    m_foundFieldTypeID = fieldTypeId;
    m_foundAtMove = moveCount();
    return true;
}

bool CFieldLibrarySet::findFieldType(std::uint32_t key, std::int32_t fieldTypeId) {
    if (!ensureOpen(key)) return false;
    if (fieldTypeId == -1) return true;
    return search(fieldTypeId);
}

bool CFieldLibrarySet::seekFieldType(std::uint32_t key, std::int32_t fieldTypeId) {
    if (!ensureOpen(key)) return false;
    return search(fieldTypeId);
}

void CFieldLibrarySet::closeIfOpen() {
    if (IsOpen()) Close();
    m_foundFieldTypeID.reset();
}

}  // namespace tavrolin
