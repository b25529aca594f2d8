# Install rules, manual pages and the Debian package.
# The layout under a prefix is fixed: bin/ for the programs, share/vudezo/devices.cfg for the
# device file, share/man/man1/ for the manual pages. An installed tool finds its device file at
# ../share/vudezo/devices.cfg from its own folder (io/io.cpp), so the three must move together.
# zelsim/CMakeLists.txt installs the simulator into the same layout. What ships is decided by
# VUDEZO_ZELSIM, known before any folder is read, so it does not matter where this file is read.

# The manual pages carry the version of project(), filled in here.
foreach(page IN ITEMS vudezo zelsim)
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${page}.1.in)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  endif()
endforeach()

install(TARGETS vudezo RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/devices.cfg DESTINATION share/vudezo)
install(FILES ${PROJECT_BINARY_DIR}/man/vudezo.1 DESTINATION share/man/man1)

# A function, so the package's variables stay out of the top directory's scope.
function(vudezo_package)
  # Debian's long description: lines of at most 72 characters, each ending in a line break.
  set(description
      "VUDezo writes Serial Vector Format (SVF) files that erase, program and\n"
      "verify the flash, EEPROM, fuses and lock bits of ZEL microcontrollers\n"
      "through their JTAG port, alone or anywhere in a JTAG chain. It never\n"
      "touches hardware: a generic JTAG player, such as OpenOCD's svf command,\n"
      "replays the file.")
  if(VUDEZO_ZELSIM)
    list(APPEND description
         "\n\nThe package also holds zelsim, a simulated ZEL target that speaks\n"
         "OpenOCD's remote-bitbang protocol, to replay a file against it before\n"
         "it goes near a board.")
  endif()
  string(CONCAT CPACK_PACKAGE_DESCRIPTION ${description})

  # The Debian package: cpack -G DEB in the build folder writes vudezo_<version>_<arch>.deb.
  set(CPACK_PACKAGE_NAME vudezo)
  set(CPACK_PACKAGE_VENDOR "The VUDezo developers")
  # The project has no mail host of its own: the reserved .invalid domain says so, where a made-up
  # name could one day belong to someone.
  set(CPACK_PACKAGE_CONTACT "VUDezo developers <vudezo@users.noreply.invalid>")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "SVF file writer for programming ZEL microcontrollers through JTAG")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/compress-man.cmake
                              ${PROJECT_SOURCE_DIR}/cmake/debian-docs.cmake)
  # Read by debian-docs.cmake when it adds the copyright file, the changelog and the lintian note.
  set(CPACK_VUDEZO_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_VUDEZO_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
  set(CPACK_VUDEZO_STATIC ${VUDEZO_STATIC})
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The first packaging of each upstream version: Debian versions it <version>-1, and its
  # changelog (cmake/debian/changelog) must name that version first.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS openocd)
  # The libraries the programs link against, with the versions their symbols need, as
  # dpkg-shlibdeps (dpkg-dev) finds them; without it, the libraries a C++ program needs, with
  # no version.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  find_program(VUDEZO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT VUDEZO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
  include(CPack)
endfunction()
vudezo_package()
