# The text-mode page browser: its controls, pages and frames, the order and
# language lists, and the browser over the default board's forms.
orn_test(engine_browser_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/BrowserTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/ControlOrderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ui/BrowserBoardTest.cpp
  LIBS orn_engine orn_sim orn_setupdata orn_vfrc)
target_compile_definitions(engine_browser_tests PRIVATE
  ORN_BOARD_SETUP_DATA="${CMAKE_SOURCE_DIR}/sim/board/data/setup-data.txt")
