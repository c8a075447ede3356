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

# strcalc.pc, the pkg-config module. Installed under the system's own prefix,
# /usr (the Debian package), it names that prefix, so pkg-config leaves out
# the system's directories as it does for every system module, and prints no
# -I or -L of them that could stand before a user's own. Anywhere else its
# prefix is found from where the file lies (${pcfiledir}), so the install stays
# right wherever it is moved. Cflags carry no language level: the headers
# need C++17 or later, and a program chooses its own (clang 14 compiles as
# C++14 unless told). Libs carry what the CMake target asks of the programs
# that link it (threads, where they need a flag). A Debug build's module is
# strcalcd, for its library libstrcalcd, so it installs beside the Release
# one.
function(strcalc_pkgconfig_dir var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${STRCALC_PKGCONFIG_DIR}")
  set(STRCALC_PC_RELOCATABLE_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/${STRCALC_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(STRCALC_PC_RELOCATABLE_PREFIX "\${pcfiledir}/${up}")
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
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND STRCALC_PC_LINK_OPTIONS " ${CMAKE_THREAD_LIBS_INIT}")
endif()
# The library's name per configuration, as the linker is given it.
set(STRCALC_PC_LIBRARY "strcalc$<$<CONFIG:Debug>:d>")
set(pc_name "strcalc$<$<CONFIG:Debug>:d>.pc")
set(pc_dir ${PROJECT_BINARY_DIR}/pkgconfig/$<CONFIG>)
foreach(kind system relocatable)
  if(kind STREQUAL "system")
    set(STRCALC_PC_PREFIX "/usr")
  else()
    set(STRCALC_PC_PREFIX "${STRCALC_PC_RELOCATABLE_PREFIX}")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/strcalc.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${kind}.pc.in
                 @ONLY)
  file(GENERATE OUTPUT ${pc_dir}/${kind}/${pc_name} INPUT ${PROJECT_BINARY_DIR}/pkgconfig/${kind}.pc.in)
endforeach()
# The prefix is known only when the install runs (cpack installs for /usr).
if(IS_ABSOLUTE "${STRCALC_PKGCONFIG_DIR}")
  set(pc_destination "${STRCALC_PKGCONFIG_DIR}")
else()
  set(pc_destination "\${CMAKE_INSTALL_PREFIX}/${STRCALC_PKGCONFIG_DIR}")
endif()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(strcalc_pc_kind system)
  else()
    set(strcalc_pc_kind relocatable)
  endif()
  file(INSTALL DESTINATION \"${pc_destination}\" TYPE FILE
       FILES \"${pc_dir}/\${strcalc_pc_kind}/${pc_name}\")
" COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
