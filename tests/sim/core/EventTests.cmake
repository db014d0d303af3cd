# The hosted core's events, timers, clock, memory and small services.
orn_test(sim_core_event_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/core/EventsTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/core/MemoryTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/core/MiscTest.cpp
  LIBS orn_sim)
