// Base class of application objects, the host's and the library's.
#pragma once

#include "tavrolin/String.h"

namespace tavrolin {

// An application object. Constructing one does not make it current: the host
// registers its own object as the module state's m_pCurrentWinApp (see
// CHostApp), and the library's object never becomes current.
class CWinApp {
public:
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Called once when the module that owns the object is loaded and once when
    // it is unloaded. The defaults do nothing and answer success.
    virtual bool InitInstance();
    virtual int ExitInstance();

    const CString& appName() const { return m_appName; }

private:
    CString m_appName;
};

}  // namespace tavrolin
