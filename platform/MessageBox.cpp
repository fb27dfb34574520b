// Message boxes: the host's handler, or one line on standard error.
#include "tavrolin/MessageBox.h"

#include <cstdio>
#include <utility>

namespace tavrolin {

namespace {
MessageHandler& installedHandler() {
    static MessageHandler handler;
    return handler;
}
}  // namespace

// The backslash is doubled first, so a literal "\n" in the text stays distinguishable from an
// escaped line break.
std::string escapeForLine(const CString& text) {
    std::string out;
    for (wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        char buf[16];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // These units are bytes that CString::fromUtf8 could not decode, so the byte itself is
            // shown: 0xDCFF prints as \xff.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c - 0xDC00));
            out += buf;
        } else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            // C1 controls and the Unicode line and paragraph separators could still break or
            // disturb the line on a display that honours them.
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += CString(1, wc).toUtf8();
        }
    }
    return out;
}

// With no handler installed, type and helpContext are ignored and the answer is IDOK, whichever
// buttons were asked for.
int AfxMessageBox(const CString& text, unsigned type, unsigned helpContext) {
    const MessageHandler& handler = installedHandler();
    if (handler) return handler(text, type, helpContext);
    const std::string line = escapeForLine(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    return IDOK;
}

// Hands back the previous handler so that a caller can restore it; an empty one brings back the
// standard error output.
MessageHandler setMessageHandler(MessageHandler handler) {
    return std::exchange(installedHandler(), std::move(handler));
}

}  // namespace tavrolin
