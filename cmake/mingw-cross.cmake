# The common part of the Windows cross toolchain files, which set
# CMAKE_SYSTEM_PROCESSOR and STRCALC_MINGW_TRIPLE (MinGW-w64's triple, as in
# <triple>-g++) first. Debian's compiler is used in its posix thread model
# (GoogleTest needs std::mutex, which the win32 model lacks); the programs and
# the tests run through Wine (Debian's wine).
set(CMAKE_SYSTEM_NAME Windows)

set(STRCALC_TARGET_ROOT /usr/${STRCALC_MINGW_TRIPLE})
set(CMAKE_C_COMPILER ${STRCALC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STRCALC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STRCALC_MINGW_TRIPLE}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/cross-find-root.cmake)

# Wine finds none of the toolchain's DLLs, so every program of this build,
# the tests too, carries its C++ and GCC runtimes inside.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
