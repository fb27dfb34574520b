// The library's application object.
#pragma once

#include "tavrolin/WinApp.h"

namespace tavrolin {

// Adds nothing to CWinApp. One global instance lives from the loading of the
// library to its unloading; a run never uses it (its services come from the
// host's application object).
class CTavrolinApp : public CWinApp {
public:
    CTavrolinApp();
};

CTavrolinApp& theApp();

}  // namespace tavrolin
