# The hosted HII Database and String protocols over real packages.
orn_test(sim_hii_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/hii/DatabaseTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/hii/StringTest.cpp
  LIBS orn_sim)
