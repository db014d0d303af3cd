# The hook table and its runners; the driver's table lives with the front end.
orn_test(engine_hooks_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/HooksTest.cpp
  LIBS orn_frontend orn_boot orn_engine orn_sim)
