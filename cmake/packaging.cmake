# What `cmake --install` puts beside the program (which, with its printer driver files, goes to
# lib/rize/ with a link in bin/). The Debian package (debian/, built with dpkg-buildpackage) is made
# of these same files.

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
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_SOURCE_DIR}/doc/hershey-fonts.notice
        DESTINATION share/doc/rize)
install(FILES ${PROJECT_SOURCE_DIR}/samples/cells.vts DESTINATION share/doc/rize/examples)

# The desktop's launcher entry (which opens a terminal for the program), the file type of results
# files and the icons of both.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/rize.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/rize.xml DESTINATION share/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/rize.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/application-x-voltaris-test-results.svg
        DESTINATION share/icons/hicolor/scalable/mimetypes)
