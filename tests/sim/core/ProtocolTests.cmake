# The hosted core's handle and protocol database, simulated images and device
# path helpers.
orn_test(sim_core_protocol_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/core/ProtocolsTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/core/ImageTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/core/DevicePathUtilTest.cpp
  LIBS orn_sim)
