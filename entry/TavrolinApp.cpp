// The library's application object, initialised at load and ended at unload.
#include "entry/TavrolinApp.h"

#include "records/UOMDefaultsSet.h"

namespace tavrolin {

CTavrolinApp::CTavrolinApp() : CWinApp(nullptr) {}

namespace {
CTavrolinApp g_app;

// Stands for the library's entry point: initialises the application object at
// load; at unload releases the cached UOM set and ends the object.
struct LibraryLifetime {
    LibraryLifetime() { g_app.InitInstance(); }
    ~LibraryLifetime() {
        releaseUOMSetCache();
        g_app.ExitInstance();
    }
} g_lifetime;
}  // namespace

CTavrolinApp& theApp() { return g_app; }

}  // namespace tavrolin
