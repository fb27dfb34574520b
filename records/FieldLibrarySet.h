// The record set over TblFieldLibrary: one row per field type, naming the
// unit-of-measure type of the fields of that type.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dao/Recordset.h"

namespace tavrolin {

class CFieldLibrarySet : public CDaoRecordset {
public:
    explicit CFieldLibrarySet(CDaoDatabase* database = nullptr);
    ~CFieldLibrarySet() override;

    CString GetDefaultSQL() override;
    void DoFieldExchange(CDaoFieldExchange* fx) override;

    // With `fieldTypeId` -1: makes sure the set is open and does nothing else.
    // With any other id: makes sure it is open and moves it to the first row
    // of that [FieldTypeID]. True: open and, for an id other than -1, standing
    // on such a row. False: not open (a message may have been shown), or no
    // such row.
    bool findFieldType(std::uint32_t key, std::int32_t fieldTypeId);

    // As findFieldType, but -1 is searched for like any other id.
    bool seekFieldType(std::uint32_t key, std::int32_t fieldTypeId);

    void closeIfOpen();

    // Bound columns, in column order.
    std::int32_t m_FieldTypeID = 0;
    CString m_FieldName;
    CString m_UOMBasis;
    CString m_FieldType;

private:
    bool ensureOpen(std::uint32_t key);
    bool search(std::int32_t fieldTypeId);

    // The id whose first row the set stands on after a successful search,
    // and the set's move count then; the shortcut holds while neither
    // changed. A request for that id again is answered without a new search.
    std::optional<std::int32_t> m_foundFieldTypeID;
    std::uint64_t m_foundAtMove = 0;
    // The search by [FieldTypeID], its value set per search.
    dao::Criterion m_criterion{"FieldTypeID", 0};
};

}  // namespace tavrolin
