// How a database's name is shown: what hosts print for the names they are
// given, as the library's own messages do.
#pragma once

#include <string>

#include "tavrolin/JobApi.h"

namespace tavrolin {

// A server address (postgresql:// or postgres://, any letter case) without
// its password in any form; a file name as it is.
TAVROLIN_JOB_API std::string shownDatabaseName(const std::string& name);

// True for a server address; every other name is a file.
TAVROLIN_JOB_API bool isServerAddress(const std::string& name);

}  // namespace tavrolin
