# Cross build for Windows on x86_64 with Debian's g++-mingw-w64-x86-64-posix,
# run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(STRCALC_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
