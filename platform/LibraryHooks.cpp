// The registry of the library's calls: a fixed table, which outlives every
// copy that registers in it (it is never destroyed).
#include "platform/LibraryHooks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>

namespace tavrolin {

namespace {

// More copies than a process ever loads (the library and a static copy in a
// test or a binding).
constexpr std::size_t MAX_COPIES = 8;

struct Registry {
    std::mutex mutex;
    std::array<UomSetCacheRelease, MAX_COPIES> releases{};
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void registerUomSetCacheRelease(UomSetCacheRelease release) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (std::find(r.releases.begin(), r.releases.end(), release) != r.releases.end()) return;
    auto slot = std::find(r.releases.begin(), r.releases.end(), nullptr);
    if (slot != r.releases.end()) *slot = release;
}

void unregisterUomSetCacheRelease(UomSetCacheRelease release) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::replace(r.releases.begin(), r.releases.end(), release, UomSetCacheRelease{nullptr});
}

void releaseLoadedUomSets() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (UomSetCacheRelease release : r.releases)
        if (release != nullptr) release();
}

}  // namespace tavrolin
