// The library's messages in the command's words: each parameter as the
// option or argument that sets it, and where to look as a command to run.
#pragma once

#include <string>

#include "tavrolin/Errors.h"

namespace tavrolin::cli {

// The command's name of one part ("--allow-internal", "'tavrolin sets DB'").
std::string commandName(const ErrorText::Part& part);

// The message in the command's words.
std::string inCommandWords(const ErrorText& text);
inline std::string inCommandWords(const Fault& fault) { return inCommandWords(fault.text); }

}  // namespace tavrolin::cli
