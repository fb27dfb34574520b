// The version of the job library, fixed when it is built.
#include "tavrolin/Version.h"

namespace tavrolin {

const char* version() { return TAVROLIN_VERSION_STRING; }

}  // namespace tavrolin
