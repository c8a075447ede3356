# The common part of the Linux cross toolchain files, which set
# CMAKE_SYSTEM_PROCESSOR and STRCALC_CROSS_TRIPLE (Debian's triple, as in
# g++-<triple>) first. The programs and the tests run through qemu-user
# (Debian's qemu-user), which finds the target's libraries under its root.
set(CMAKE_SYSTEM_NAME Linux)

set(STRCALC_TARGET_ROOT /usr/${STRCALC_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${STRCALC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${STRCALC_CROSS_TRIPLE}-g++)
# Appended to, so that a prefix given on the command line (an install of
# strcalc itself, say) is searched as well.
list(APPEND CMAKE_FIND_ROOT_PATH ${STRCALC_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${STRCALC_TARGET_ROOT})
