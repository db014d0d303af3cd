# The NVRAM store image builder: its layout (read back by the engine's reader),
# the description's faults, the program and the board's default stores.
orn_test(tools_nvar_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/nvar/NvarToolTest.cpp
  LIBS orn_nvar orn_engine)
target_compile_definitions(tools_nvar_tests PRIVATE NVAR_EXE="$<TARGET_FILE:nvar>")
add_dependencies(tools_nvar_tests nvar)
