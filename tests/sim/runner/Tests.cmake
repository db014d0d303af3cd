orn_test(sim_runner_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/runner/RunnerTest.cpp
  LIBS orn_runner)
