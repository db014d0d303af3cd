# The hosted HII protocols over real packages.
orn_test(sim_hii_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/hii/DatabaseTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/hii/StringTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/hii/FontTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/hii/ImageTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/hii/ConfigRoutingTest.cpp
  LIBS orn_sim)
