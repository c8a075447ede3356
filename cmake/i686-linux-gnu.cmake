# Cross build for Linux on 32-bit x86 with Debian's g++-i686-linux-gnu, run
# under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(STRCALC_CROSS_TRIPLE i686-linux-gnu)
set(STRCALC_QEMU_PROCESSOR i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
