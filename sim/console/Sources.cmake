# The hosted consoles: text output and input, the key-code and pointer
# protocols, console control, key scripts. Glyphs come from GNU Unifont
# (Debian "unifont"), turned into the console's glyph table once at build time.
list(APPEND ORN_SIM_SOURCES
  console/Console.cpp
  console/Glyphs.cpp
  console/Keys.cpp
  console/Mirror.cpp
  console/Pointer.cpp
  console/Script.cpp
  console/TextIn.cpp
  console/TextOut.cpp
  console/TextRender.cpp)

# glyphc makes the glyph table the board reads in one go at power-on.
orn_host_library(orn_glyphtable SOURCES console/GlyphTable.cpp)
add_executable(glyphc console/GlyphcMain.cpp)
target_compile_options(glyphc PRIVATE ${ORN_WARNINGS})
target_link_libraries(glyphc PRIVATE orn_glyphtable)
list(APPEND ORN_SIM_LIBRARIES orn_glyphtable)
find_file(ORN_UNIFONT_HEX unifont.hex PATHS /usr/share/unifont NO_DEFAULT_PATH)
if(ORN_UNIFONT_HEX)
  set(ORN_GLYPH_TABLE ${CMAKE_BINARY_DIR}/board/unifont.glyphs)
  add_custom_command(OUTPUT ${ORN_GLYPH_TABLE}
    COMMAND glyphc ${ORN_UNIFONT_HEX} ${ORN_GLYPH_TABLE}
    DEPENDS glyphc ${ORN_UNIFONT_HEX}
    COMMENT "Glyph table from GNU Unifont")
  add_custom_target(orn_glyph_table DEPENDS ${ORN_GLYPH_TABLE})
  set_property(SOURCE console/Glyphs.cpp APPEND PROPERTY COMPILE_DEFINITIONS
               ORN_GLYPH_TABLE_PATH="${ORN_GLYPH_TABLE}")
  cmake_language(DEFER CALL add_dependencies orn_sim orn_glyph_table)
else()
  message(STATUS "GNU Unifont not found: the console draws boxes for its glyphs")
endif()
