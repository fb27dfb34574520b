// Telling database errors to the user.
#include "job/Failure.h"

namespace tavrolin::job {

std::string describe(const CDaoException& error) {
    return error.m_pErrorInfo ? error.m_pErrorInfo->m_strDescription.toUtf8() : std::string(error.what());
}

long errorCode(const CDaoException& error) { return error.m_pErrorInfo ? error.m_pErrorInfo->m_lErrorCode : 0; }

std::string adviceFor(const CDaoException& error) {
    switch (errorCode(error)) {
        case DAO_ERR_BUSY:
            return "another program is using the database; try again when it is done";
        case DAO_ERR_DATA_MISMATCH:
            return "correct or clear that value (e.g. with the sqlite3 shell), then run again";
        case DAO_ERR_EXISTS:
            // The failure says what exists (a file, a schema) and what to do.
            return "";
        default:
            return "";
    }
}

}  // namespace tavrolin::job
