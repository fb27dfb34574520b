// The process's module state: which application object is current and which
// module's resources are current. Shared by the host and the library.
#pragma once

namespace tavrolin {

class CWinApp;

using HMODULE = void*;
using HINSTANCE = void*;

struct AFX_MODULE_STATE {
    // The host's application object; null until the host constructs one.
    CWinApp* m_pCurrentWinApp = nullptr;
    // The module whose resources are current; the library's entry object makes
    // the library current for its lifetime and puts the previous one back.
    HINSTANCE m_hCurrentResourceHandle = nullptr;
};

// The one module state of the process. Never null.
AFX_MODULE_STATE* AfxGetModuleState();

// A loaded shared object whose file name (the last path component) equals
// `fileName`, or null when none is loaded. A shared object's name also finds
// it under its versioned names: "libx.so" and "libx.so.1" find libx.so.1.2.3,
// whether it was loaded by that name or through a link to it; "libx.so.2"
// does not. Does not add a reference: the handle is valid for as long as the
// object stays loaded.
HMODULE GetModuleHandleW(const wchar_t* fileName);

}  // namespace tavrolin
