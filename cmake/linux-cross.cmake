# The common part of the Linux cross toolchain files, which set
# CMAKE_SYSTEM_PROCESSOR and STRCALC_CROSS_TRIPLE (Debian's triple, as in
# g++-<triple>) first. The programs and the tests run through qemu-user
# (Debian's qemu-user), which finds the target's libraries under its root.
set(CMAKE_SYSTEM_NAME Linux)

set(STRCALC_TARGET_ROOT /usr/${STRCALC_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${STRCALC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${STRCALC_CROSS_TRIPLE}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/cross-find-root.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${STRCALC_TARGET_ROOT})
