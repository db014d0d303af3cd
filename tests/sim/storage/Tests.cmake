# Firmware Volume 2 over volumes built in code with tools/fvbuild.
orn_test(sim_storage_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/storage/FirmwareVolumeTest.cpp
  LIBS orn_sim orn_fvbuild)
