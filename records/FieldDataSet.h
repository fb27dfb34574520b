// The record set over TblFieldData: one stored field value per row, with the
// unit it is stored in.
#pragma once

#include <cstdint>

#include "platform/dao/Recordset.h"

namespace tavrolin {

// The table of the stored field values, which stands for the project when a
// database is opened or locked for a run (DaoOpenOptions::projectTable).
inline constexpr const char* FIELD_DATA_TABLE = "TblFieldData";

class CFieldDataSet : public CDaoRecordset {
public:
    explicit CFieldDataSet(CDaoDatabase* database = nullptr);
    ~CFieldDataSet() override;

    CString GetDefaultSQL() override;
    void DoFieldExchange(CDaoFieldExchange* fx) override;

    // Makes sure the set is open: true when it is (on its first row, or at EOF
    // without rows). An open set answers true for any key and stays on the
    // database it was opened on. False: no database for `key` (nothing shown),
    // the database is not open, or the open failed (a message was shown).
    bool openForKey(std::uint32_t key);
    void closeIfOpen();

    // Bound columns, in column order.
    std::int32_t m_FieldID = 0;
    std::int32_t m_GroupID = 0;
    std::int32_t m_SubGroupIndex = 0;
    std::int32_t m_FieldTypeID = 0;
    double m_DoubleValue = 0.0;
    std::int32_t m_LongValue = 0;
    CString m_UOM;
    CString m_StringValue;
    std::int32_t m_OpFieldID = 0;
};

}  // namespace tavrolin
