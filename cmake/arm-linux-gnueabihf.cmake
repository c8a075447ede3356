# Cross build for Linux on 32-bit ARM (armv7, hard-float) with Debian's
# g++-arm-linux-gnueabihf, run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(STRCALC_CROSS_TRIPLE arm-linux-gnueabihf)
set(STRCALC_QEMU_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
