# `cpack` in a build directory makes the platform's packages of what
# cmake/install.cmake installs: two Debian packages on Linux, strcalc (the
# program and its manual page) and libstrcalc-dev (the library, its headers,
# the CMake package and the pkg-config module); one .zip of everything on
# Windows. Name and version come from project() in the top-level
# CMakeLists.txt.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The strcalc developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
# The project has no mail host of its own; .example is a name reserved for
# examples, which no one can own.
set(CPACK_PACKAGE_CONTACT "The strcalc developers <maintainers@strcalc.example>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_ALL program development licence)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program development)
  if(STRCALC_PYTHON_LINKS)
    list(APPEND CPACK_COMPONENTS_ALL python)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The packages are of the processor the build is for, which a cross build
  # does not share with the machine that packs it.
  set(debian_architectures x86_64 amd64 aarch64 arm64 s390x s390x i686 i386 armv7l armhf
      riscv64 riscv64 ppc64le ppc64el)
  list(FIND debian_architectures ${CMAKE_SYSTEM_PROCESSOR} index)
  if(index GREATER_EQUAL 0)
    math(EXPR index "${index} + 1")
    list(GET debian_architectures ${index} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  endif()
  # A native package (its version has no Debian revision) made from this
  # source, strcalc. dpkg-shlibdeps reads what the program needs of the
  # machine's shared libraries from the packages that hold them, which a cross
  # build's libraries are not part of: there the program's Depends stay empty.
  set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  if(NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  # Each package states its own synopsis as the first line of its
  # description; a common summary would be put in front of both.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME strcalc)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "\
exact sums of the integers in files and standard input
The strcalc program sums the integers in files, in standard input and in
texts given on its command line, exactly: integers separated by commas or
line feeds, every step of the sum checked against the signed 64-bit range.
Where awk, jq and the other usual tools silently round large values, wrap
on overflow or skip what is not a number, strcalc prints the exact sum, or
one line that says where the input is wrong (file, line and column) and
why, with exit status 1. A large file is summed on every
processor, a pipe in bounded memory; --total adds the sum of all inputs.
.
Run without arguments, it prints the results of seven fixed texts.")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libstrcalc-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "\
strict, overflow-checked string calculator (development files)
The strcalc library for programs in C++17 or later: strcalc::Add sums integers
separated by commas or line feeds and checks every step against the signed
64-bit range. A raised error ends the process with a report of the calls that
were active, or, within a strcalc::ThrowErrors scope, is thrown as
strcalc::RaisedError; strcalc::tryAdd returns it as a value.
.
This package holds the headers, the static library, the CMake package
(find_package(strcalc), target strcalc::strcalc) and the pkg-config module
strcalc.")

  # The Python package, for the Python it is built for (its module is of that
  # version's interface): Debian's python3 of the same minor version. Dask's
  # packages let it sum on a cluster (strcalc.dask), which it does not need.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-strcalc)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(python_version ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})
  math(EXPR python_next_minor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${python_version}~), python3 (<< ${Python_VERSION_MAJOR}.${python_next_minor})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-dask, python3-distributed, python3-fsspec")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "\
strict, overflow-checked sums of integer texts for Python 3
The strcalc module sums integers separated by commas or line feeds exactly:
every piece must be an integer text and every step must stay in the signed
64-bit range; anything else raises an exception that says where, with the
line and column of the failing piece. strcalc.add sums a str or bytes,
strcalc.sum_file a file on every processor, strcalc.StreamSum a text that
arrives in parts, and strcalc.dask the files of a Dask cluster.")

  # What a program that links the library needs beside it: the C++ standard
  # library it was compiled against, in the version of the compiler's own
  # (the version in the path of the compiler's libstdc++, which g++ and clang
  # share on Debian), or, where that is not found, any.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                  OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(libstdcxx MATCHES "/([0-9]+)/libstdc\\+\\+\\.so$")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-${CMAKE_MATCH_1}-dev")
  else()
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-dev")
  endif()

  # Every Debian package carries a copyright file, the licence in it, and a
  # changelog, in /usr/share/doc/<package>/; both packages carry the same.
  # The changelog holds the one release this source describes (update its
  # entry with the version); gzip without a name or time stamp makes the same
  # bytes from the same text.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE STRCALC_LICENSE_TEXT)
  string(STRIP "${STRCALC_LICENSE_TEXT}" STRCALC_LICENSE_TEXT)
  set(debian_docs ${PROJECT_BINARY_DIR}/debian)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${debian_docs}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debian_docs}/changelog @ONLY)
  find_program(STRCALC_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${debian_docs}/changelog.gz
    COMMAND ${STRCALC_GZIP} -9nkf ${debian_docs}/changelog
    DEPENDS ${debian_docs}/changelog
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(strcalc_debian_changelog ALL DEPENDS ${debian_docs}/changelog.gz)
  install(FILES ${debian_docs}/copyright ${debian_docs}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/strcalc COMPONENT program EXCLUDE_FROM_ALL)
  install(FILES ${debian_docs}/copyright ${debian_docs}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libstrcalc-dev COMPONENT development
          EXCLUDE_FROM_ALL)
  if(STRCALC_PYTHON_LINKS)
    install(FILES ${debian_docs}/copyright ${debian_docs}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-strcalc COMPONENT python
            EXCLUDE_FROM_ALL)
  endif()
endif()

include(CPack)
