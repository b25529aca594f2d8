# The golden runs of the executable as CTest tests: one per case of tests/golden/cases.txt, for
# the native tool and for vudezo.exe under wine alike (the same cases, the same expected files).
#   vudezo_add_golden_tests(PREFIX golden LABELS golden
#                           [ENVIRONMENT VAR=value...] [FIXTURES fixture...])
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
