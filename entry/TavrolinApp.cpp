// The library's application object, initialised at load and ended at unload.
#include "entry/TavrolinApp.h"

#include "platform/LibraryHooks.h"
#include "records/UOMDefaultsSet.h"

namespace tavrolin {

CTavrolinApp::CTavrolinApp() : CWinApp(nullptr) {}

namespace {
CTavrolinApp g_app;

// Stands for the library's entry point: initialises the application object at
// load and ends it at unload. (The cached UOM set is released at unload by
// its own slot, which holds no database handle by then.) While loaded, the
// cache's release is registered with the platform, for the conversion job
// to empty the cache when it moves to another database.
struct LibraryLifetime {
    LibraryLifetime() {
        registerUomSetCacheRelease(&releaseUOMSetCache);
        g_app.InitInstance();
    }
    ~LibraryLifetime() {
        g_app.ExitInstance();
        unregisterUomSetCacheRelease(&releaseUOMSetCache);
    }
} g_lifetime;
}  // namespace

CTavrolinApp& theApp() { return g_app; }

}  // namespace tavrolin
