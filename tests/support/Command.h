// Runs the tavrolin command as a child process and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace tavrolin::test {

struct CommandResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs the built tavrolin command with `args` (no shell involved), standard
// input from /dev/null.
CommandResult runTavrolin(const std::vector<std::string>& args);

// A fresh empty folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The whole contents of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

}  // namespace tavrolin::test
