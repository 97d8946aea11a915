# One library per module folder, its sources listed by hand: SOURCES build the
# library, each TESTS file is a GoogleTest case of it, and each
# UNPRIVILEGED_TESTS file is run without the capabilities that let root read
# any file (permission tests prove nothing otherwise). Paths are relative to
# the module folder; keep each list one file per line, sorted.
set(KESTRUN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
# Test code is built unoptimised with line tables only (-O0 -g1): enough to
# tell where a test failed, and much quicker to build. The libraries it tests
# keep the build's own optimisation.
set(KESTRUN_TEST_OPTIONS ${KESTRUN_WARNINGS} -O0 -g1)

# Builds a test program from its test files compiled a few at a time as one
# unit (CMake's unity build): each test file parses GoogleTest and the
# headers it tests again, which took most of a test file's build time. So
# the names a test file defines for itself must differ from those of the
# other test files of its module.
function(ks_test_program target)
  target_compile_options(${target} PRIVATE ${KESTRUN_TEST_OPTIONS})
  target_link_libraries(${target} PRIVATE ${ARGN} ks_testing GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    UNITY_BUILD ON)
endfunction()

# Sets `out` to the include root of the layer (platform, core, app, fuzz)
# holding the current folder: a generated folder whose only entry is a link,
# named for the layer, to the layer's source folder. A target that exports it
# makes "core/records.h" resolve for itself and whatever links it, and for
# nothing below it: platform cannot include core/ or app/, core cannot
# include app/.
function(ks_layer_include_root out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*$" "" layer "${rel}")
  set(root ${CMAKE_BINARY_DIR}/include/${layer})
  if(NOT IS_SYMLINK ${root}/${layer})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(ks_module name)
  cmake_parse_arguments(M "" "" "SOURCES;TESTS;UNPRIVILEGED_TESTS;DEPS" ${ARGN})
  ks_layer_include_root(include_root)
  list(TRANSFORM M_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM M_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM M_UNPRIVILEGED_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

  if(M_SOURCES)
    add_library(${name} STATIC ${M_SOURCES})
    target_include_directories(${name} PUBLIC ${include_root})
    target_compile_options(${name} PRIVATE ${KESTRUN_WARNINGS})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()

  if(M_TESTS)
    add_executable(${name}_tests ${M_TESTS})
    ks_test_program(${name}_tests ${name})
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "KESTRUN_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()

  if(M_UNPRIVILEGED_TESTS)
    add_executable(${name}_unprivileged_tests ${M_UNPRIVILEGED_TESTS})
    ks_test_program(${name}_unprivileged_tests ${name})
    # As root, the whole binary runs as "nobody" with every capability dropped.
    add_test(NAME ${name}_unprivileged
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-unprivileged.sh $<TARGET_FILE:${name}_unprivileged_tests>)
    set_tests_properties(${name}_unprivileged PROPERTIES
      ENVIRONMENT "KESTRUN_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()
