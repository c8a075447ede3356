# cmake -DSETTINGS=<settings.cmake> -P pkg_config_build.cmake
# Builds app.cpp as a program that does not use CMake would: the compiler,
# the source, and what `pkg-config --cflags --libs MODULE` prints for a fresh
# install in a scratch prefix (only its pkg-config directory is searched);
# then runs it. SETTINGS sets PKG_CONFIG, PKG_CONFIG_DIR, MODULE (strcalc, or
# strcalcd for a Debug build), VERSION, CXX,
# CXX_FLAGS and LINK_FLAGS (what the build's toolchain gives every program),
# EMULATOR (empty for a native build), SOURCE and OUTPUT.
include(${SETTINGS})

if(NOT PKG_CONFIG)
  message("skipped: no pkg-config on this machine (Debian: pkg-config)")
  return()
endif()

set(ENV{PKG_CONFIG_LIBDIR} ${PKG_CONFIG_DIR})
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

function(pkg_config var)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} ${MODULE}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

pkg_config(version --modversion)
if(NOT version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config says version ${version}, the build is ${VERSION}")
endif()

pkg_config(flags --cflags --libs)
message("pkg-config --cflags --libs ${MODULE}: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(CXX_FLAGS UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(LINK_FLAGS UNIX_COMMAND "${LINK_FLAGS}")
# The module carries no language level; the program chooses its own (clang 14
# would compile as C++14).
set(command ${CXX} -std=c++17 ${CXX_FLAGS} ${SOURCE} -o ${OUTPUT} ${flags} ${LINK_FLAGS})
list(JOIN command " " shown)
message("${shown}")
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${command} COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND ${EMULATOR} ${OUTPUT} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the program built with pkg-config ended with ${status}")
endif()
