orn_test(engine_entry_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/EngineEntryTest.cpp
  LIBS orn_boot orn_engine orn_sim)
orn_test(engine_formbrowser_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/FormBrowserTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/HiiNotifyTest.cpp
  LIBS orn_engine orn_sim orn_setupdata)
target_compile_definitions(engine_formbrowser_tests PRIVATE
  ORN_BOARD_SETUP_DATA="${CMAKE_SOURCE_DIR}/sim/board/data/setup-data.txt")
