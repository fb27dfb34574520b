// The tavrolin command: a host of the conversion library for the shell.
#include "cli/Run.h"

int main(int argc, char** argv) { return tavrolin::cli::runCli(argc, argv); }
