orn_test(tools_ifrdump_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/ifrdump/IfrDumpTest.cpp
  LIBS orn_ifrdump orn_vfrc)
add_dependencies(tools_ifrdump_tests ifrdump)
