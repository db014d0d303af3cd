# The setup front end's fonts are Debian's packaged faces (scripts/lib/deps.sh
# installs them): the hosted board's volume and the efi build's both carry them.

# orn_board_font(VAR NAME PACKAGE): VAR is the path of the font file NAME.
function(orn_board_font VAR NAME PACKAGE)
  find_file(${VAR} ${NAME} PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/truetype/wqy
            NO_DEFAULT_PATH)
  if(NOT ${VAR})
    message(FATAL_ERROR "${NAME} not found: install the Debian package ${PACKAGE}")
  endif()
endfunction()

# orn_board_fonts(): ORN_BOARD_LATIN_FONT, ORN_BOARD_BOLD_FONT and ORN_BOARD_CJK_FONT. The CJK
# face is WenQuanYi Micro Hei (a Droid Sans Fallback grown by the Hangul syllables): one face
# draws the Chinese, Japanese and Korean languages.
macro(orn_board_fonts)
  orn_board_font(ORN_BOARD_LATIN_FONT DejaVuSans.ttf fonts-dejavu-core)
  orn_board_font(ORN_BOARD_BOLD_FONT DejaVuSans-Bold.ttf fonts-dejavu-core)
  orn_board_font(ORN_BOARD_CJK_FONT wqy-microhei.ttc fonts-wqy-microhei)
endmacro()
