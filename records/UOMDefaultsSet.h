// A UOM set: the record set over TblUOMSetDetail and the (type, unit) pairs
// loaded from it, with the library's one-slot cache of the last set loaded.
#pragma once

#include <cstdint>

#include "platform/dao/Recordset.h"
#include "records/UOMPairArray.h"

namespace tavrolin {

inline constexpr const wchar_t* MSG_UNIT_NOT_IN_SET = L"Could not find requested Unit String in UOM Set";

class CUOMDefaultsSet : public CDaoRecordset {
public:
    CUOMDefaultsSet(std::int32_t uomSetId, CDaoDatabase* database = nullptr);
    ~CUOMDefaultsSet() override;

    CString GetDefaultSQL() override;
    void DoFieldExchange(CDaoFieldExchange* fx) override;

    // 1 when the set is open afterwards (on the host's current database,
    // filtered to this set's rows), 0 when not; failures as for the field sets.
    int openOnCurrentDatabase();

    // The unit that the loaded set assigns to `uomType` (compared without
    // regard to case; the first pair wins), or an empty string after the
    // message MSG_UNIT_NOT_IN_SET.
    CString lookupUnit(CString uomType);

    void closeIfOpen();

    CString m_UOMType;
    CString m_Unit;
    UOMPairArray m_pairs;
    std::int32_t m_UOMSetID;
};

// The loaded set for `uomSetId`, from the cache when it holds that id, else
// loaded from the host's current database (replacing the set cached before).
// Never null; owned by the cache and valid until a call with another id.
//
// A loaded set keeps its pairs but no cursor: its rows are read and the set
// is closed at once, so it holds no lock on the database and deleting it
// never touches a database that the host has closed since.
CUOMDefaultsSet* getUOMSet(std::int32_t uomSetId);

// Deletes the cached set, if any (also done when the library unloads).
void releaseUOMSetCache();

}  // namespace tavrolin
