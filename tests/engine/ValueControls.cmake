# The numeric, popup-select, ordered-list, date and time controls.
orn_test(engine_value_controls_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/NumericControlTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/NumericBoardFormsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/SelectControlTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/OrderedListControlTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/DateTimeControlTest.cpp
  LIBS orn_engine orn_sim orn_setupdata)
target_compile_definitions(engine_value_controls_tests PRIVATE
  ORN_BOARD_SETUP_DATA="${CMAKE_SOURCE_DIR}/sim/board/data/setup-data.txt")
