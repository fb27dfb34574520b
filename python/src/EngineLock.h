// One user at a time of the engine's process-wide state: the module state's
// host object, the message handler, the run observer and the UOM set cache.
#pragma once

#include <mutex>

namespace tavrolin::python {

// Holds the engine for the caller. Waits, with the GIL released, while
// another thread holds it; call with the GIL held.
std::unique_lock<std::mutex> lockEngine();

}  // namespace tavrolin::python
