# Cross build for Linux on riscv64 with Debian's g++-riscv64-linux-gnu, run
# under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(STRCALC_CROSS_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
