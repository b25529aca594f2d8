# The test helpers, included from the top directory before any folder, so every folder that
# holds tests (tests/, zelsim/) finds it whatever the order in which the folders are added.
#
# GoogleTest is looked up once, here: the imported targets it makes are then visible in every
# folder below the top. Without it the tool still builds, and the tests that need no GoogleTest
# (golden runs, replays, install checks) are still registered; tests/run-all.sh installs it.

set(VUDEZO_UNIT_TESTS OFF)
if(VUDEZO_TESTS)
  find_package(GTest)
  if(GTest_FOUND)
    include(GoogleTest)
    set(VUDEZO_UNIT_TESTS ON)
  else()
    message(STATUS "GoogleTest not found: the unit tests are not built")
  endif()
endif()

# vudezo_add_test(NAME SOURCE...): one GoogleTest program over the library and the test support
# library, its cases registered one by one. The cases run in the folder that adds the program.
function(vudezo_add_test name)
  if(NOT VUDEZO_UNIT_TESTS)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vudezo_test_support vudezo_core GTest::gtest
                                        GTest::gtest_main)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 30)
endfunction()

# vudezo_add_golden_tests(PREFIX name LABELS label... [ENVIRONMENT VAR=value...]
#                         [FIXTURES fixture...]): the golden runs of the executable, one test per
# case of tests/golden/cases.txt, for the native tool and for vudezo.exe under wine alike (the
# same cases, the same expected files).
function(vudezo_add_golden_tests)
  cmake_parse_arguments(arg "" "PREFIX" "LABELS;ENVIRONMENT;FIXTURES" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/golden)
  # A case added to the list is a test at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/cases.txt)
  file(STRINGS ${dir}/cases.txt lines REGEX "^[a-z0-9_]+ \\|")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " \\|.*" "" case "${line}")
    set(test ${arg_PREFIX}.${case})
    add_test(NAME ${test} COMMAND ${dir}/run_golden.sh $<TARGET_FILE:vudezo> ${case})
    set_tests_properties(${test} PROPERTIES LABELS "${arg_LABELS}")
    if(arg_ENVIRONMENT)
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    if(arg_FIXTURES)
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES}")
    endif()
  endforeach()
endfunction()
