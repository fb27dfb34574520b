// The host's application object: the databases and the ambient pressure that
// the library reads during a run.
#pragma once

#include <cstdint>
#include <vector>

#include "tavrolin/WinApp.h"

namespace tavrolin {

class CDaoDatabase;

// A host derives from (or uses) CHostApp. While it lives it is the module
// state's current application object, unless another one was already current.
// The databases are the host's: it opens, keys and closes them; the library
// only opens record sets on them.
class CHostApp : public CWinApp {
public:
    CHostApp();
    ~CHostApp() override;

    // The database that UOM sets are read from; may be null.
    CDaoDatabase* m_pCurrentDatabase = nullptr;
    // The open project databases and their keys, parallel arrays of one length.
    std::vector<CDaoDatabase*> m_projectDatabases;
    std::vector<std::uint32_t> m_projectKeys;
    // The ambient (atmospheric) pressure in Pa, against which gauge pressures
    // are converted.
    double m_atmosphericPressure = 101325.0;

    // Adds `database` under `key`; an earlier database with the same key keeps
    // being the one found.
    void addProjectDatabase(std::uint32_t key, CDaoDatabase* database);
};

}  // namespace tavrolin
