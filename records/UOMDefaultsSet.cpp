// UOM sets: loading, lookup and the cache.
#include "records/UOMDefaultsSet.h"

#include <memory>
#include <string>

#include "host/HostServices.h"
#include "records/OpenSet.h"
#include "tavrolin/MessageBox.h"

namespace tavrolin {

// Loads the type and unit pairs of one UOM set into memory and answers unit lookups from there.
// getUOMSet opens the filtered record set, copies its rows into m_pairs and closes it, so
// lookupUnit reads the array and not the database. One static slot owns the set last asked for.
CUOMDefaultsSet::CUOMDefaultsSet(std::int32_t uomSetId, CDaoDatabase* database)
    : CDaoRecordset(database), m_UOMSetID(uomSetId) {
    // Counts the two DFX calls in DoFieldExchange; UOMSetID is used in the filter but is not
    // bound.
    m_nFields = 2;
    m_nDefaultType = dbOpenDynaset;
}

CUOMDefaultsSet::~CUOMDefaultsSet() { closeIfOpen(); }

CString CUOMDefaultsSet::GetDefaultSQL() { return L"[TblUOMSetDetail]"; }

void CUOMDefaultsSet::DoFieldExchange(CDaoFieldExchange* fx) {
    fx->SetFieldType(CDaoFieldExchange::outputColumn);
    DFX_Text(fx, L"[UOMType]", m_UOMType, 255, AFX_DAO_ENABLE_FIELD_CACHE);
    DFX_Text(fx, L"[Unit]", m_Unit, 255, AFX_DAO_ENABLE_FIELD_CACHE);
}

int CUOMDefaultsSet::openOnCurrentDatabase() {
    if (IsOpen()) return 1;
    CDaoDatabase* database = getCurrentDatabase();
    if (database == nullptr) return 0;
    if (!database->IsOpen()) {
        AfxMessageBox(MSG_DATABASE_NOT_OPEN, MB_OK, 0);
        return 0;
    }
    // The filter is set only for a database the set can open on.
    m_strFilter = L"UOMSetID = " + CString(std::to_wstring(m_UOMSetID));
    // The database is known to be open here, so a 0 from this line means that Open threw a
    // CDaoException and its text was shown.
    return openSetOn(*this, database) ? 1 : 0;
}

// Scans m_pairs in load order and needs no open cursor. When the set could not be opened the array
// is empty, so a lookup ends in the message and an empty string.
CString CUOMDefaultsSet::lookupUnit(CString uomType) {
    for (std::int32_t i = 0; i < m_pairs.count(); ++i) {
        const UOMPair& pair = m_pairs[i];
        if (pair.uomType.CompareNoCase(uomType) == 0) return pair.unit;
    }
    AfxMessageBox(MSG_UNIT_NOT_IN_SET, MB_OK, 0);
    return CString();
}

void CUOMDefaultsSet::closeIfOpen() {
    if (IsOpen()) Close();
}

namespace {
std::unique_ptr<CUOMDefaultsSet>& cachedSet() {
    static std::unique_ptr<CUOMDefaultsSet> slot;
    return slot;
}
}  // namespace

CUOMDefaultsSet* getUOMSet(std::int32_t uomSetId) {
    std::unique_ptr<CUOMDefaultsSet>& slot = cachedSet();
    // Only the id is compared. A set that failed to load is returned again without another try,
    // and a change of current database does not reload it; releaseUOMSetCache forces a fresh load.
    if (slot && slot->m_UOMSetID == uomSetId) return slot.get();
    // Destroys the previous set before the new one is built, so pointers handed out for it end
    // here.
    slot.reset();
    slot = std::make_unique<CUOMDefaultsSet>(uomSetId, nullptr);
    CUOMDefaultsSet* set = slot.get();
    set->openOnCurrentDatabase();
    if (set->IsOpen()) {
        // A load that fails part-way leaves the set cached with the pairs
        // read so far, closed and off its database like a loaded one.
        try {
            while (!set->IsEOF()) {
                set->m_pairs.add(UOMPair{set->m_UOMType, set->m_Unit});
                set->MoveNext();
            }
        } catch (...) {
            // A CDaoException from closing is dropped so that the caller receives the error that
            // stopped the load.
            try {
                set->closeIfOpen();
            } catch (const CDaoException&) {
            }
            set->m_pDatabase = nullptr;
            throw;
        }
        set->closeIfOpen();
        set->m_pDatabase = nullptr;
    }
    return set;
}

void releaseUOMSetCache() { cachedSet().reset(); }

}  // namespace tavrolin
