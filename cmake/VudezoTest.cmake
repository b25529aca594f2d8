# The unit-test helper, included from the top directory before any folder, so every folder that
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
