// The library's application object, initialised at load and ended at unload.
#include "entry/TavrolinApp.h"

namespace tavrolin {

CTavrolinApp::CTavrolinApp() : CWinApp(nullptr) {}

namespace {
CTavrolinApp g_app;

// Stands for the library's entry point: initialises the application object at
// load and ends it at unload. (The cached UOM set is released at unload by
// its own slot, which holds no database handle by then.)
struct LibraryLifetime {
    LibraryLifetime() { g_app.InitInstance(); }
    ~LibraryLifetime() { g_app.ExitInstance(); }
} g_lifetime;
}  // namespace

CTavrolinApp& theApp() { return g_app; }

}  // namespace tavrolin
