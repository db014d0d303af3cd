orn_test(tools_vfrc_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/vfrc/VfrcTest.cpp
  LIBS orn_vfrc orn_ifrdump)
add_dependencies(tools_vfrc_tests vfrc)
