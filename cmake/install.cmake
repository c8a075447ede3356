# What `cmake --install` puts under the prefix: the program with its manual
# page, the library with its public headers under include/strcalc/, the CMake
# package that lets an outside project find_package(strcalc) and link
# strcalc::strcalc, the pkg-config module strcalc, and the licence.
#
# Each file belongs to one install component; cmake/packaging.cmake makes the
# packages of them:
#   program      the program and its manual page (Debian: strcalc)
#   development  the library, its headers, the CMake package and the
#                pkg-config module (Debian: libstrcalc-dev)
#   licence      LICENSE in the documentation directory (the Debian packages
#                carry it in their copyright files instead)
# On Linux the Debian package holds the program as Debian builds programs
# (strcalc_packaged, driver/CMakeLists.txt); a plain install gets this build's
# program in its place, as the component plain_program.
include(CMakePackageConfigHelpers)

# The Debian packages keep the library in Debian's multiarch directory,
# lib/<triple>. GNUInstallDirs picks that directory only when it is configured
# for the prefix /usr, and a build is configured for /usr/local even when
# cpack packs it for /usr, so it is asked for here, for every Linux toolchain
# that has such a triple. (Under /usr/local it serves as well: the linker, the
# loader, CMake and pkg-config on Debian all search it.) A directory given on
# the command line wins.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
      CACHE PATH "Object code libraries (lib/<triple>, Debian's multiarch directory)")
endif()
include(GNUInstallDirs)

set(STRCALC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/strcalc)
set(STRCALC_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET strcalc_packaged)
  install(TARGETS strcalc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT plain_program)
  install(TARGETS strcalc_packaged RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT program EXCLUDE_FROM_ALL)
elseif(TARGET strcalc)
  install(TARGETS strcalc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()
if(STRCALC_MANUAL_PAGE)
  install(FILES ${STRCALC_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

install(TARGETS strcalc_library EXPORT strcalcTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
)
install(EXPORT strcalcTargets NAMESPACE strcalc:: DESTINATION ${STRCALC_CMAKE_DIR}
        COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/strcalcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/strcalcConfig.cmake INSTALL_DESTINATION ${STRCALC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/strcalcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/strcalcConfig.cmake
  ${PROJECT_BINARY_DIR}/strcalcConfigVersion.cmake DESTINATION ${STRCALC_CMAKE_DIR}
  COMPONENT development)

# strcalc.pc. Its prefix is found from where the file lies (${pcfiledir}), so
# it stays right wherever the install lands (cmake --install --prefix P, or
# a package). Cflags carry the language level that the headers need; Libs
# carry what the CMake target asks of the programs that link it (clang's
# link-time optimisation for a library made of clang's own object form).
function(strcalc_pkgconfig_dir var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${STRCALC_PKGCONFIG_DIR}")
  set(STRCALC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/${STRCALC_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(STRCALC_PC_PREFIX "\${pcfiledir}/${up}")
endif()
strcalc_pkgconfig_dir(STRCALC_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
strcalc_pkgconfig_dir(STRCALC_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
get_target_property(link_options strcalc_library INTERFACE_LINK_OPTIONS)
set(STRCALC_PC_LINK_OPTIONS "")
if(link_options)
  if(link_options MATCHES "\\$<")
    message(FATAL_ERROR "strcalc.pc cannot carry the generator expressions in ${link_options}")
  endif()
  list(JOIN link_options " " joined)
  set(STRCALC_PC_LINK_OPTIONS " ${joined}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/strcalc.pc.in ${PROJECT_BINARY_DIR}/strcalc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/strcalc.pc DESTINATION ${STRCALC_PKGCONFIG_DIR}
        COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
