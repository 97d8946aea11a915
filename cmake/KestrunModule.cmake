# One library per module folder: every *.cc beside the headers is part of the
# library, every *_test.cc is a GoogleTest case of it, and every
# *_unprivileged_test.cc is run without the capabilities that let root read
# any file (permission tests prove nothing otherwise).
set(KESTRUN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

function(ks_module name)
  cmake_parse_arguments(M "" "" "DEPS;SUBDIRS;EXCLUDE" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(sub ${M_SUBDIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cc)
  endforeach()
  file(GLOB all_sources CONFIGURE_DEPENDS ${globs})
  set(lib_sources)
  set(test_sources)
  set(unpriv_sources)
  foreach(src ${all_sources})
    get_filename_component(base ${src} NAME)
    if(base IN_LIST M_EXCLUDE)
      continue()
    elseif(base MATCHES "_unprivileged_test\\.cc$")
      list(APPEND unpriv_sources ${src})
    elseif(base MATCHES "_test\\.cc$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${KESTRUN_WARNINGS})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()

  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_compile_options(${name}_tests PRIVATE ${KESTRUN_WARNINGS})
    target_link_libraries(${name}_tests PRIVATE ${name} ks_testing GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "KESTRUN_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()

  if(unpriv_sources)
    add_executable(${name}_unprivileged_tests ${unpriv_sources})
    target_compile_options(${name}_unprivileged_tests PRIVATE ${KESTRUN_WARNINGS})
    target_link_libraries(${name}_unprivileged_tests PRIVATE ${name} ks_testing GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${name}_unprivileged_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # As root, the whole binary runs as "nobody" with every capability dropped.
    add_test(NAME ${name}_unprivileged
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-unprivileged.sh $<TARGET_FILE:${name}_unprivileged_tests>)
    set_tests_properties(${name}_unprivileged PROPERTIES
      ENVIRONMENT "KESTRUN_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()
