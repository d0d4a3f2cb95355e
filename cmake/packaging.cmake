# What `cmake --install` puts beside the program (which, with its printer driver files, goes to
# lib/rize/ with a link in bin/), and the Debian package that `cpack -G DEB` makes of the same files.

# The manual page, with the program's version and the build's date (SOURCE_DATE_EPOCH where it is
# set, as a package build sets it, so that the same source gives the same page), compressed as
# Debian keeps manual pages: gzip -9n stores no name and no time.
find_program(RIZE_GZIP gzip REQUIRED)
string(TIMESTAMP RIZE_MANUAL_DATE "%Y-%m-%d" UTC)
set(RIZE_MANUAL_PAGE ${CMAKE_BINARY_DIR}/doc/rize.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/rize.1.in ${RIZE_MANUAL_PAGE} @ONLY)
add_custom_command(
  OUTPUT ${RIZE_MANUAL_PAGE}.gz
  COMMAND ${RIZE_GZIP} -9nkf ${RIZE_MANUAL_PAGE}
  DEPENDS ${RIZE_MANUAL_PAGE}
  COMMENT "Compressing the manual page rize.1"
  VERBATIM)
add_custom_target(manual_page ALL DEPENDS ${RIZE_MANUAL_PAGE}.gz)

install(FILES ${RIZE_MANUAL_PAGE}.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${PROJECT_SOURCE_DIR}/doc/hershey-fonts.notice
        DESTINATION share/doc/rize)
install(FILES ${PROJECT_SOURCE_DIR}/samples/cells.vts DESTINATION share/doc/rize/examples)

set(CPACK_PACKAGE_NAME rize)
set(CPACK_PACKAGE_VENDOR "RIZE developers")
set(CPACK_PACKAGE_CONTACT "RIZE developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show and print the voltage curves of a Voltaris battery test")
set(CPACK_PACKAGE_DESCRIPTION
    "RIZE is the print routine of the Voltaris battery analyzer. It reads one test-results file (.vts)
that the analyzer recorded, shows the test's voltage curves as a graph on the screen, and prints
that graph on Epson and IBM dot-matrix printers, HP LaserJet, DeskJet, PaintJet and ThinkJet
printers, HP-GL pen plotters and PostScript printers, or writes it as a PCX bitmap.")
set(CPACK_STRIP_FILES ON)
# Directories get the usual modes whatever the umask of whoever makes the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# rize_<version>_<arch>.deb, installed under /usr, depending on the libraries the program links
# as dpkg-shlibdeps (from dpkg-dev) finds them, and on SDL2, which the program loads itself when a
# desktop answers and dpkg-shlibdeps therefore does not see: 2.0.18 brought SDL_GetTicks64.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.18)")
# libcups is loaded only when a print goes to a CUPS queue that the ports setting names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcups2")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
