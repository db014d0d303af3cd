# The setup front end's fonts are Debian's packaged faces (scripts/lib/deps.sh
# installs them): the hosted board's volume and the efi build's both carry them.

# orn_board_font(VAR NAME PACKAGE): VAR is the path of the font file NAME.
function(orn_board_font VAR NAME PACKAGE)
  find_file(${VAR} ${NAME} PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/truetype/droid
            NO_DEFAULT_PATH)
  if(NOT ${VAR})
    message(FATAL_ERROR "${NAME} not found: install the Debian package ${PACKAGE}")
  endif()
endfunction()

# orn_board_fonts(): ORN_BOARD_LATIN_FONT, ORN_BOARD_BOLD_FONT and ORN_BOARD_CJK_FONT.
macro(orn_board_fonts)
  orn_board_font(ORN_BOARD_LATIN_FONT DejaVuSans.ttf fonts-dejavu-core)
  orn_board_font(ORN_BOARD_BOLD_FONT DejaVuSans-Bold.ttf fonts-dejavu-core)
  orn_board_font(ORN_BOARD_CJK_FONT DroidSansFallbackFull.ttf fonts-droid-fallback)
endmacro()
