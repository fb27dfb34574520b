// The tavrolin command: a host of the conversion library for the shell.
#include <csignal>

#include "cli/Run.h"
#include "tavrolin/Database.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output or error (`tavrolin units | head -1`)
    // is a failed write, told by the exit status, never a signal that stops
    // a run between two commits with no word.
    std::signal(SIGPIPE, SIG_IGN);
    tavrolin::CDaoDatabase::SetUpOwnProcess();
    return tavrolin::cli::runCli(argc, argv);
}
