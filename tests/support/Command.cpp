// Running the tavrolin command from tests.
#include "support/Command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

// Starts a program with posix_spawn, with no shell between, waits for it, and returns its exit
// status or signal together with what it printed. The run functions differ only in the argv and
// the closed flags they pass to spawn. That function sends output to files in a TempDir of its own
// and reads them back once the child has ended; the folder goes when it returns.
extern char** environ;

namespace tavrolin::test {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // "a\nb" and "a\nb\n" both give two lines, and an empty text gives none.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

namespace {

// Runs argv with standard output and error in files, or on a pipe whose
// reading end is already closed (as after `| head -1` has gone), with
// SIGPIPE at its default action as a shell leaves it.
CommandResult spawn(std::vector<std::string> argv, bool outClosed, bool errClosed) {
    TempDir dir;
    // mkdtemp creates the folder with mode 0700; this opens it to another user that argv may
    // switch to.
    chmod(dir.path().c_str(), 0777);
    const std::string outPath = dir.file("out");
    const std::string errPath = dir.file("err");
    int broken[2] = {-1, -1};
    // The reading end is closed before the child exists, so even its first write finds no reader.
    if ((outClosed || errClosed) && (::pipe(broken) != 0 || ::close(broken[0]) != 0)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outClosed)
        posix_spawn_file_actions_adddup2(&actions, broken[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (errClosed)
        posix_spawn_file_actions_adddup2(&actions, broken[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (broken[1] >= 0) posix_spawn_file_actions_addclose(&actions, broken[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // An ignored signal stays ignored across exec, so without this a test process that ignores
    // SIGPIPE would pass that on to the child.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    CommandResult result;
    pid_t pid = 0;
    // When the spawn fails, the result keeps its defaults: status -1 and signal 0.
    if (posix_spawn(&pid, cargv[0], &actions, &attributes, cargv.data(), environ) == 0) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        // An exit with 3 gives status 3 and signal 0; a death by SIGPIPE leaves status at -1 and
        // sets signal.
        if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    }
    if (broken[1] >= 0) ::close(broken[1]);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // A stream sent to the closed pipe has no file, so its text stays empty.
    if (!outClosed) result.out = readFile(outPath);
    if (!errClosed) result.err = readFile(errPath);
    return result;
}

std::vector<std::string> tavrolinArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TAVROLIN_CLI_FILE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

CommandResult runCommand(std::vector<std::string> argv) { return spawn(std::move(argv), false, false); }

CommandResult runTavrolinIntoClosedPipes(const std::vector<std::string>& args, bool outClosed, bool errClosed) {
    return spawn(tavrolinArgv(args), outClosed, errClosed);
}

CommandResult runTavrolin(const std::vector<std::string>& args) { return runCommand(tavrolinArgv(args)); }

}  // namespace tavrolin::test
