# SPDX-License-Identifier: MIT
# Installs the library, its header, a CMake package (find_package(vorpa 1)),
# a pkg-config file, the README, the licence and the examples, all under the
# GNUInstallDirs paths of the prefix.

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

include(${CMAKE_CURRENT_LIST_DIR}/pkg_config.cmake)
vorpa_install_pkg_config(vorpa)

# For reading, beside the package: the README, the licence, the changelog,
# the guides the README links to and every example, as the -dev package
# ships them.
file(GLOB VORPA_EXAMPLE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.cc)
file(GLOB VORPA_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md
     ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Development)
install(FILES ${VORPA_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT Development)
install(FILES ${VORPA_EXAMPLE_SOURCES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT Development)
