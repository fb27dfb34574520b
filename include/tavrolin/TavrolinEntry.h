// The library's entry: construct, call tavrolin(key, uomSetId), destroy.
#pragma once

#include <cstdint>

#include "tavrolin/ModuleState.h"

#define TAVROLIN_EXPORT __attribute__((visibility("default")))

namespace tavrolin {

// While an entry object lives, the library is the current resource module of
// the module state; destroying it puts back the handle that was current when
// it was constructed. Copies carry the saved handle and touch no module state.
class TAVROLIN_EXPORT TavrolinEntry {
public:
    TavrolinEntry();
    TavrolinEntry(const TavrolinEntry& other);
    ~TavrolinEntry();
    TavrolinEntry& operator=(const TavrolinEntry& other);

    // Rewrites every stored value of TblFieldData in the project database
    // that the host keeps under `key` into the unit that UOM set `uomSetId`
    // (read from the host's current database) assigns to the field's type,
    // together with its [UOM]. Problems are shown as message boxes; a database
    // error while rows are rewritten ends the run and is thrown on as the
    // CDaoException, after the run's record sets are closed.
    void tavrolin(std::uint32_t key, std::int32_t uomSetId);

    HMODULE m_hLibrary;
    HINSTANCE m_hPrevResource;
};

}  // namespace tavrolin
