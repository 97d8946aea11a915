# Lists the symbols a module exports and fails on any but the ones named:
# a module that exports its copies of C++ library code has the libraries it
# loads bind to them.
# Usage: cmake -DMODULE=<file> -DALLOWED=<symbol;...> -P check_module_exports.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND nm -D --defined-only --format=posix ${MODULE}
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}: ${errors}")
endif()
# The linker's own markers of the module's sections.
list(APPEND ALLOWED __bss_start _edata _end _init _fini)
string(REPLACE "\n" ";" lines "${listing}")
set(extra)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ ]+" symbol "${line}")
  if(symbol AND NOT symbol IN_LIST ALLOWED)
    list(APPEND extra ${symbol})
  endif()
endforeach()
if(extra)
  list(LENGTH extra count)
  list(SUBLIST extra 0 10 first)
  message(FATAL_ERROR "${MODULE} exports ${count} more symbols, such as:\n  ${first}")
endif()
