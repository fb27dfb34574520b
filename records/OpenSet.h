// Opening a record set on a database that the host handed out, with the
// messages that the user sees when that cannot be done.
#pragma once

#include "platform/dao/Recordset.h"

namespace tavrolin {

// The message shown when the host's database exists but is not open.
inline constexpr const wchar_t* MSG_DATABASE_NOT_OPEN = L"Database file is not opened yet!";

// Opens `set` on `database` as a set of its default type. Answers false,
// showing nothing, when `database` is null; shows MSG_DATABASE_NOT_OPEN and
// answers false when it is not open (the set's m_pDatabase is then left as it
// was); shows the error's description and answers false when Open throws a
// CDaoException (m_pDatabase then names `database` and the set stays closed).
// Any other exception passes on.
bool openSetOn(CDaoRecordset& set, CDaoDatabase* database);

// The text shown for a database error: the description of its error record.
CString errorText(const CDaoException& error);

}  // namespace tavrolin
