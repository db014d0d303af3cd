orn_test(engine_entry_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/EngineEntryTest.cpp
  LIBS orn_boot orn_engine orn_sim)
