# form-set loading and the IFR parser
orn_test(engine_forms_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/IfrParseTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/IfrFieldsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/FormSetLoadTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/IfrTablesGoldenTest.cpp
  LIBS orn_engine orn_sim orn_setupdata orn_fvbuild)
target_compile_definitions(engine_forms_tests PRIVATE
  ORN_BOARD_SETUP_DATA="${CMAKE_SOURCE_DIR}/sim/board/data/setup-data.txt")
