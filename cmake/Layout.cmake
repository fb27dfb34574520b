# Install folders, library versions and run paths shared by every target.
#
# Installed binaries find the libraries relative to themselves ($ORIGIN), so
# a prefix can be moved or unpacked anywhere; binaries in the build tree keep
# finding the build tree's libraries until they are installed.
include(GNUInstallDirs)

# The shared libraries' ABI version: hosts record libtavrolin.so.<SOVERSION>.
set(TAVROLIN_SOVERSION ${PROJECT_VERSION_MAJOR})
# The name hosts load the library under, which the library looks itself up by.
set(TAVROLIN_LIBRARY_SONAME "libtavrolin.so.${TAVROLIN_SOVERSION}")

file(RELATIVE_PATH TAVROLIN_BIN_TO_LIB
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${TAVROLIN_BIN_TO_LIB}")
# Where the installed schema files lie, seen from the installed libraries.
file(RELATIVE_PATH TAVROLIN_LIB_TO_SCHEMA
     ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_DATADIR}/tavrolin)
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH OFF)
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH OFF)

# Makes `target` one of the two public shared libraries: exports limited by
# the version script `map` (a path below the source folder), everything of
# the static libraries linked into it kept local, the ABI version, and a run
# path that finds its sibling library where both are installed.
function(tavrolin_shared_library target map)
  set(map_file ${PROJECT_SOURCE_DIR}/${map})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${map_file}"
    "LINKER:--exclude-libs,ALL")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map_file})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${TAVROLIN_SOVERSION}
    INSTALL_RPATH "$ORIGIN")
endfunction()
