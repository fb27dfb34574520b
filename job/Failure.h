// Telling database errors to the user: their text, and which exit status
// and advice fit them.
#pragma once

#include <string>

#include "tavrolin/Database.h"

namespace tavrolin::job {

// The error's description (the engine's message with what was being done).
std::string describe(const CDaoException& error);

// The layer's or engine's code of the error.
long errorCode(const CDaoException& error);

// Advice for the user that fits the error, or "" when there is none to give.
std::string adviceFor(const CDaoException& error);

}  // namespace tavrolin::job
