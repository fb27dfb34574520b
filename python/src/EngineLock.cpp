// The engine's one lock.
#include "EngineLock.h"

#include <pybind11/pybind11.h>

namespace tavrolin::python {

std::unique_lock<std::mutex> lockEngine() {
    static std::mutex engine;
    std::unique_lock<std::mutex> lock(engine, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The holder may need the GIL (to call back into Python) before it
        // lets go, so it must not be held while waiting.
        pybind11::gil_scoped_release release;
        lock.lock();
    }
    return lock;
}

}  // namespace tavrolin::python
