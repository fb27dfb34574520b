// The rows of UOM sets, read, added and removed inside a transaction of the
// database through the library's own record sets.
#include "job/UomSetRows.h"

#include <string>

#include "platform/dao/Recordset.h"
#include "records/UOMDefaultsSet.h"

namespace tavrolin::job {

namespace {

// TblUOMSetDetail with the set's id bound too, for adding rows.
class CUOMSetDetailSet : public CDaoRecordset {
public:
    explicit CUOMSetDetailSet(CDaoDatabase* db) : CDaoRecordset(db) { m_nFields = 3; }
    CString GetDefaultSQL() override { return L"[TblUOMSetDetail]"; }
    void DoFieldExchange(CDaoFieldExchange* fx) override {
        fx->SetFieldType(CDaoFieldExchange::outputColumn);
        DFX_Long(fx, L"[UOMSetID]", m_UOMSetID);
        DFX_Text(fx, L"[UOMType]", m_UOMType);
        DFX_Text(fx, L"[Unit]", m_Unit);
    }
    std::int32_t m_UOMSetID = 0;
    CString m_UOMType;
    CString m_Unit;
};

// The run's own set over one UOM set's rows, filtered as the run filters them.
void filterTo(CUOMDefaultsSet& set, std::int32_t id) { set.m_strFilter = L"UOMSetID = " + CString(std::to_wstring(id)); }

}  // namespace

std::vector<std::pair<CString, CString>> readUomSetRows(CDaoDatabase& database, std::int32_t id) {
    std::vector<std::pair<CString, CString>> rows;
    CUOMDefaultsSet set(id, &database);
    filterTo(set, id);
    set.ReadRows([&] { rows.emplace_back(set.m_UOMType, set.m_Unit); });
    return rows;
}

void addUomSetRows(CDaoDatabase& database, std::int32_t id, const std::vector<std::pair<CString, CString>>& rows) {
    CUOMSetDetailSet set(&database);
    set.m_UOMSetID = id;
    for (const auto& [type, unit] : rows) {
        set.m_UOMType = type;
        set.m_Unit = unit;
        set.AddRow();
    }
}

long long deleteUomSetRows(CDaoDatabase& database, std::int32_t id) {
    CUOMDefaultsSet set(id, &database);
    filterTo(set, id);
    return set.DeleteRows();
}

}  // namespace tavrolin::job
