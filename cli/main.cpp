// The tavrolin command: a host of the conversion library for the shell.
#include "cli/Run.h"
#include "tavrolin/Database.h"

int main(int argc, char** argv) {
    tavrolin::CDaoDatabase::SetUpOwnProcess();
    return tavrolin::cli::runCli(argc, argv);
}
