# What `cmake --install` puts under the prefix: the program, the library with
# its public headers under include/strcalc/, and the CMake package that lets
# an outside project find_package(strcalc) and link strcalc::strcalc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(STRCALC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/strcalc)

if(TARGET strcalc)
  install(TARGETS strcalc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS strcalc_library EXPORT strcalcTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
)
install(EXPORT strcalcTargets NAMESPACE strcalc:: DESTINATION ${STRCALC_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/strcalcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/strcalcConfig.cmake INSTALL_DESTINATION ${STRCALC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/strcalcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/strcalcConfig.cmake
  ${PROJECT_BINARY_DIR}/strcalcConfigVersion.cmake DESTINATION ${STRCALC_CMAKE_DIR})
