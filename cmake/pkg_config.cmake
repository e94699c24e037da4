# SPDX-License-Identifier: MIT
# vorpa_install_pkg_config(NAME): installs NAME.pc, made from
# cmake/NAME.pc.in, into the pkgconfig directory of the library directory.
#
# The file names the install prefix in plain words (prefix=/usr), never a
# path built from its own place: pkg-config drops -I/usr/include and
# -L/usr/lib/... from its output only when they are spelled that way.  The
# prefix is the one the install runs with, so `cmake --install --prefix P`
# and DESTDIR staging both get the right file; the rest of the template is
# filled in when the build is configured.

foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VORPA_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VORPA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()

function(vorpa_install_pkg_config name)
  set(template ${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in)
  set(configured ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in)
  set(installed ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
  # Kept as a placeholder now, filled in by the install below.
  set(VORPA_PC_PREFIX "@VORPA_PC_PREFIX@")
  configure_file(${template} ${configured} @ONLY)
  install(CODE "
    set(VORPA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${configured}\" \"${installed}\" @ONLY)"
    COMPONENT Development)
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT Development)
endfunction()
