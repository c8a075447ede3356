# Whether the Python package is built (python/), and with which interpreter.
# ON asks for it and fails without pybind11 and Python's headers; AUTO builds
# it where both are found in a native Linux build of strcalc itself (not in a
# project that adds strcalc with add_subdirectory); OFF never. The interpreter
# is Python_EXECUTABLE, and by default Debian's /usr/bin/python3, for which
# Debian's python3 packages (pybind11, NumPy, Dask) are made: a python3
# earlier on PATH may be another. Sets
#   STRCALC_PYTHON_BUILT        the module is compiled (python/ is added)
#   STRCALC_PYTHON_LINKS        and linked: not under the sanitizers, whose
#                               runtimes an interpreter does not load
#   STRCALC_PYTHON_SKIP_REASON  why the Python tests skip, when they do
#   STRCALC_PYTHON_INSTALL_DIR  where the package goes, under the prefix
set(STRCALC_PYTHON_BUILT OFF)
set(STRCALC_PYTHON_LINKS OFF CACHE INTERNAL "The Python module is linked")
set(STRCALC_PYTHON_SKIP_REASON "")
if(STRCALC_PYTHON STREQUAL "OFF")
  set(STRCALC_PYTHON_SKIP_REASON "the Python package is not built (STRCALC_PYTHON=OFF)")
  return()
endif()
if(STRCALC_PYTHON STREQUAL "AUTO" AND NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
if(STRCALC_PYTHON STREQUAL "AUTO" AND (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING))
  set(STRCALC_PYTHON_SKIP_REASON "the Python package is built natively on Linux only")
  return()
endif()

if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the package is built for")
endif()
if(STRCALC_PYTHON STREQUAL "ON")
  set(required REQUIRED)
else()
  set(required QUIET)
endif()
find_package(Python 3.8 COMPONENTS Interpreter Development.Module ${required})
if(Python_FOUND)
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 2.6 CONFIG ${required})
endif()
if(NOT Python_FOUND)
  set(STRCALC_PYTHON_SKIP_REASON "no Python with its headers (Debian: python3-dev)")
  message(STATUS "strcalc: ${STRCALC_PYTHON_SKIP_REASON}; the Python package is not built")
  return()
endif()
if(NOT pybind11_FOUND)
  set(STRCALC_PYTHON_SKIP_REASON "no pybind11 (Debian: pybind11-dev)")
  message(STATUS "strcalc: ${STRCALC_PYTHON_SKIP_REASON}; the Python package is not built")
  return()
endif()

set(STRCALC_PYTHON_BUILT ON)
if(STRCALC_SANITIZE OR STRCALC_SANITIZE_THREAD)
  set(STRCALC_PYTHON_SKIP_REASON "a sanitized module does not load into an unsanitized Python")
else()
  set(STRCALC_PYTHON_LINKS ON CACHE INTERNAL "The Python module is linked")
endif()

# Debian's Python reads the packages of every Python 3 version from
# lib/python3/dist-packages under /usr; another Python its own version's
# site-packages.
execute_process(COMMAND ${Python_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_path('purelib'))"
                OUTPUT_VARIABLE purelib OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(purelib MATCHES "/dist-packages$")
  set(python_dir lib/python3/dist-packages)
else()
  set(python_dir lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/site-packages)
endif()
set(STRCALC_PYTHON_INSTALL_DIR ${python_dir} CACHE PATH
    "Where the Python package strcalc is installed, relative to the prefix")
