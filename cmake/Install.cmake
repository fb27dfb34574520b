# Install rules: the libraries with their public headers, the command with
# its manual page and bash completion, the schema files, and the files that
# let hosts find the installed libraries, a CMake package
# (find_package(tavrolin): tavrolin::tavrolin, tavrolin::platform and
# tavrolin::job) and tavrolin.pc and tavrolin-job.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(TAVROLIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrolin)

# What a host compiling against the installed headers needs: their folder
# and C++17 (std::wstring_view in String.h).
target_include_directories(tavrolin_platform INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(tavrolin_platform INTERFACE cxx_std_17)

install(TARGETS tavrolin tavrolin_platform tavrolin_job EXPORT tavrolinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
# The PostgreSQL engine, which the platform loads from its own folder; no
# host links it.
install(TARGETS tavrolin_postgres LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(DIRECTORY include/tavrolin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/include/tavrolin/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavrolin COMPONENT development)

# The schema files of an empty project, which messages about a database that
# is not a project name.
install(FILES ${TAVROLIN_SCHEMA_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrolin COMPONENT runtime)

if(TARGET tavrolin_cli)
  install(TARGETS tavrolin_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # Completion for bash, where bash-completion loads it on the first TAB
  # after "tavrolin".
  install(FILES ${TAVROLIN_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    COMPONENT runtime)
endif()
# The manual page, generated from the command's help (target tavrolin_man,
# which leaves its path in TAVROLIN_MAN_PAGE) when the build makes it.
if(TARGET tavrolin_man AND TAVROLIN_MAN_PAGE)
  install(FILES ${TAVROLIN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()

install(EXPORT tavrolinTargets NAMESPACE tavrolin:: DESTINATION ${TAVROLIN_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/tavrolinConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/tavrolinConfig.cmake
  INSTALL_DESTINATION ${TAVROLIN_CMAKE_DIR})
# Minor versions add to the ABI of one SOVERSION; a new major version breaks it.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/tavrolinConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/tavrolinConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/package/tavrolinConfigVersion.cmake
  DESTINATION ${TAVROLIN_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix is found from where tavrolin.pc lies, so that the
# file stays right for `cmake --install --prefix DIR` and a moved prefix.
set(TAVROLIN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(TAVROLIN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(TAVROLIN_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  file(RELATIVE_PATH TAVROLIN_PC_UP /prefix/${TAVROLIN_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" TAVROLIN_PC_UP "${TAVROLIN_PC_UP}")
  set(TAVROLIN_PC_PREFIX "\${pcfiledir}/${TAVROLIN_PC_UP}")
  set(TAVROLIN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(TAVROLIN_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(TAVROLIN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/tavrolin.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/tavrolin.pc @ONLY)
configure_file(cmake/tavrolin-job.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/tavrolin-job.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/tavrolin.pc ${CMAKE_CURRENT_BINARY_DIR}/package/tavrolin-job.pc
  DESTINATION ${TAVROLIN_PC_DIR} COMPONENT development)
