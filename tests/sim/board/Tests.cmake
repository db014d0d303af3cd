orn_test(sim_board_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/HardwareModelTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/board/DefaultBoardTest.cpp
  LIBS orn_sim)
