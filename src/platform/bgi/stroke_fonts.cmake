# The stroked fonts, made at build time from Debian's Hershey fonts (package hershey-fonts-data):
# Roman triplex for TRIP, Roman simplex for LITT, and the single-stroke Futura light for SANS.
foreach(font rowmant rowmans futural)
  find_file(RIZE_HERSHEY_${font} ${font}.jhf PATHS /usr/share/hershey-fonts NO_DEFAULT_PATH)
  if(NOT RIZE_HERSHEY_${font})
    message(FATAL_ERROR "The Hershey font ${font}.jhf is missing from /usr/share/hershey-fonts: "
                        "install the Debian package hershey-fonts-data.")
  endif()
endforeach()

# The converter runs on the build machine; it is no part of the program, so it stays out of bin/.
add_executable(stroke_font_tables ${PROJECT_SOURCE_DIR}/tools/stroke_font_tables.cpp)
set_target_properties(stroke_font_tables PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/stroke_fonts.cpp
  COMMAND stroke_font_tables ${CMAKE_CURRENT_BINARY_DIR}/stroke_fonts.cpp
          triplex_font_data TRIP ${RIZE_HERSHEY_rowmant}
          small_font_data LITT ${RIZE_HERSHEY_rowmans}
          sansserif_font_data SANS ${RIZE_HERSHEY_futural}
  DEPENDS stroke_font_tables ${RIZE_HERSHEY_rowmant} ${RIZE_HERSHEY_rowmans} ${RIZE_HERSHEY_futural}
  COMMENT "Making the stroked font tables from the Hershey fonts"
  VERBATIM)
list(APPEND RIZE_BGI_GENERATED_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/stroke_fonts.cpp)
