# cmake -DNM=<nm> -DLIBRARY=<shared library> -P check_exports.cmake
# Fails unless every name that the shared library defines in its dynamic
# symbol table is strcalc's own: in strcalc::, or the type information or
# virtual table of a type in strcalc::.
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(foreign "")
set(own 0)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  if(name MATCHES "^((typeinfo|typeinfo name|vtable) for )?strcalc::")
    math(EXPR own "${own} + 1")
  else()
    string(APPEND foreign "\n  ${name}")
  endif()
endforeach()
if(NOT foreign STREQUAL "")
  message(FATAL_ERROR "${LIBRARY} exports names that are not strcalc's:${foreign}")
endif()
if(own EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing of strcalc's")
endif()
message(STATUS "${LIBRARY}: ${own} names, all in strcalc::")
