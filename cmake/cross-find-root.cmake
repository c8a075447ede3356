# For the cross toolchain files, after they set STRCALC_TARGET_ROOT: headers,
# libraries and packages come from the target's root, programs from this
# machine. Appended to, so that a prefix given on the command line (an
# install of strcalc itself, say) is searched as well.
list(APPEND CMAKE_FIND_ROOT_PATH ${STRCALC_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
