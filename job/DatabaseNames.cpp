// Database names as hosts show them, by the job's own rules.
#include "tavrolin/DatabaseNames.h"

#include "job/Databases.h"

namespace tavrolin {

std::string shownDatabaseName(const std::string& name) { return job::displayName(name); }

bool isServerAddress(const std::string& name) { return job::isServerName(name); }

}  // namespace tavrolin
