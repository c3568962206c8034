# The built-in font, rendered at build time by a 64-bit tool of ours from
# DejaVu Sans; the game build embeds the two files it writes.
pkg_check_modules(FONTGEN_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_executable(khfontgen ${CMAKE_CURRENT_LIST_DIR}/khfontgen.cpp)
target_link_libraries(khfontgen PRIVATE PkgConfig::FONTGEN_FREETYPE)

set(KD_BUILTIN_FONT_FACE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(KD_BUILTIN_FONT_DIR ${CMAKE_BINARY_DIR}/builtin-font)
add_custom_command(
  OUTPUT ${KD_BUILTIN_FONT_DIR}/ariel16.fnt ${KD_BUILTIN_FONT_DIR}/ariel16.bmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KD_BUILTIN_FONT_DIR}
  COMMAND khfontgen ${KD_BUILTIN_FONT_FACE} ${KD_BUILTIN_FONT_DIR}/ariel16.fnt ${KD_BUILTIN_FONT_DIR}/ariel16.bmp
  DEPENDS khfontgen ${KD_BUILTIN_FONT_FACE}
  VERBATIM)
add_custom_target(builtin_font ALL DEPENDS ${KD_BUILTIN_FONT_DIR}/ariel16.fnt ${KD_BUILTIN_FONT_DIR}/ariel16.bmp)

# The demo disc's large font, rendered the same way at cell 32 into the disc
# folder that the game side's build fills.
set(KD_DISC_FONT_DIR ${KD_BIN_DIR}/disc/FONTS)
add_custom_command(
  OUTPUT ${KD_DISC_FONT_DIR}/ARIEL32.FNT ${KD_DISC_FONT_DIR}/ARIEL32.BMP
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KD_DISC_FONT_DIR}
  COMMAND khfontgen ${KD_BUILTIN_FONT_FACE} ${KD_DISC_FONT_DIR}/ARIEL32.FNT ${KD_DISC_FONT_DIR}/ARIEL32.BMP 32
  DEPENDS khfontgen ${KD_BUILTIN_FONT_FACE}
  VERBATIM)
add_custom_target(disc_font ALL DEPENDS ${KD_DISC_FONT_DIR}/ARIEL32.FNT ${KD_DISC_FONT_DIR}/ARIEL32.BMP)
