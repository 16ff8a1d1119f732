# Shared build helpers.

# The ctest label of a test is the top folder it lives in (platform, driver, gp, ...),
# so `ctest -L driver` runs one subsystem's tests.
function(hv_top_folder out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set(${out} ${top} PARENT_SCOPE)
endfunction()

# Programs only the tests run (peers, clients, fuzz runners) land in testbin/, apart from the
# programs a user runs in bin/; the tests find them through HV_TEST_BIN_DIR.
set(HV_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/testbin)
set(hv_test_environment
    "HV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;HV_TEST_BIN_DIR=${HV_TEST_BIN_DIR};HV_SOURCE_DIR=${PROJECT_SOURCE_DIR};HV_DISPLAY=null")

# hv_test_program(<target>): an executable only the tests run, built into testbin/, with the
# shared test support (its --help among it).
function(hv_test_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HV_TEST_BIN_DIR})
  target_link_libraries(${target} PRIVATE hv_testsupport)
endfunction()

# hv_add_gtest(<target> SOURCES ... [LIBS ...] [TIMEOUT seconds])
# Builds a GoogleTest executable and registers each of its tests with ctest.
function(hv_add_gtest target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # GoogleTest's headers cost each test file about as much as its own code: parse them once.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  hv_top_folder(label)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT})
  # gtest_discover_tests hands its PROPERTIES on as one flat list, which cuts a list value such as
  # the environment after its first entry; a script ctest reads after the discovered cases gives
  # them the whole of it.
  set(environment_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${environment_script}
       "if(DEFINED ${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${hv_test_environment}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_script})
endfunction()

# hv_gtest_timeout(<target> <name regex> <seconds>): ctest's time-out for the cases of a
# hv_add_gtest program whose names match, where a case waits for other programs several times and
# the sum of its waits outlasts the program's own time-out.
function(hv_gtest_timeout target pattern seconds)
  set(timeout_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_timeouts.cmake)
  file(WRITE ${timeout_script}
       "foreach(test IN LISTS ${target}_TESTS)\n"
       "  if(test MATCHES [==[${pattern}]==])\n"
       "    set_tests_properties(\${test} PROPERTIES TIMEOUT ${seconds})\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${timeout_script})
endfunction()

# hv_add_script_test(<name> COMMAND ...): a test that is a script or a plain program.
function(hv_add_script_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  hv_top_folder(label)
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${hv_test_environment}")
endfunction()

# hv_add_benchmark(<target> SOURCES ... [LIBS ...]): a Google Benchmark program under bench/.
function(hv_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # Sanitizer builds only run tests: benchmarks there measure the sanitizer, not our code.
  if(NOT benchmark_FOUND OR NOT HV_SANITIZE STREQUAL "")
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY HV_BENCHMARKS ${target})
endfunction()

# Resources embedded into modules at build time.
include(${CMAKE_CURRENT_LIST_DIR}/HvResources.cmake)
