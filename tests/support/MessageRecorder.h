// Records the message boxes shown while it lives, in place of standard error.
#pragma once

#include <string>
#include <vector>

#include "tavrolin/MessageBox.h"

namespace tavrolin::test {

// Installs a message handler that stores each text and answers IDOK, so the calling code carries
// on without a user. The handler captures this, which is why copying is deleted. The destructor
// puts the previous handler back, so nested recorders must end in the reverse order of their
// creation.
class MessageRecorder {
public:
    MessageRecorder() {
        m_previous = setMessageHandler([this](const CString& text, unsigned, unsigned) {
            m_messages.push_back(text);
            return IDOK;
        });
    }
    ~MessageRecorder() { setMessageHandler(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<CString>& messages() const { return m_messages; }
    std::size_t count(const CString& text) const {
        std::size_t n = 0;
        for (const CString& m : m_messages) n += (m == text);
        return n;
    }
    void clear() { m_messages.clear(); }

private:
    MessageHandler m_previous;
    std::vector<CString> m_messages;
};

}  // namespace tavrolin::test
