// The process-wide module state, the application object base and the host's
// application object.
#include "tavrolin/ModuleState.h"

#include "tavrolin/HostApp.h"

namespace tavrolin {

// Built on the first call, so a CHostApp constructed during static initialisation already finds
// it.
AFX_MODULE_STATE* AfxGetModuleState() {
    static AFX_MODULE_STATE state;
    return &state;
}

CWinApp::CWinApp(const wchar_t* appName) : m_appName(appName ? appName : L"") {}
CWinApp::~CWinApp() = default;
bool CWinApp::InitInstance() { return true; }
int CWinApp::ExitInstance() { return 0; }

CHostApp::CHostApp() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // The first live host object stays current; constructing a second does not displace it.
    if (state->m_pCurrentWinApp == nullptr) state->m_pCurrentWinApp = this;
}

CHostApp::~CHostApp() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // Destroying an object that never became current must leave the current one registered.
    if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
}

// Both vectors grow together: equal indexes belong to one project.
void CHostApp::addProjectDatabase(std::uint32_t key, CDaoDatabase* database) {
    m_projectDatabases.push_back(database);
    m_projectKeys.push_back(key);
}

}  // namespace tavrolin
