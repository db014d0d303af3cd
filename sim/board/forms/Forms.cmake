# The board's setup forms: BoardSetup.vfr is compiled by vfrc at build time
# and its forms package embedded in orn_sim. The package file stays in the
# build tree for the tools' tests (global property ORN_BOARD_FORMS_PACKAGE).
set(BOARD_FORMS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/board/forms)
set(BOARD_FORMS_BINARY ${CMAKE_CURRENT_BINARY_DIR}/board/forms)
set(BOARD_FORMS_IFR ${BOARD_FORMS_BINARY}/BoardSetup.ifr)
set(BOARD_FORMS_CPP ${BOARD_FORMS_BINARY}/BoardSetupIfr.cpp)

add_custom_command(OUTPUT ${BOARD_FORMS_IFR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BOARD_FORMS_BINARY}
  COMMAND $<TARGET_FILE:vfrc> --strings ${BOARD_FORMS_SOURCE}/BoardStrings.h
          -o ${BOARD_FORMS_IFR} ${BOARD_FORMS_SOURCE}/BoardSetup.vfr
  DEPENDS vfrc ${BOARD_FORMS_SOURCE}/BoardSetup.vfr ${BOARD_FORMS_SOURCE}/BoardStrings.h
  COMMENT "Compiling the board's setup forms"
  VERBATIM)
add_custom_command(OUTPUT ${BOARD_FORMS_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${BOARD_FORMS_IFR} -DOUTPUT=${BOARD_FORMS_CPP}
          -DSYMBOL=kBoardSetupIfr -P ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  DEPENDS ${BOARD_FORMS_IFR} ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  VERBATIM)
set_property(GLOBAL PROPERTY ORN_BOARD_FORMS_PACKAGE ${BOARD_FORMS_IFR})

list(APPEND ORN_SIM_SOURCES board/PlatformSetup.cpp board/forms/BoardForms.cpp
     board/forms/BoardStrings.cpp ${BOARD_FORMS_CPP})
