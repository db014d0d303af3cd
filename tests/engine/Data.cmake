# setup data and tables
orn_test(engine_tables_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/SetupDataTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/TablesTest.cpp
  LIBS orn_engine orn_sim orn_setupdata orn_fvbuild)
# variable cache and varstores
orn_test(engine_varcache_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/VariableCacheTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/VarstoreTest.cpp
  LIBS orn_engine orn_sim orn_setupdata)
target_compile_definitions(engine_varcache_tests PRIVATE
  ORN_BOARD_SETUP_DATA="${CMAKE_SOURCE_DIR}/sim/board/data/setup-data.txt")
