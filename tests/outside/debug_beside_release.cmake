# cmake -DSETTINGS=<settings.cmake> -P debug_beside_release.cmake
# Installs this build and a build of the same sources in the other
# configuration (Debug beside a Release build, Release beside a Debug one)
# into one emptied prefix, then builds the outside project against it in each
# configuration: each finds its own library (libstrcalc and libstrcalcd) and
# its own pkg-config module (strcalc and strcalcd), and neither install took
# the other's files. SETTINGS sets SOURCE_DIR, BUILD_DIR, BUILD_TYPE (this
# build's), WORK_DIR, PREFIX, LIBDIR (relative to the prefix), LIBRARY_SUFFIX
# (what follows the library's name in its file name), GENERATOR and
# OPTIONS (the configure options the outside builds get: compiler and
# toolchain).
include(${SETTINGS})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "${shown}\n${out}")
  endif()
endfunction()

if(BUILD_TYPE STREQUAL "Debug")
  set(other_type Release)
else()
  set(other_type Debug)
endif()
file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
# Only the library is built there, once: no Python module, and without
# link-time optimisation, which would compile its sources a second time for
# the installed library's machine code.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/other -G ${GENERATOR} ${OPTIONS}
    -DCMAKE_BUILD_TYPE=${other_type} -DSTRCALC_TESTS=OFF -DSTRCALC_PROGRAM=OFF -DSTRCALC_INSTALL=ON
    -DSTRCALC_PYTHON=OFF -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/other)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
run(${CMAKE_COMMAND} --install ${WORK_DIR}/other --prefix ${PREFIX})

foreach(file ${LIBDIR}/libstrcalc${LIBRARY_SUFFIX} ${LIBDIR}/libstrcalcd${LIBRARY_SUFFIX} ${LIBDIR}/pkgconfig/strcalc.pc
             ${LIBDIR}/pkgconfig/strcalcd.pc ${LIBDIR}/cmake/strcalc/strcalcTargets-release.cmake
             ${LIBDIR}/cmake/strcalc/strcalcTargets-debug.cmake)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the prefix holds no ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/${LIBDIR}/pkgconfig/strcalc.pc release_module)
file(READ ${PREFIX}/${LIBDIR}/pkgconfig/strcalcd.pc debug_module)
if(NOT release_module MATCHES "-lstrcalc( |\n)" OR NOT debug_module MATCHES "-lstrcalcd( |\n)")
  message(FATAL_ERROR "the modules do not name their own libraries:\n${release_module}\n${debug_module}")
endif()

foreach(config Debug Release)
  if(config STREQUAL "Debug")
    set(library libstrcalcd${LIBRARY_SUFFIX})
  else()
    set(library libstrcalc${LIBRARY_SUFFIX})
  endif()
  run(${CMAKE_CTEST_COMMAND} --build-and-test ${SOURCE_DIR}/tests/outside ${WORK_DIR}/outside-${config}
      --build-generator ${GENERATOR}
      --build-options ${OPTIONS} -DCMAKE_BUILD_TYPE=${config} -DCMAKE_PREFIX_PATH=${PREFIX}
                      -DCMAKE_FIND_ROOT_PATH=${PREFIX} -DSTRCALC_EXPECT_LIBRARY_FILE=${library}
      --test-command ${CMAKE_CTEST_COMMAND} --output-on-failure --no-tests=error)
endforeach()
message("Debug and Release installed side by side, each found by its own configuration")
