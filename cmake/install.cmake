# SPDX-License-Identifier: MIT
# Installs the library, its header, a CMake package (find_package(vorpa 1))
# and a pkg-config file, all under the GNUInstallDirs paths of the prefix.

include(CMakePackageConfigHelpers)

set(VORPA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorpa)

install(TARGETS vorpa EXPORT vorpaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/vorpa.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT vorpaTargets NAMESPACE vorpa:: DESTINATION ${VORPA_CMAKE_DIR})
configure_package_config_file(cmake/vorpaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vorpaConfig.cmake
  INSTALL_DESTINATION ${VORPA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vorpaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/vorpaConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vorpaConfigVersion.cmake
  DESTINATION ${VORPA_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that the installed
# tree stays relocatable (cmake --install --prefix, DESTDIR, moved trees).
# Relative install dirs are joined to ${prefix}; absolute ones stay as given.
file(RELATIVE_PATH VORPA_PC_PREFIX_FROM_PCFILEDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VORPA_PC_PREFIX_FROM_PCFILEDIR "${VORPA_PC_PREFIX_FROM_PCFILEDIR}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VORPA_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VORPA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/vorpa.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vorpa.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorpa.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
