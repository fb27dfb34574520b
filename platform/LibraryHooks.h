// Calls that each loaded copy of the library registers with the platform, so
// that a job running beside the library can reach them while the library
// exports nothing but its entry.
#pragma once

namespace tavrolin {

using UomSetCacheRelease = void (*)();

// Registers (and, before the copy unloads, unregisters) that copy's call
// that empties its UOM set cache. Safe from any thread.
void registerUomSetCacheRelease(UomSetCacheRelease release);
void unregisterUomSetCacheRelease(UomSetCacheRelease release);

// Empties the UOM set cache of every loaded copy of the library, so that
// the next run reads its set afresh from the host's current database.
// Never call it while a run is under way.
void releaseLoadedUomSets();

}  // namespace tavrolin
