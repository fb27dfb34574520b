// The smallest host of the library: open a project, make it the current and
// the keyed project database, run one conversion, report what was shown.
//
//   minimal_host PROJECT UOM_SET_ID
#include <cstdio>
#include <cstdlib>

#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/TavrolinEntry.h"

int main(int argc, char** argv) {
    using namespace tavrolin;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROJECT UOM_SET_ID\n", argv[0]);
        return 2;
    }
    CDaoDatabase project;
    try {
        project.Open(argv[1]);
    } catch (const CDaoException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }

    // The host's application object: the library reads the databases and the
    // ambient pressure from it while a run lasts.
    CHostApp host;
    host.m_pCurrentDatabase = &project;  // where UOM sets are read
    host.addProjectDatabase(7, &project);
    host.m_atmosphericPressure = 101325.0;

    // Message boxes become lines on standard error.
    setMessageHandler([](const CString& text, unsigned, unsigned) {
        std::fprintf(stderr, "message: %s\n", escapeForLine(text).c_str());
        return IDOK;
    });

    try {
        TavrolinEntry entry;
        entry.tavrolin(7, std::atoi(argv[2]));
    } catch (const CDaoException& e) {
        std::fprintf(stderr, "the run ended on a database error: %s\n", e.what());
        return 3;
    }
    return 0;
}
