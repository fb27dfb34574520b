// The exported entry object: the resource-handle swap and the call of a run.
#include "tavrolin/TavrolinEntry.h"

#include "entry/ConversionRun.h"

namespace tavrolin {

// The library's soname ("libtavrolin.so.N", set by the build). The module is
// found under it whether the host loaded libtavrolin.so, the soname or the
// fully versioned file.
static constexpr const wchar_t* LIBRARY_FILE_NAME = L"" TAVROLIN_LIBRARY_SONAME;

TavrolinEntry::TavrolinEntry()
    : m_hLibrary(GetModuleHandleW(LIBRARY_FILE_NAME)),
      m_hPrevResource(AfxGetModuleState()->m_hCurrentResourceHandle) {
    AfxGetModuleState()->m_hCurrentResourceHandle = m_hLibrary;
}

TavrolinEntry::TavrolinEntry(const TavrolinEntry& other) = default;

TavrolinEntry::~TavrolinEntry() { AfxGetModuleState()->m_hCurrentResourceHandle = m_hPrevResource; }

TavrolinEntry& TavrolinEntry::operator=(const TavrolinEntry& other) = default;

void TavrolinEntry::tavrolin(std::uint32_t key, std::int32_t uomSetId) { runConversion(key, uomSetId); }

}  // namespace tavrolin
