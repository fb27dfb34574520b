// The layer's and the engines' way of failing: a CDaoException. Built into
// the platform and into the PostgreSQL engine's module alike, which throws
// through the platform's exported exception type.
#include "platform/dao/Engine.h"

namespace tavrolin::dao {

void fail(long code, std::string_view source, std::string_view description) {
    throw CDaoException(code, CString::fromUtf8(source), CString::fromUtf8(description));
}

}  // namespace tavrolin::dao
