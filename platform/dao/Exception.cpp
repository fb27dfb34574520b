// The exception of the record-set layer.
#include "tavrolin/Database.h"

namespace tavrolin {

CDaoException::CDaoException(long code, CString source, CString description)
    : std::runtime_error(description.toUtf8()) {
    auto info = std::make_shared<CDaoErrorInfo>();
    info->m_lErrorCode = code;
    info->m_strSource = std::move(source);
    // Moving is harmless to what(): the base class took its UTF-8 copy in the initializer list,
    // before this body empties the parameter.
    info->m_strDescription = std::move(description);
    m_pErrorInfo = std::move(info);
}
}  // namespace tavrolin
