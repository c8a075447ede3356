# Cross build for Windows on x86_64 with Debian's g++-mingw-w64-x86-64, in its
# posix thread model (GoogleTest needs std::mutex, which the win32 model
# lacks); the programs and the tests run through Wine (Debian's wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STRCALC_TARGET_ROOT /usr/x86_64-w64-mingw32)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
include(${CMAKE_CURRENT_LIST_DIR}/cross-find-root.cmake)

# Wine finds none of the toolchain's DLLs, so every program of this build,
# the tests too, carries its C++ and GCC runtimes inside.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
