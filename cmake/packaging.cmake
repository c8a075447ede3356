# `cpack` in a build directory makes the platform's package of what
# cmake/install.cmake installs: a .deb on Linux, a .zip on Windows. Name,
# version and texts come from project() in the top-level CMakeLists.txt.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The strcalc developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION "The program evaluates seven \
fixed texts and prints one line each; the library, strcalc::strcalc for CMake, \
sums integers separated by commas or line feeds, checking every step against the \
signed 64-bit range, and ends the process with a traced report on the first error.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_CONTACT "strcalc developers <strcalc@localhost>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # The package is for the processor the build is for, which a cross build
  # does not share with the machine that packs it.
  set(debian_architectures x86_64 amd64 aarch64 arm64 s390x s390x i686 i386 armv7l armhf
      riscv64 riscv64 ppc64le ppc64el)
  list(FIND debian_architectures ${CMAKE_SYSTEM_PROCESSOR} index)
  if(index GREATER_EQUAL 0)
    math(EXPR index "${index} + 1")
    list(GET debian_architectures ${index} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  endif()
endif()

include(CPack)
