# NVAR default stores, defaults, save and discard. The board's default stores
# are built here from their descriptions for the tests that boot the board.
set(ORN_SAVE_TEST_DEFAULTS ${CMAKE_CURRENT_BINARY_DIR}/engine-save-defaults)
file(MAKE_DIRECTORY ${ORN_SAVE_TEST_DEFAULTS})
orn_nvar_image(OUTPUT ${ORN_SAVE_TEST_DEFAULTS}/std-defaults.nvar
  DESCRIPTION ${PROJECT_SOURCE_DIR}/sim/board/data/defaults/StdDefaults.txt)
orn_nvar_image(OUTPUT ${ORN_SAVE_TEST_DEFAULTS}/mfg-defaults.nvar
  DESCRIPTION ${PROJECT_SOURCE_DIR}/sim/board/data/defaults/MfgDefaults.txt)
add_custom_target(engine_save_defaults DEPENDS ${ORN_SAVE_TEST_DEFAULTS}/std-defaults.nvar
                                               ${ORN_SAVE_TEST_DEFAULTS}/mfg-defaults.nvar)
orn_test(engine_save_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/NvarTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/DefaultsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/FlagDefaultsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/VarstoreNoneTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SaveTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SaveBoardTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SaveJournalTest.cpp
  LIBS orn_engine orn_sim orn_setupdata orn_nvar orn_resources orn_vfrc)
add_dependencies(engine_save_tests engine_save_defaults)
target_compile_definitions(engine_save_tests PRIVATE
  ORN_SAVE_DEFAULTS_DIR="${ORN_SAVE_TEST_DEFAULTS}"
  ORN_BOARD_SETUP_DATA="${PROJECT_SOURCE_DIR}/sim/board/data/setup-data.txt")
