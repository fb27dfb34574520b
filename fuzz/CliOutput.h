// What the command prints on standard output while it runs inside a fuzzer:
// standard output goes to a memory file for the time of one call.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace tavrolin::fuzz {

class CapturedStdout {
public:
    CapturedStdout() {
        std::fflush(stdout);
        std::cout.flush();
        m_fd = ::memfd_create("tavrolin-fuzz-stdout", 0);
        if (m_fd < 0 || ::dup2(m_fd, 1) < 0) std::abort();
    }
    ~CapturedStdout() { ::close(m_fd); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Everything printed so far.
    std::string text() {
        std::fflush(stdout);
        std::cout.flush();
        std::string out;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return out;
    }

private:
    int m_fd = -1;
};

}  // namespace tavrolin::fuzz
