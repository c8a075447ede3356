# Cross build for Linux on aarch64 with Debian's g++-aarch64-linux-gnu, run
# under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(STRCALC_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
