// One user at a time of the engine's process-wide state: the module state's
// host object, the message handler, the run observer and the UOM set cache.
#pragma once

#include <mutex>

namespace tavrolin::python {

// Holds the engine for its lifetime. Constructed with the GIL held: waits,
// with the GIL released, while another thread holds the engine. A thread
// that holds it already (a callable called back by its own run) gets
// RuntimeError instead of waiting for itself.
class EngineLock {
public:
    EngineLock();
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace tavrolin::python
