// The engine's one lock.
#include "EngineLock.h"

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace tavrolin::python {

namespace {

std::mutex& engine() {
    static std::mutex mutex;
    return mutex;
}

thread_local bool holding = false;

}  // namespace

EngineLock::EngineLock() : m_lock(engine(), std::defer_lock) {
    if (holding) throw std::runtime_error("a callable of a tavrolin run cannot start another run");
    if (!m_lock.try_lock()) {
        // The holder may need the GIL (to call back into Python) before it
        // lets go, so it must not be held while waiting.
        pybind11::gil_scoped_release release;
        m_lock.lock();
    }
    holding = true;
}

EngineLock::~EngineLock() { holding = false; }

}  // namespace tavrolin::python
