// The tavrolin command: a host of the conversion library for the shell.
#include <malloc.h>

#include <csignal>

#include "cli/Run.h"
#include "tavrolin/Database.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output or error (`tavrolin units | head -1`)
    // is a failed write, told by the exit status, never a signal that stops
    // a run between two commits with no word.
    std::signal(SIGPIPE, SIG_IGN);
    // The command's other threads are the check's readers, which live for
    // one read of a part. With a heap of their own each, what they free
    // stays where the run, on the main thread, never allocates; one heap
    // for the process lets the run take it back (at 100,000 field types the
    // peak size falls by a sixth, no slower side by side).
    mallopt(M_ARENA_MAX, 1);
    tavrolin::CDaoDatabase::SetUpOwnProcess();
    return tavrolin::cli::runCli(argc, argv);
}
