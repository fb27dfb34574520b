// Runs the tavrolin command as a child process and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace tavrolin::test {

struct CommandResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Runs the built tavrolin command with `args` (no shell involved), standard
// input from /dev/null.
CommandResult runTavrolin(const std::vector<std::string>& args);
// Runs the built command with standard output, standard error or both on a
// pipe whose reading end is closed before it starts (what it writes there
// fails as after `| head -1` has exited; SIGPIPE at its default action).
CommandResult runTavrolinIntoClosedPipes(const std::vector<std::string>& args, bool outClosed, bool errClosed);
// Runs the program argv[0] (a path) with its arguments in the same way. What
// it prints is caught in files that any user may write, so that argv may run
// the command as another user.
CommandResult runCommand(std::vector<std::string> argv);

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

// The lines of `text`, without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace tavrolin::test
