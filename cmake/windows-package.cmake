# The Windows build's install rules and its ZIP package (cpack -G ZIP in the build folder).
# A ZIP unpacks into one folder that is used where it lies: vudezo.exe and devices.cfg side by
# side (the tool looks for the device file beside itself, io/platform_windows.cpp), with the
# README, the licence and the manual as HTML, each a file that Windows opens with a double click.

configure_file(${PROJECT_SOURCE_DIR}/man/vudezo.1.in ${PROJECT_BINARY_DIR}/man/vudezo.1 @ONLY)
# The page is configured at configure time, so the HTML is made then too.
set(manual_html ${PROJECT_BINARY_DIR}/man/vudezo.html)
find_program(VUDEZO_MANDOC mandoc)
find_program(VUDEZO_GROFF groff)
if(VUDEZO_MANDOC)
  set(to_html ${VUDEZO_MANDOC} -T html)
elseif(VUDEZO_GROFF)
  set(to_html ${VUDEZO_GROFF} -man -T html)
endif()
set(manual_made OFF)
if(to_html)
  execute_process(COMMAND ${to_html} ${PROJECT_BINARY_DIR}/man/vudezo.1 OUTPUT_FILE ${manual_html}
                  ERROR_VARIABLE html_errors RESULT_VARIABLE status)
  # groff without its html device (Debian's groff-base) fails here: the package is still made,
  # as where neither program is present.
  if(status EQUAL 0)
    set(manual_made ON)
  else()
    file(REMOVE ${manual_html})
    string(STRIP "${html_errors}" html_errors)
    list(JOIN to_html " " command)
    message(WARNING "the manual page did not turn into HTML (${command}: ${html_errors}): "
                    "the Windows package leaves the manual out")
  endif()
else()
  message(WARNING "neither mandoc nor groff found: the Windows package leaves the manual out")
endif()
if(manual_made)
  install(FILES ${manual_html} DESTINATION .)
endif()

install(TARGETS vudezo RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/devices.cfg DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
foreach(licence IN ITEMS LICENSE COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${licence})
    install(FILES ${PROJECT_SOURCE_DIR}/${licence} DESTINATION . RENAME ${licence}.txt)
  endif()
endforeach()

set(CPACK_PACKAGE_NAME vudezo)
set(CPACK_PACKAGE_VENDOR "VUDezo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "SVF file writer for programming ZEL microcontrollers through JTAG")
# vudezo-<version>-win64.zip, holding the folder vudezo-<version>-win64.
set(CPACK_PACKAGE_FILE_NAME vudezo-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
