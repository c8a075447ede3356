# The common part of the Linux cross toolchain files, which set
# CMAKE_SYSTEM_PROCESSOR and STRCALC_CROSS_TRIPLE (Debian's triple, as in
# g++-<triple>) first, and STRCALC_QEMU_PROCESSOR where qemu-user names the
# processor otherwise. The programs and the tests run through qemu-user
# (Debian's qemu-user), which finds the target's libraries under its root.
set(CMAKE_SYSTEM_NAME Linux)

set(STRCALC_TARGET_ROOT /usr/${STRCALC_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${STRCALC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${STRCALC_CROSS_TRIPLE}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/cross-find-root.cmake)

if(NOT DEFINED STRCALC_QEMU_PROCESSOR)
  set(STRCALC_QEMU_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
endif()
# The root has no loader cache of its own, so the target's loader reads this
# machine's /etc/ld.so.cache, which may list this machine's own libraries for
# the same processor (Debian's multiarch i386 ones, say). A loader of the root
# with a C library of the machine does not work, so the target's programs
# look in the root's library directory first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${STRCALC_QEMU_PROCESSOR} -L ${STRCALC_TARGET_ROOT}
    -E LD_LIBRARY_PATH=/lib)
