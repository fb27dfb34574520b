// Modal message boxes, as the library shows its problems to the user.
#pragma once

#include <functional>

#include "tavrolin/String.h"

namespace tavrolin {

constexpr unsigned MB_OK = 0x0;
constexpr int IDOK = 1;

// What a host does with a message box: show it and wait, log it, count it.
// Answers the button pressed (IDOK for an MB_OK box).
using MessageHandler = std::function<int(const CString& text, unsigned type, unsigned helpContext)>;

// Shows `text`: calls the installed handler, whose answer is returned. With no
// handler installed the text goes to standard error as one line, with control
// characters escaped, and the answer is IDOK.
int AfxMessageBox(const CString& text, unsigned type = MB_OK, unsigned helpContext = 0);

// Installs `handler` (an empty one restores the default) and returns the one
// that was installed before, so that a caller can put it back.
MessageHandler setMessageHandler(MessageHandler handler);

// `text` as UTF-8 on one line: control characters, backslashes and the
// escaped bytes of invalid UTF-8 are written as C-style escapes.
std::string escapeForLine(const CString& text);

}  // namespace tavrolin
