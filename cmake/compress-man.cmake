# Run by CPack on its staging tree before it builds the package: Debian ships manual pages
# compressed, while `cmake --install` leaves them as they are. gzip -n keeps no name or time, so
# the same page always gives the same package contents.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
