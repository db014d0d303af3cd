# Firmware Volume 2 over volumes built in code with tools/fvbuild; Simple
# File System over temporary host folders.
orn_test(sim_storage_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sim/storage/FirmwareVolumeTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/storage/FileSystemTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sim/storage/BlockDeviceTest.cpp
  LIBS orn_sim orn_fvbuild)
