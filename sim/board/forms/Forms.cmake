# The board's setup forms and their strings, made by the tools at build time:
# strc compiles BoardStrings.str into one string package per language and the
# id header; vfrc compiles BoardSetup.vfr against that header. Both packages
# are embedded in orn_sim. The forms package file stays in the build tree for
# the tools' tests (global property ORN_BOARD_FORMS_PACKAGE).
set(BOARD_FORMS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/board/forms)
set(BOARD_FORMS_BINARY ${CMAKE_CURRENT_BINARY_DIR}/board/forms)
set(BOARD_FORMS_IFR ${BOARD_FORMS_BINARY}/BoardSetup.ifr)
set(BOARD_FORMS_CPP ${BOARD_FORMS_BINARY}/BoardSetupIfr.cpp)
set(BOARD_STRINGS_BIN ${BOARD_FORMS_BINARY}/BoardStrings.bin)
set(BOARD_STRINGS_CPP ${BOARD_FORMS_BINARY}/BoardStringsPkg.cpp)
# The id header is included as "sim/board/forms/BoardStrings.h", as it was
# when it lived in the source tree.
set(BOARD_STRINGS_INCLUDE ${BOARD_FORMS_BINARY}/include)
set(BOARD_STRINGS_HEADER_DIR ${BOARD_STRINGS_INCLUDE}/sim/board/forms)
set(BOARD_STRINGS_H ${BOARD_STRINGS_HEADER_DIR}/BoardStrings.h)

orn_string_packages(SOURCE ${BOARD_FORMS_SOURCE}/BoardStrings.str
  HEADER ${BOARD_STRINGS_H}
  OUTPUT ${BOARD_STRINGS_BIN})
add_custom_command(OUTPUT ${BOARD_STRINGS_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${BOARD_STRINGS_BIN} -DOUTPUT=${BOARD_STRINGS_CPP}
          -DSYMBOL=kBoardStrings -P ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  DEPENDS ${BOARD_STRINGS_BIN} ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  VERBATIM)

add_custom_command(OUTPUT ${BOARD_FORMS_IFR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BOARD_FORMS_BINARY}
  COMMAND $<TARGET_FILE:vfrc> --strings ${BOARD_STRINGS_H}
          --include-dir ${BOARD_STRINGS_HEADER_DIR}
          -o ${BOARD_FORMS_IFR} ${BOARD_FORMS_SOURCE}/BoardSetup.vfr
  DEPENDS vfrc ${BOARD_FORMS_SOURCE}/BoardSetup.vfr ${BOARD_STRINGS_H}
  COMMENT "Compiling the board's setup forms"
  VERBATIM)
add_custom_command(OUTPUT ${BOARD_FORMS_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${BOARD_FORMS_IFR} -DOUTPUT=${BOARD_FORMS_CPP}
          -DSYMBOL=kBoardSetupIfr -P ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  DEPENDS ${BOARD_FORMS_IFR} ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  VERBATIM)
set_property(GLOBAL PROPERTY ORN_BOARD_FORMS_PACKAGE ${BOARD_FORMS_IFR})

list(APPEND ORN_SIM_SOURCES board/PlatformSetup.cpp board/forms/BoardForms.cpp ${BOARD_FORMS_CPP}
     ${BOARD_STRINGS_CPP} ${BOARD_STRINGS_H})
# The board's code and tests include the generated id header; orn_sim is made
# after the folders' lists are read.
cmake_language(DEFER CALL target_include_directories orn_sim PUBLIC ${BOARD_STRINGS_INCLUDE})

# The board's two smaller form sets, each a package list (its forms and the
# English strings of ExtraFormsStrings.str) that the board's volume carries
# in a file of its own (board.manifest.in); the platform setup driver
# publishes them from there. The lists stay in the build tree for the tests
# (global property ORN_BOARD_EXTRA_FORM_SETS).
set(EXTRA_STRINGS_BIN ${BOARD_FORMS_BINARY}/ExtraFormsStrings.bin)
set(EXTRA_STRINGS_H ${BOARD_STRINGS_HEADER_DIR}/ExtraFormsStrings.h)
orn_string_packages(SOURCE ${BOARD_FORMS_SOURCE}/ExtraFormsStrings.str
  HEADER ${EXTRA_STRINGS_H}
  OUTPUT ${EXTRA_STRINGS_BIN})
set(BOARD_EXTRA_FORM_SETS)
foreach(SET "BootRecovery;boot-recovery;80E1202E-2697-4264-9CC9-80762C3E5863"
            "NetworkStack;network-stack;941BC855-BF7E-4FCB-882F-7AEAD15C9D47")
  list(GET SET 0 VFR)
  list(GET SET 1 OUT)
  list(GET SET 2 GUID)
  add_custom_command(OUTPUT ${ORN_BOARD_OUT}/${OUT}.hpk
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORN_BOARD_OUT}
    COMMAND $<TARGET_FILE:vfrc> --strings ${EXTRA_STRINGS_H}
            --include-dir ${BOARD_STRINGS_HEADER_DIR}
            --package-list ${GUID} --package ${EXTRA_STRINGS_BIN}
            -o ${ORN_BOARD_OUT}/${OUT}.hpk ${BOARD_FORMS_SOURCE}/${VFR}.vfr
    DEPENDS vfrc ${BOARD_FORMS_SOURCE}/${VFR}.vfr ${EXTRA_STRINGS_H} ${EXTRA_STRINGS_BIN}
    COMMENT "Compiling the board's ${VFR} form set"
    VERBATIM)
  list(APPEND BOARD_EXTRA_FORM_SETS ${ORN_BOARD_OUT}/${OUT}.hpk)
endforeach()
set_property(GLOBAL PROPERTY ORN_BOARD_EXTRA_FORM_SETS ${BOARD_EXTRA_FORM_SETS})

# The post client's front page (LinkPage.vfr), a package list of its own that
# the client adds to the HII database when its request file asks: embedded in
# orn_sim as sim::kLinkPagePackageList.
set(LINK_PAGE_HPK ${BOARD_FORMS_BINARY}/link-page.hpk)
set(LINK_PAGE_CPP ${BOARD_FORMS_BINARY}/LinkPagePkg.cpp)
add_custom_command(OUTPUT ${LINK_PAGE_HPK}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BOARD_FORMS_BINARY}
  COMMAND $<TARGET_FILE:vfrc> --strings ${EXTRA_STRINGS_H}
          --include-dir ${BOARD_STRINGS_HEADER_DIR}
          --package-list 2C6F8E5A-41B7-4D09-9E3A-57D10B846C2F --package ${EXTRA_STRINGS_BIN}
          -o ${LINK_PAGE_HPK} ${BOARD_FORMS_SOURCE}/LinkPage.vfr
  DEPENDS vfrc ${BOARD_FORMS_SOURCE}/LinkPage.vfr ${EXTRA_STRINGS_H} ${EXTRA_STRINGS_BIN}
  COMMENT "Compiling the post client's front page"
  VERBATIM)
add_custom_command(OUTPUT ${LINK_PAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${LINK_PAGE_HPK} -DOUTPUT=${LINK_PAGE_CPP}
          -DSYMBOL=kLinkPagePackageList -P ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  DEPENDS ${LINK_PAGE_HPK} ${BOARD_FORMS_SOURCE}/EmbedBytes.cmake
  VERBATIM)
list(APPEND ORN_SIM_SOURCES ${LINK_PAGE_CPP})
