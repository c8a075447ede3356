# Cross build for Windows on 32-bit x86 with Debian's
# g++-mingw-w64-i686-posix, run under Wine, which needs Debian's wine32 for it.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(STRCALC_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
