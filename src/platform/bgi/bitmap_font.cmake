# The 8 x 8 bitmap font, made at build time from the 8-pixel VGA console fonts of Debian's
# console-setup-linux: FullGreek-VGA8, and Uni2-VGA8 for the few characters it lacks
# (tools/bitmap_font_table.cpp says why those two).
foreach(font FullGreek-VGA8 Uni2-VGA8)
  find_file(RIZE_CONSOLE_FONT_${font} ${font}.psf.gz PATHS /usr/share/consolefonts NO_DEFAULT_PATH)
  if(NOT RIZE_CONSOLE_FONT_${font})
    message(FATAL_ERROR "The console font ${font}.psf.gz is missing from /usr/share/consolefonts: "
                        "install the Debian package console-setup-linux.")
  endif()
endforeach()

# The converter runs on the build machine; it is no part of the program, so it stays out of bin/.
find_package(ZLIB REQUIRED)
# It reads code page 437 as the console shows it, from the console's own table.
add_executable(bitmap_font_table ${PROJECT_SOURCE_DIR}/tools/bitmap_font_table.cpp
               ${PROJECT_SOURCE_DIR}/src/platform/console/cp437.cpp)
target_include_directories(bitmap_font_table PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/console)
target_link_libraries(bitmap_font_table PRIVATE ZLIB::ZLIB)
set_target_properties(bitmap_font_table PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bitmap_font.cpp
  COMMAND bitmap_font_table ${CMAKE_CURRENT_BINARY_DIR}/bitmap_font.cpp
          ${RIZE_CONSOLE_FONT_FullGreek-VGA8} ${RIZE_CONSOLE_FONT_Uni2-VGA8}
  DEPENDS bitmap_font_table ${RIZE_CONSOLE_FONT_FullGreek-VGA8} ${RIZE_CONSOLE_FONT_Uni2-VGA8}
  COMMENT "Making the 8 x 8 bitmap font table from the VGA console fonts"
  VERBATIM)
list(APPEND RIZE_BGI_GENERATED_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/bitmap_font.cpp)
