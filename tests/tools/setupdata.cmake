# The setup-data compiler: the blob's layout, the checked reader, the
# description's faults and the program.
orn_test(tools_setupdata_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/setupdata/SetupDataTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tools/setupdata/DescriptionTest.cpp
  LIBS orn_setupdata)
target_compile_definitions(tools_setupdata_tests PRIVATE SETUPDATA_EXE="$<TARGET_FILE:setupdata>")
add_dependencies(tools_setupdata_tests setupdata)
