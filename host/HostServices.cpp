// The host's services, reached through the module state.
#include "host/HostServices.h"

#include "tavrolin/HostApp.h"
#include "tavrolin/ModuleState.h"

namespace tavrolin {

CHostApp* hostApp() {
    // A null pointer casts to null just as an object of another class does, so callers need only
    // one test.
    return dynamic_cast<CHostApp*>(AfxGetModuleState()->m_pCurrentWinApp);
}

CDaoDatabase* findProjectDatabase(std::uint32_t key) {
    const CHostApp* app = hostApp();
    if (app == nullptr) return nullptr;
    // Keys and databases pair up by index, so the walk stops at the shorter list: with three keys
    // and two databases, the third key is never matched.
    const std::size_t n = app->m_projectDatabases.size() < app->m_projectKeys.size()
                              ? app->m_projectDatabases.size()
                              : app->m_projectKeys.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (app->m_projectKeys[i] == key) return app->m_projectDatabases[i];
    }
    return nullptr;
}

CDaoDatabase* getCurrentDatabase() {
    const CHostApp* app = hostApp();
    return app ? app->m_pCurrentDatabase : nullptr;
}

double getAtmosphericPressure() {
    const CHostApp* app = hostApp();
    // The host's figure is returned as it stands, even zero.
    return app ? app->m_atmosphericPressure : 101325.0;
}

}  // namespace tavrolin
