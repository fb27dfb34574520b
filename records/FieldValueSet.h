// The record set a conversion run walks over TblFieldData: only the columns
// the run reads or rewrites, so that a row costs what the run needs of it.
#pragma once

#include <cstdint>

#include "platform/dao/Recordset.h"

namespace tavrolin {

class CFieldValueSet : public CDaoRecordset {
public:
    explicit CFieldValueSet(CDaoDatabase* database = nullptr);
    ~CFieldValueSet() override;

    CString GetDefaultSQL() override;
    void DoFieldExchange(CDaoFieldExchange* fx) override;

    // As CFieldDataSet::openForKey: true when the set is open (on its first
    // row, or at EOF without rows); false when there is no database for `key`
    // (nothing shown), it is not open, or the open failed (a message shown).
    bool openForKey(std::uint32_t key);
    void closeIfOpen();

    // Bound columns, in column order. A write rests on these as stored.
    std::int32_t m_FieldID = 0;
    std::int32_t m_FieldTypeID = 0;
    double m_DoubleValue = 0.0;
    std::int32_t m_LongValue = 0;
    CString m_UOM;
};

}  // namespace tavrolin
