# Cross build for Linux on s390x with Debian's g++-s390x-linux-gnu, run
# under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(STRCALC_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
