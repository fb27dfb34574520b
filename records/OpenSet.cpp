// Opening record sets on the host's databases.
#include "records/OpenSet.h"

#include "tavrolin/MessageBox.h"

namespace tavrolin {

// Opens a record set on a given database and turns a closed database or a CDaoException into a
// message box and a false result. errorText picks the wording for a failed Open.
CString errorText(const CDaoException& error) {
    if (error.m_pErrorInfo && !error.m_pErrorInfo->m_strDescription.IsEmpty())
        return error.m_pErrorInfo->m_strDescription;
    return CString::fromUtf8(error.what());
}

bool openSetOn(CDaoRecordset& set, CDaoDatabase* database) {
    if (database == nullptr) return false;
    if (!database->IsOpen()) {
        AfxMessageBox(MSG_DATABASE_NOT_OPEN, MB_OK, 0);
        return false;
    }
    // Must come before Open, so that the set opens on this database and not on the one it was
    // constructed with.
    set.m_pDatabase = database;
    try {
        set.Open(AFX_DAO_USE_DEFAULT_TYPE, nullptr, 0);
    } catch (const CDaoException& error) {
        AfxMessageBox(errorText(error), MB_OK, 0);
        return false;
    }
    return true;
}

}  // namespace tavrolin
