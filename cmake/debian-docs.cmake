# Run by CPack on its staging tree before it builds a package: the Debian package's own documents
# in /usr/share/doc/vudezo, and the note that tells lintian why the tool is linked statically.
# The copyright file is made from LICENSE, so that the two cannot drift apart. The changelog is
# compressed with gzip -9n, without name or time, so the same sources give the same package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${stage}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

# Debian's machine-readable copyright format: a header paragraph, one Files paragraph, and the
# licence text as continuation lines (a lone "." stands for an empty line).
file(READ "${CPACK_VUDEZO_LICENSE}" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "${CPACK_VUDEZO_LICENSE} has no copyright line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" start)
if(start LESS 0)
  message(FATAL_ERROR "${CPACK_VUDEZO_LICENSE} is not the MIT licence text")
endif()
string(SUBSTRING "${license}" ${start} -1 body)
string(STRIP "${body}" body)
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: VUDezo\n"
  "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${body}\n")

file(COPY_FILE "${CPACK_VUDEZO_CHANGELOG}" "${doc}/changelog.Debian")
execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${doc}/changelog.Debian")
endif()

# vudezo is static on purpose (unless built with -DVUDEZO_STATIC=OFF): it starts in a third of
# the time, which is most of what a small run costs in a build pipeline.
if(NOT CPACK_VUDEZO_STATIC)
  return()
endif()
set(overrides "${stage}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(WRITE "${overrides}/${CPACK_PACKAGE_NAME}"
  "# Linked statically on purpose, for its start-up time; see README.md, Performance.\n"
  "${CPACK_PACKAGE_NAME}: statically-linked-binary [usr/bin/vudezo]\n")
