// What the job puts in place of the host's for the time of one run: an
// application object of its own, and its message handler and run observer.
// Whatever was there before is put back however the run ends.
#pragma once

#include <utility>

#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/ModuleState.h"
#include "tavrolin/RunObserver.h"

namespace tavrolin::job {

// The job's own host object, current for the time of the run whatever the
// host had made current, which is put back afterwards.
class ScopedHostApp {
public:
    ScopedHostApp() : m_previous(AfxGetModuleState()->m_pCurrentWinApp) {
        AfxGetModuleState()->m_pCurrentWinApp = &m_host;
    }
    ~ScopedHostApp() { AfxGetModuleState()->m_pCurrentWinApp = m_previous; }
    ScopedHostApp(const ScopedHostApp&) = delete;
    ScopedHostApp& operator=(const ScopedHostApp&) = delete;

    CHostApp& host() { return m_host; }

private:
    CWinApp* m_previous;
    CHostApp m_host;  // constructed after m_previous is read; never current on its own
};

// The host's message handler and run observer for the time of one run; the
// ones before are put back however the run ends.
class ScopedHostHooks {
public:
    ScopedHostHooks(MessageHandler handler, RunObserver observer)
        : m_handler(setMessageHandler(std::move(handler))), m_observer(setRunObserver(std::move(observer))) {}
    ~ScopedHostHooks() {
        setRunObserver(std::move(m_observer));
        setMessageHandler(std::move(m_handler));
    }
    ScopedHostHooks(const ScopedHostHooks&) = delete;
    ScopedHostHooks& operator=(const ScopedHostHooks&) = delete;

private:
    MessageHandler m_handler;
    RunObserver m_observer;
};

}  // namespace tavrolin::job
